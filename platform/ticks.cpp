/*
 * Derives the 60 Hz tick count from the system's monotonic clock, keeping the part of the current
 * tick so that waits can be computed more finely than whole ticks.
 */
#include "platform/ticks.h"

#include <time.h>

namespace pendrel {

namespace {

// CLOCK_MONOTONIC as whole sixtieths of a second and the fraction of the current one.
struct sixtieths {
  uint64_t whole;
  double fraction;
};

sixtieths monotonicSixtieths() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Scaling before dividing keeps the arithmetic exact, and the product stays below 6e10. At 2 s
  // and 25,000,000 ns it is 1.5e9, which gives 121 whole ticks and a fraction of 0.5.
  const uint64_t scaled = static_cast<uint64_t>(now.tv_nsec) * 60;
  return {static_cast<uint64_t>(now.tv_sec) * 60 + scaled / 1000000000, (scaled % 1000000000) / 1e9};
}

}  // namespace

uint32_t monotonicTickClock::tickCount() const { return static_cast<uint32_t>(monotonicSixtieths().whole); }

double monotonicTickClock::secondsUntil(uint32_t tick) const {
  const sixtieths now = monotonicSixtieths();
  // The signed difference stays right when the 32-bit count wraps, as long as tick is less than
  // 2^31 away. Three ticks ahead with half of the current one gone leaves 2.5 / 60, about 0.042 s.
  const int32_t ahead = static_cast<int32_t>(tick - static_cast<uint32_t>(now.whole));
  return ahead <= 0 ? 0 : (ahead - now.fraction) / 60.0;
}

tickClock& systemTickClock() {
  static monotonicTickClock clock;
  return clock;
}

}  // namespace pendrel
