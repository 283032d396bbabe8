#pragma once
// Running transfer rates of one direction of a connection, computed from its byte counter
// each time the statistics are refreshed: over about the past second, minute and hour, in
// bytes per second. Ticks are 1/60 s.

#include <cstdint>

namespace pendrel {

struct horizonRate {
  uint32_t lastTimeChecked = 0;
  uint32_t lastTotalBytes = 0;
  int32_t pastValue = 0;
  int32_t largestPastValue = 0;
  uint32_t timeRecordedLargest = 0;
};

class directionRates {
 public:
  // Every tick to now, every value to 0.
  void initialize(uint32_t now);
  // One refresh with the counter's current value.
  void update(uint32_t now, uint32_t counter);

  int32_t pastSecond() const { return second_.pastValue; }
  int32_t pastMinute() const { return minute_.pastValue; }
  int32_t pastHour() const { return hour_.pastValue; }
  const horizonRate& minute() const { return minute_; }
  const horizonRate& hour() const { return hour_; }

 private:
  horizonRate second_;
  horizonRate minute_;
  horizonRate hour_;
};

// The second's rate decays in proportion to the time passed and adds the new bytes scaled to
// a second, in single precision.
void updateSecondRate(horizonRate& rate, uint32_t now, uint32_t counter);
// The minute's (span 3600 ticks, 60 seconds) and hour's (216000 ticks, 3600 seconds) rates
// decay by their peak and add the new bytes spread over their span.
void updateLongRate(horizonRate& rate, uint32_t now, uint32_t counter, uint32_t spanTicks, int32_t spanSeconds);

// The statistics window refreshes on the first call, then at most once a second and only
// while it is visible.
class statsPacer {
 public:
  bool due(uint32_t now, bool visible);
  // A refresh made at once (the window being opened) counts as the last one, so the rates are
  // never taken over a few ticks.
  void refreshedAt(uint32_t now);

 private:
  bool refreshedOnce_ = false;
  uint32_t lastRefresh_ = 0;
};

}  // namespace pendrel
