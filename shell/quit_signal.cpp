#include "shell/quit_signal.h"

#include <csignal>
#include <initializer_list>

namespace pendrel {
namespace {

// Written by the signal handler, read by the driver: the one thing a handler may touch.
volatile std::sig_atomic_t quitRequested = 0;

void onQuitSignal(int) { quitRequested = 1; }

}  // namespace

void installQuitSignals() {
  struct sigaction action {};
  action.sa_handler = onQuitSignal;
  sigemptyset(&action.sa_mask);
  for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) sigaction(signalNumber, &action, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

bool takeQuitSignal() {
  if (!quitRequested) return false;
  quitRequested = 0;
  return true;
}

}  // namespace pendrel
