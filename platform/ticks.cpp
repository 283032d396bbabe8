#include "platform/ticks.h"

#include <time.h>

namespace pendrel {

uint32_t monotonicTickClock::tickCount() const {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t sixtieths = static_cast<uint64_t>(now.tv_sec) * 60 + static_cast<uint64_t>(now.tv_nsec) * 60 / 1000000000;
  return static_cast<uint32_t>(sixtieths);
}

double monotonicTickClock::secondsUntil(uint32_t tick) const {
  const int32_t ahead = static_cast<int32_t>(tick - tickCount());
  if (ahead <= 0) return 0;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The moment the count becomes tick, on the same time line tickCount() reads.
  const uint64_t nowSixtieths = static_cast<uint64_t>(now.tv_sec) * 60 + static_cast<uint64_t>(now.tv_nsec) * 60 / 1000000000;
  const double intoTick = (static_cast<double>(now.tv_sec) * 60 + now.tv_nsec * 60e-9) - static_cast<double>(nowSixtieths);
  return (ahead - intoTick) / 60.0;
}

tickClock& systemTickClock() {
  static monotonicTickClock clock;
  return clock;
}

}  // namespace pendrel
