#pragma once
// The toolkit clock and its one repeating timer. The clock is derived from the 60 Hz tick
// count and moves in steps of 50 ms; the timer fires when the clock reaches its deadline and
// is re-armed at clock + interval, so any interval below 50 ms fires once per clock step.

#include <cstdint>
#include <functional>

#include "platform/ticks.h"

namespace pendrel {

class toolkitClock {
 public:
  explicit toolkitClock(const tickClock& ticks) : ticks_(ticks) {}
  // Milliseconds since the tick count's origin, always a multiple of 50.
  int64_t currenttime() const;
  // Seconds until currenttime() reaches milliseconds (0 when it has).
  double secondsUntil(int64_t milliseconds) const;

 private:
  const tickClock& ticks_;
};

using timerHandler = std::function<void(void* data)>;

class repeatingTimer {
 public:
  explicit repeatingTimer(const toolkitClock& clock) : clock_(clock) {}
  void settimerfn(timerHandler handler, void* data);
  // Arms the timer with this interval (0 disarms it); the first expiry is one interval away.
  void settimer(int32_t milliseconds);
  int32_t interval() const { return interval_; }
  // Called from the event loop: fires the handler once when the deadline is reached.
  bool poll();
  // Seconds until poll() would fire, or a negative value while the timer is disarmed. The
  // event loop sleeps that long instead of polling on a fixed cadence.
  double secondsUntilDue() const;

 private:
  const toolkitClock& clock_;
  timerHandler handler_;
  void* data_ = nullptr;
  int32_t interval_ = 0;
  int64_t deadline_ = 0;
};

}  // namespace pendrel
