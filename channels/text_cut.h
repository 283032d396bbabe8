#pragma once
// Cutting received and typed text to a byte limit without splitting a UTF-8 character.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pendrel {

// The longest prefix of text of at most limit bytes that ends on a character boundary.
size_t utf8CutLength(std::string_view text, size_t limit);
// Characters in text (bytes that are not UTF-8 continuation bytes).
size_t utf8Characters(std::string_view text);

}  // namespace pendrel
