#pragma once
// The arithmetic of the "Auto Updater" window: its label, the width of the bar and the
// percentage shown while an update downloads.

#include <cstdint>
#include <string>

namespace pendrel {

inline constexpr int32_t updateBarInside = 189;  // pixels of the bar's inside at 100 %

// name + " - " + whole kilobytes + " K"; below 1 K the count reads "0".
std::string updateProgressLabel(const std::string& name, uint64_t size);
// The decimal text of a kilobyte count, by repeated division by ten.
std::string kilobyteText(uint64_t bytes);
// Bar width in pixels and the percentage for bytes read of size; sizes below 189 bytes count
// as 189, and neither value passes its full mark.
int32_t updateBarWidth(uint64_t bytesRead, uint64_t size);
int32_t updatePercent(uint64_t bytesRead, uint64_t size);
std::string updatePercentText(uint64_t bytesRead, uint64_t size);

}  // namespace pendrel
