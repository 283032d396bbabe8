/*
 * Turns byte counts into the texts, bar width and percentage of a download display, in integer
 * arithmetic. Both scales divide the size into whole bytes per step, count the steps read and cap
 * the result.
 */
#include "updater/update_progress.h"

#include <algorithm>
#include <cstdio>

namespace pendrel {

namespace {

// The floor of 189 keeps both divisors at 1 or more.
uint64_t countedSize(uint64_t size) { return std::max<uint64_t>(size, updateBarInside); }

}  // namespace

std::string kilobyteText(uint64_t bytes) {
  uint64_t kilobytes = bytes / 1024;
  if (kilobytes == 0) return "0";
  std::string digits;
  while (kilobytes > 0) {
    digits.insert(digits.begin(), static_cast<char>('0' + kilobytes % 10));
    kilobytes /= 10;
  }
  return digits;
}

std::string updateProgressLabel(const std::string& name, uint64_t size) {
  return name + " - " + kilobyteText(size) + " K";
}

int32_t updateBarWidth(uint64_t bytesRead, uint64_t size) {
  const uint64_t perPixel = countedSize(size) / updateBarInside;
  return static_cast<int32_t>(std::min<uint64_t>(bytesRead / perPixel, updateBarInside));
}

int32_t updatePercent(uint64_t bytesRead, uint64_t size) {
  const uint64_t perPercent = countedSize(size) / 100;
  // At size 250 one percent is 250 / 100 = 2 bytes, so 250 bytes read would give 125 without the
  // cap.
  return static_cast<int32_t>(std::min<uint64_t>(bytesRead / perPercent, 100));
}

std::string updatePercentText(uint64_t bytesRead, uint64_t size) {
  char text[16];
  std::snprintf(text, sizeof text, "%d %%", updatePercent(bytesRead, size));
  return text;
}

}  // namespace pendrel
