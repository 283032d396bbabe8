#pragma once
// The deferred sending task: the body of the second timer that sends the screen between the
// driver's ticks (every 250 ms, every 10 ms while a viewer is connected). While a viewer is
// still negotiating it reads the viewer's messages between ticks, so each answer waits for the
// driver's next tick at most instead of being read on one tick and acted on at the next. It stays out while the
// application has frozen it (a sender or the session driver is inside the stream layer) and
// marks itself running (insideInterrupt), so that messages sent from within it are parked and
// the pointer report is left to the driver.
//
// The work it does for others is handed in as hooks; a hook left empty is a service that does
// not exist in this program (yet), and its step is skipped.

#include <cstdint>
#include <functional>

#include "platform/ticks.h"
#include "stream/stream_server.h"

namespace pendrel {

class screenEngine;

// Units of the tick clock between two sound-input maintenances made by the task.
constexpr uint32_t deferredSoundInterval = 3;

struct deferredTaskState {
  uint32_t calls = 0;                 // every call, counted
  int32_t interruptOutstanding = 0;   // set by the timer when it schedules the task
  uint32_t lastSoundMaintenance = 0;
};

struct deferredTaskHooks {
  // The direct viewer is ready and its "communication" stream exists.
  std::function<bool()> viewerReady;
  // A direct viewer's stream exists and the viewer is not ready yet.
  std::function<bool()> viewerNegotiating;
  // A relayed share exists at all; and whether its first one can be served now (the relay
  // client's stream is up and the share's stream is not closing).
  std::function<bool()> relayedShareExists;
  std::function<bool()> relayedShareActive;
  // Maintains the relay client's server, lets the first share send and maintains its server.
  std::function<void()> serveRelayedShare;
  std::function<void()> maintainSoundInput;
  // Maintains the desktop stream server.
  std::function<void()> maintainMainServer;
};

struct deferredTaskContext {
  interruptFlags& flags;
  deferredTaskState& state;
  const tickClock& clock;
  deferredTaskHooks hooks;
  screenEngine* engine = nullptr;  // the direct session's engine
};

void deferredProc(deferredTaskContext& context);

}  // namespace pendrel
