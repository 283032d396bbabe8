#pragma once
// The editing rules of a password field that shows bullets while the real characters are
// kept here. Filled from a stored password the field shows eight bullets whatever its
// length; the first key typed after that clears both the field and the password, and a click
// before any key selects everything so that typing replaces the shown password.

#include <cstdint>
#include <string>

namespace pendrel {

// The tag that keeps Cut, Paste and Clear away from password fields and read-only text.
inline constexpr int32_t protectedFieldTag = 61937;
inline constexpr int32_t filledBulletCount = 8;
// The most characters a password holds: a user's password is kept in 100 bytes.
inline constexpr int32_t maskedFieldMaximum = 99;

class maskedFieldEditor {
 public:
  // What the field must show after a change: `shown` bullets with the caret at `caret`.
  struct display {
    int32_t shown = 0;
    int32_t caret = 0;
  };

  // Loads a stored password; "" and "0" (the store's empty text) count as none.
  display fill(const std::string& password);
  void clear();
  // A key typed with the field's selection [selectionStart, selectionEnd). Returns true when
  // the key was taken (printable, backspace, forward delete; a character beyond ASCII, or one
  // more than maskedFieldMaximum holds, is taken and ignored); other keys are the field's own.
  bool key(int keyCode, int32_t selectionStart, int32_t selectionEnd, display* result);
  // A click before any key selects the whole content; true when it should.
  bool clickSelectsAll() const { return !charsTypedInField_; }

  const std::string& passwordText() const { return passwordText_; }
  int32_t shown() const { return shown_; }
  bool charsTypedInField() const { return charsTypedInField_; }
  bool empty() const { return shown_ == 0; }

 private:
  std::string passwordText_;
  int32_t shown_ = 0;
  bool charsTypedInField_ = false;
};

// The text a field shows for a password (the bullets as UTF-8).
std::string bulletText(int32_t count);

}  // namespace pendrel
