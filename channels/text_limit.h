#pragma once
// Texts of the collaboration channels are cut to a byte limit; a cut never splits a UTF-8
// character, so what is shown on the other side is still valid text.

#include <cstddef>
#include <string>

namespace pendrel {

// The length of the longest prefix of text (of size bytes) that is at most limit bytes and
// ends on a character boundary.
size_t limitedTextLength(const char* text, size_t size, size_t limit);

inline std::string limitedText(const std::string& text, size_t limit) {
  return text.substr(0, limitedTextLength(text.data(), text.size(), limit));
}

}  // namespace pendrel
