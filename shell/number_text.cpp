#include "shell/number_text.h"

#include <algorithm>

namespace pendrel {

void reverseString(std::string& text) { std::reverse(text.begin(), text.end()); }

std::string longToString(int64_t value) {
  const bool kilobytes = value > 1024;
  if (kilobytes) value /= 1024;
  const bool negative = value < 0;
  uint64_t magnitude = negative ? uint64_t(0) - uint64_t(value) : uint64_t(value);
  // Digits are produced from the right, a comma before every further group of three.
  std::string text;
  int digits = 0;
  do {
    if (digits > 0 && digits % 3 == 0) text += ',';
    text += char('0' + magnitude % 10);
    magnitude /= 10;
    ++digits;
  } while (magnitude > 0);
  if (negative) text += '-';
  reverseString(text);
  return text + (kilobytes ? " K" : " Bytes");
}

}  // namespace pendrel
