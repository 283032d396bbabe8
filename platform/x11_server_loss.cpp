#include "platform/x11_server_loss.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>

namespace pendrel {

namespace {

struct xServerLossState {
  std::function<void()> action;
  int exitStatus = 1;
  bool running = false;
};

xServerLossState& lossState() {
  static xServerLossState state;
  return state;
}

int ioErrorHandler(Display*) {
  xServerLossState& state = lossState();
  // A second dead connection reached while the action runs: let the action finish.
  if (state.running) return 0;
  state.running = true;
  if (state.action) state.action();
  std::fflush(stdout);
  std::fflush(stderr);
  // Not exit(): destructors and atexit handlers would talk to the dead server again.
  _exit(state.exitStatus);
}

}  // namespace

void onXServerLoss(std::function<void()> action, int exitStatus) {
  xServerLossState& state = lossState();
  state.action = std::move(action);
  state.exitStatus = exitStatus;
  XSetIOErrorHandler(ioErrorHandler);
}

}  // namespace pendrel
