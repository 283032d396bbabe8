#pragma once
// Byte counts as the statistics window shows them.

#include <cstdint>
#include <string>

namespace pendrel {

// Above 1024 the value is shown in whole kilobytes with " K", otherwise with " Bytes"; the
// digits are grouped in threes with commas: 1234567 -> "1,205 K", 1024 -> "1,024 Bytes".
std::string longToString(int64_t value);
void reverseString(std::string& text);

}  // namespace pendrel
