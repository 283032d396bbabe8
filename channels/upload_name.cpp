/*
 * Tests a received file name against one rule after another and gives the first one it breaks,
 * with a fixed text for each result. printableName works apart from that check and takes a string
 * of whatever content, so a refused name can still be shown.
 */
#include "channels/upload_name.h"

#include "channels/text_cut.h"

namespace pendrel {

uploadNameProblem checkUploadName(std::string_view name, size_t nameMax) {
  if (name.empty()) return uploadNameProblem::empty;
  if (name == ".") return uploadNameProblem::dot;
  if (name == "..") return uploadNameProblem::dotDot;
  if (name.find('\0') != std::string_view::npos) return uploadNameProblem::nulByte;
  if (name.find('/') != std::string_view::npos) return uploadNameProblem::slash;
  // Counts bytes, not characters; a name of exactly nameMax bytes passes.
  if (name.size() > nameMax) return uploadNameProblem::tooLong;
  return uploadNameProblem::none;
}

const char* uploadNameProblemText(uploadNameProblem problem) {
  switch (problem) {
    case uploadNameProblem::none: return "the name can be used";
    case uploadNameProblem::empty: return "the name is empty";
    case uploadNameProblem::dot: return "\".\" names the shared folder itself";
    case uploadNameProblem::dotDot: return "\"..\" names the folder above the shared folder";
    case uploadNameProblem::slash: return "a file name cannot hold \"/\"";
    case uploadNameProblem::nulByte: return "a file name cannot hold a zero byte";
    case uploadNameProblem::tooLong: return "the name is longer than the file system allows";
  }
  return "";
}

std::string printableName(std::string_view name, size_t limit) {
  const size_t kept = utf8CutLength(name, limit);
  std::string shown;
  // The "..." comes on top of limit, so a name cut at 80 bytes can give 83.
  shown.reserve(kept + 3);
  for (size_t index = 0; index < kept; ++index) {
    // Without the unsigned type, UTF-8 bytes from 0x80 up could compare as negative and turn into
    // '?'.
    const unsigned char byte = static_cast<unsigned char>(name[index]);
    shown += (byte < 0x20 || byte == 0x7F) ? '?' : static_cast<char>(byte);
  }
  if (kept < name.size()) shown += "...";
  return shown;
}

}  // namespace pendrel
