#include "shell/masked_field.h"

#include <algorithm>

#include "shell/toolkit/toolkit.h"

namespace pendrel {

std::string bulletText(int32_t count) {
  std::string text;
  for (int32_t i = 0; i < count; ++i) text += "\xE2\x80\xA2";
  return text;
}

maskedFieldEditor::display maskedFieldEditor::fill(const std::string& password) {
  charsTypedInField_ = false;
  if (password.empty() || password == "0") {
    passwordText_.clear();
    shown_ = 0;
  } else {
    passwordText_ = password;
    shown_ = filledBulletCount;
  }
  return {shown_, shown_};
}

void maskedFieldEditor::clear() {
  passwordText_.clear();
  shown_ = 0;
  charsTypedInField_ = false;
}

bool maskedFieldEditor::key(int keyCode, int32_t selectionStart, int32_t selectionEnd, display* result) {
  const bool printable = keyCode >= 32 && keyCode < 127;
  if (keyCode > 127) {
    // A character beyond ASCII is kept out of the password; handed on, the field would show a
    // bullet for a character the password never held.
    if (result) *result = {shown_, std::clamp(selectionEnd, 0, shown_)};
    return true;
  }
  if (!printable && keyCode != keyBackspace && keyCode != keyDelete) return false;
  if (!charsTypedInField_) {
    // The bullets shown so far stand for a stored password, not for what is typed now.
    passwordText_.clear();
    shown_ = 0;
    selectionStart = selectionEnd = 0;
    charsTypedInField_ = true;
  }
  const int32_t length = int32_t(passwordText_.size());
  int32_t start = std::clamp(std::min(selectionStart, selectionEnd), 0, length);
  int32_t end = std::clamp(std::max(selectionStart, selectionEnd), 0, length);
  if (printable && length - (end - start) >= maskedFieldMaximum) {
    // Kept, the character would be cut off when the password is stored, and the viewer would
    // be refused a password the field seemed to take.
  } else if (printable) {
    passwordText_.replace(size_t(start), size_t(end - start), 1, char(keyCode));
    start += 1;
  } else if (start != end) {
    passwordText_.erase(size_t(start), size_t(end - start));
  } else if (keyCode == keyBackspace && start > 0) {
    passwordText_.erase(size_t(start - 1), 1);
    start -= 1;
  } else if (keyCode == keyDelete && start < length) {
    passwordText_.erase(size_t(start), 1);
  }
  shown_ = int32_t(passwordText_.size());
  if (result) *result = {shown_, start};
  return true;
}

}  // namespace pendrel
