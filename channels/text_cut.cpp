#include "channels/text_cut.h"

namespace pendrel {

namespace {
bool continuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }
}  // namespace

size_t utf8CutLength(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text.size();
  size_t end = limit;
  // When the cut falls inside a character, the whole character goes.
  while (end > 0 && continuationByte(text[end])) --end;
  return end;
}

size_t utf8Characters(std::string_view text) {
  size_t count = 0;
  for (char byte : text)
    if (!continuationByte(byte)) ++count;
  return count;
}

}  // namespace pendrel
