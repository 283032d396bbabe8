/*
 * Runs one pass of the task: the checks that make it stand down, then the relayed share, sound
 * input, the main server and last the direct screen send. An absent test counts as false.
 */
#include "screen/deferred_task.h"

#include "screen/screen_engine.h"

namespace pendrel {

namespace {

bool holds(const std::function<bool()>& test) { return test && test(); }

void run(const std::function<void()>& work) {
  if (work) work();
}

}  // namespace

void deferredProc(deferredTaskContext& context) {
  deferredTaskState& state = context.state;
  interruptFlags& flags = context.flags;
  ++state.calls;
  if (flags.freezeForMaintain > 0) {
    // Cleared on each way out, early returns included.
    state.interruptOutstanding = 0;
    return;
  }
  const bool viewerServed = holds(context.hooks.viewerReady) || holds(context.hooks.viewerNegotiating);
  if (!viewerServed && !holds(context.hooks.relayedShareExists)) {
    state.interruptOutstanding = 0;
    return;
  }
  flags.insideInterrupt = 1;
  if (holds(context.hooks.relayedShareActive)) run(context.hooks.serveRelayedShare);
  const uint32_t now = context.clock.tickCount();
  // Unsigned subtraction survives a wrap of the counter: now = 2 and a last value of 0xFFFFFFFE
  // give 4, which is above 3.
  if (now - state.lastSoundMaintenance > deferredSoundInterval) {
    run(context.hooks.maintainSoundInput);
    state.lastSoundMaintenance = now;
  }
  run(context.hooks.maintainMainServer);
  // The server's maintenance may have ended the session, or made the viewer ready.
  if (context.engine && holds(context.hooks.viewerReady)) context.engine->sendScreenDirect();
  state.interruptOutstanding = 0;
  flags.insideInterrupt = 0;
}

}  // namespace pendrel
