#include "shell/quit_signal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>

namespace pendrel {
namespace {

// Written by the signal handler, read by the driver: the one thing a handler may touch, with
// the pipe's write end that wakes the event loop.
volatile std::sig_atomic_t quitRequested = 0;
int wakeUpPipe[2] = {-1, -1};

void onQuitSignal(int) {
  const int saved = errno;
  quitRequested = 1;
  if (wakeUpPipe[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeUpPipe[1], &byte, 1);  // a full pipe is awake already
  }
  errno = saved;
}

}  // namespace

int installQuitSignals() {
  if (wakeUpPipe[0] < 0 && ::pipe2(wakeUpPipe, O_NONBLOCK | O_CLOEXEC) != 0) wakeUpPipe[0] = wakeUpPipe[1] = -1;
  struct sigaction action {};
  action.sa_handler = onQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) sigaction(signalNumber, &action, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  return wakeUpPipe[0];
}

bool takeQuitSignal() {
  if (wakeUpPipe[0] >= 0) {
    char bytes[64];
    while (::read(wakeUpPipe[0], bytes, sizeof bytes) > 0) {
    }
  }
  if (!quitRequested) return false;
  quitRequested = 0;
  return true;
}

}  // namespace pendrel
