#include "platform/ticks.h"

#include <time.h>

namespace pendrel {

uint32_t monotonicTickClock::tickCount() const {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t sixtieths = static_cast<uint64_t>(now.tv_sec) * 60 + static_cast<uint64_t>(now.tv_nsec) * 60 / 1000000000;
  return static_cast<uint32_t>(sixtieths);
}

tickClock& systemTickClock() {
  static monotonicTickClock clock;
  return clock;
}

}  // namespace pendrel
