/*
 * Keeps three running rates for one byte counter. On each refresh directionRates passes the same
 * time and counter to all three, and each lets its old value decay for the ticks passed and then
 * adds the new bytes, scaled to bytes per second. initialize must come before the first update, so
 * that the passed time is counted from a real start.
 */
#include "shell/network_rates.h"

#include <algorithm>

namespace pendrel {
namespace {

constexpr uint32_t minuteTicks = 3600;
constexpr uint32_t hourTicks = 216000;

// The bytes since the last refresh; a counter below the last value belongs to a new stream.
int64_t bytesSince(const horizonRate& rate, uint32_t counter) {
  // With a last value of 5000, a counter of 5600 gives 600 bytes, while a counter of 200 gives
  // 200.
  return counter >= rate.lastTotalBytes ? int64_t(counter) - int64_t(rate.lastTotalBytes) : int64_t(counter);
}

int32_t truncated(double value) {
  // Converting a floating value outside the range of int32_t is undefined in C++, so such values
  // are held at the limits.
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return int32_t(value);
}

}  // namespace

void updateSecondRate(horizonRate& rate, uint32_t now, uint32_t counter) {
  const uint32_t dt = now - rate.lastTimeChecked;
  // Two refreshes in the same tick would divide by zero below; the new bytes stay uncounted until
  // the next one.
  if (dt == 0) return;
  const int64_t delta = bytesSince(rate, counter);
  float value = float(rate.pastValue);
  value = dt < 61 ? float(truncated(value - (float(dt) / 60.0f) * value)) : 0.0f;
  // With a past value of 1000, 30 ticks and 300 new bytes, half the old value remains, 500, and 2
  // * 300 is added, giving 1100.
  value = std::max(value, 0.0f) + (60.0f / float(dt)) * float(delta);
  rate.pastValue = truncated(value);
  rate.lastTotalBytes = counter;
  rate.lastTimeChecked = now;
}

void updateLongRate(horizonRate& rate, uint32_t now, uint32_t counter, uint32_t spanTicks, int32_t spanSeconds) {
  const uint32_t dt = now - rate.lastTimeChecked;
  if (dt == 0) return;
  const int64_t delta = bytesSince(rate, counter);
  double value = rate.pastValue;
  value = dt < 3601 ? double(truncated(value - (double(dt) / double(spanTicks)) * double(rate.largestPastValue))) : 0.0;
  const float perTick = 60.0f / float(dt);
  value = std::max(value, 0.0) + (double(perTick) / double(spanSeconds)) * double(delta);
  rate.pastValue = truncated(value);
  rate.lastTotalBytes = counter;
  rate.lastTimeChecked = now;
  // A peak older than the span is replaced even by a lower value, so that one old burst doesn't
  // keep the decay high.
  if (rate.pastValue > rate.largestPastValue || now - rate.timeRecordedLargest > spanTicks) {
    rate.largestPastValue = rate.pastValue;
    rate.timeRecordedLargest = now;
  }
}

void directionRates::initialize(uint32_t now) {
  for (horizonRate* rate : {&second_, &minute_, &hour_}) *rate = horizonRate{now, 0, 0, 0, now};
}

void directionRates::update(uint32_t now, uint32_t counter) {
  updateSecondRate(second_, now, counter);
  updateLongRate(minute_, now, counter, minuteTicks, 60);
  updateLongRate(hour_, now, counter, hourTicks, 3600);
}

bool statsPacer::due(uint32_t now, bool visible) {
  // The first call is due even while the window is hidden.
  if (!refreshedOnce_) {
    refreshedOnce_ = true;
    lastRefresh_ = now;
    return true;
  }
  if (!visible || now - lastRefresh_ <= 59) return false;
  lastRefresh_ = now;
  return true;
}

void statsPacer::refreshedAt(uint32_t now) {
  refreshedOnce_ = true;
  lastRefresh_ = now;
}

}  // namespace pendrel
