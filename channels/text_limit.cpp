#include "channels/text_limit.h"

namespace pendrel {

size_t limitedTextLength(const char* text, size_t size, size_t limit) {
  if (size <= limit) return size;
  size_t length = limit;
  // Back off over continuation bytes (10xxxxxx) so the character they belong to is left out whole.
  while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  return length;
}

}  // namespace pendrel
