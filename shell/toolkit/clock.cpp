#include "shell/toolkit/clock.h"

#include <utility>

namespace pendrel {

int64_t toolkitClock::currenttime() const {
  const int64_t milliseconds = int64_t(ticks_.tickCount()) * 1000 / 60;
  return milliseconds - milliseconds % 50;
}

double toolkitClock::secondsUntil(int64_t milliseconds) const {
  // The clock shows a step of 50 ms from the tick at which that step begins; 50 ms are three
  // ticks, so step n begins at tick 3n.
  const int64_t step = (milliseconds + 49) / 50;
  return ticks_.secondsUntil(static_cast<uint32_t>(step * 3));
}

void repeatingTimer::settimerfn(timerHandler handler, void* data) {
  handler_ = std::move(handler);
  data_ = data;
}

void repeatingTimer::settimer(int32_t milliseconds) {
  interval_ = milliseconds > 0 ? milliseconds : 0;
  deadline_ = clock_.currenttime() + interval_;
}

bool repeatingTimer::poll() {
  if (interval_ == 0 || !handler_) return false;
  const int64_t now = clock_.currenttime();
  if (now < deadline_) return false;
  deadline_ = now + interval_;
  handler_(data_);
  return true;
}

double repeatingTimer::secondsUntilDue() const {
  if (interval_ == 0 || !handler_) return -1;
  return clock_.secondsUntil(deadline_);
}

}  // namespace pendrel
