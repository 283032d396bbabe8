#pragma once
// The tick count: 60 per second, from a monotonic clock. Every time-out of the program is
// counted in these ticks. Components take a tickClock so tests can move time by hand.

#include <cstdint>

namespace pendrel {

class tickClock {
 public:
  virtual ~tickClock() = default;
  virtual uint32_t tickCount() const = 0;
  // Seconds from now until the count reaches tick, 0 when it has. A clock moved by hand has no
  // such moment and answers with a short polling interval until it gets there.
  virtual double secondsUntil(uint32_t tick) const { return static_cast<int32_t>(tick - tickCount()) <= 0 ? 0 : 0.01; }
};

// Milliseconds of a tick count, for timings given in milliseconds.
inline int64_t tickMilliseconds(uint32_t ticks) { return int64_t(ticks) * 50 / 3; }

// CLOCK_MONOTONIC in 1/60 s (never the C library's clock(), which counts CPU time).
class monotonicTickClock final : public tickClock {
 public:
  uint32_t tickCount() const override;
  double secondsUntil(uint32_t tick) const override;
};

// A clock that moves only when told; for tests and simulations.
class manualTickClock final : public tickClock {
 public:
  explicit manualTickClock(uint32_t start = 1000) : now_(start) {}
  uint32_t tickCount() const override { return now_; }
  void advance(uint32_t ticks) { now_ += ticks; }
  void set(uint32_t ticks) { now_ = ticks; }

 private:
  uint32_t now_;
};

// The process-wide monotonic clock, for code that has no clock handed to it.
tickClock& systemTickClock();

}  // namespace pendrel
