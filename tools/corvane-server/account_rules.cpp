/*
 * Checks names and passwords byte by byte against a length limit and a permitted set, and returns
 * an empty string for a good value or one fixed sentence that explains the refusal.
 */
#include "tools/corvane-server/account_rules.h"

namespace pendrel {

std::string accountNameProblem(const std::string& name) {
  bool plain = !name.empty() && name.size() <= static_cast<size_t>(accountNameLimit);
  for (unsigned char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_'))
      plain = false;
  if (plain) return {};
  return "A username is 1 to 32 letters, digits, '.', '-' or '_', without spaces.";
}

// Sizes count bytes, and bytes from 128 up pass, so UTF-8 text is accepted. The unsigned char
// matters: as signed values those bytes would be below 32.
std::string passwordProblem(const std::string& password) {
  bool plain = !password.empty() && password.size() <= static_cast<size_t>(passwordLimit);
  for (unsigned char c : password)
    if (c < 32 || c == 127) plain = false;
  if (plain) return {};
  return "A password is 1 to 127 characters, without control characters.";
}

// Room names are shown in every room list: printable, not padded with spaces.
std::string roomNameProblem(const std::string& name) {
  // The empty test comes first because front() and back() need at least one character.
  bool plain = !name.empty() && name.size() <= static_cast<size_t>(roomNameLimit) && name.front() != ' ' &&
               name.back() != ' ';
  for (unsigned char c : name)
    if (c < 32 || c == 127) plain = false;
  if (plain) return {};
  return "A room name is 1 to 99 characters, without control characters.";
}

}  // namespace pendrel
