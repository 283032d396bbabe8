// The login, create-user and change-password windows with their six masked password fields.

#include "rendezvous/rendezvous_windows.h"

namespace pendrel {

// Builds the login, create-user and change-password windows and turns their buttons into calls on
// the client. Each password field pairs a toolkit field, which receives only asterisks, with an
// editor holding the real text; keys go through the editor, and the buttons read the password from
// it, not from the field. The client checks the input and answers true or false, and that answer
// decides whether a window hides, stays or has its fields emptied. The object is also the client's
// view, so the client must outlive it, and loginGui must run before any method that touches a
// control.
rendezvousWindows::rendezvousWindows(rendezvousClient& client, appPreferences& prefs,
                                     std::function<void(const std::string&)> openWebPage)
    : client_(client), prefs_(prefs), openWebPage_(std::move(openWebPage)) {
  client_.setView(this);
}

// Passing null makes the client fall back to its own view that does nothing, so its later calls
// cannot reach this destroyed object.
rendezvousWindows::~rendezvousWindows() { client_.setView(nullptr); }

// Needs masked.field to exist already. The handlers keep a reference to masked, not a copy, so it
// must stay in place as long as the field can receive events.
void rendezvousWindows::bindMaskedField(maskedPasswordField& masked) {
  setdata(masked.field, protectedFieldTag);
  setkeydown(masked.field, [&masked](ttt field, int key) {
    if (!isenabled(field)) return;
    // Tab goes to the toolkit and skips the editor, so it never becomes a password character.
    if (key == keyTab) {
      passOntoField(field, key);
      return;
    }
    // Spaces are kept: an account made elsewhere may have them in its password.
    const auto [start, end] = textselection(field);
    // The key itself is not passed to the field. The editor applies it to the real password at the
    // selected range and reports how many asterisks to show and where the caret belongs; on false
    // the field stays as it was.
    maskedFieldEditor::display shown;
    if (!masked.editor.key(key, start, end, &shown)) return;
    settext(field, std::string(size_t(shown.shown), '*'));
    // settext replaced the whole content, so the caret is placed again where the editor wants it,
    // for instance after an asterisk typed in the middle.
    selecttext(field, shown.caret, shown.caret);
  });
  setmouseup(masked.field, [&masked](ttt field, int, point) {
    if (masked.editor.clickSelectsAll()) selectalltext(field);
  });
}

// Sets editor and field together; an empty password clears both. Calling settext alone would leave
// the old password in the editor, and the buttons would still use it.
void rendezvousWindows::fillMaskedField(maskedPasswordField& masked, const std::string& password) {
  const maskedFieldEditor::display shown = masked.editor.fill(password);
  settext(masked.field, std::string(size_t(shown.shown), '*'));
}

// The control calls name no window, so each window's controls are created straight after its
// new_window and before the next one.
void rendezvousWindows::loginGui() {
  loginWindow_ = new_window("Login to Corvane", newrect(300, 200, 298, 165), windowFixed);
  newlabel("Login UserName:", newrect(10, 14, 120, 22), alignRight);
  loginName_ = newfield("", newrect(135, 12, 150, 24));
  newlabel("Login Password:", newrect(10, 46, 120, 22), alignRight);
  loginPassword_.field = newsecretfield(newrect(135, 44, 150, 24));
  bindMaskedField(loginPassword_);
  rememberBox_ = newcheckbox("Remember My Password", newrect(60, 76, 220, 24), [](ttt) {});
  newbutton("Cancel", newrect(40, 115, 90, 30), [this](ttt) { client_.loginCancelClicked(); });
  newbutton("Login", newrect(165, 115, 90, 30), [this](ttt) { loginClicked(); });
  // Lies outside the 298 by 165 window and is disabled. It exists so that loginClicked can move
  // the focus off the visible fields.
  loginFocus_ = newfield("", newrect(1000, 1000, 5, 5));
  disable(loginFocus_);
  setclose(loginWindow_, [this](ttt) { client_.loginCancelClicked(); });

  // Zero-filled, so a missing setting leaves an empty text.
  char text[prefTextSize] = {};
  if (prefs_.prefExists("registeredusername")) prefs_.getPref("registeredusername", text);
  settext(loginName_, text);
  char password[prefTextSize] = {};
  if (prefs_.prefExists("registeredpassword")) prefs_.getPref("registeredpassword", password);
  // The stored password goes into the editor as well, so Login works without typing it again.
  fillMaskedField(loginPassword_, password);
  // The typed null pointer selects the integer form of getPref, whose result is returned; the text
  // form needs a buffer.
  const bool remember =
      prefs_.prefExists("remembermyloginpassword") && prefs_.getPref("remembermyloginpassword", static_cast<int32_t*>(nullptr));
  if (remember) checkG(rememberBox_);

  buildCreateUserWindow();
  buildChangePasswordWindow();
}

void rendezvousWindows::buildCreateUserWindow() {
  createWindow_ = new_window("Create New User", newrect(320, 220, 340, 175), windowFixed);
  newlabel("New UserName:", newrect(10, 14, 180, 22), alignRight);
  createName_ = newfield("", newrect(195, 12, 135, 24));
  newlabel("New Login Password:", newrect(10, 46, 180, 22), alignRight);
  createPassword_.field = newsecretfield(newrect(195, 44, 135, 24));
  bindMaskedField(createPassword_);
  newlabel("Confirm New Login Password:", newrect(10, 78, 180, 22), alignRight);
  createConfirm_.field = newsecretfield(newrect(195, 76, 135, 24));
  bindMaskedField(createConfirm_);
  newbutton("Cancel", newrect(60, 125, 90, 30), [this](ttt) { hide(createWindow_); });
  newbutton("Create", newrect(190, 125, 90, 30), [this](ttt) { createUserClicked(); });
  createFocus_ = newfield("", newrect(1000, 1000, 5, 5));
  disable(createFocus_);
  // Closing only hides the window, as Cancel does, because the same window is shown again later.
  setclose(createWindow_, [this](ttt window) { hide(window); });
}

void rendezvousWindows::buildChangePasswordWindow() {
  changeWindow_ = new_window("Change Password", newrect(320, 220, 340, 175), windowFixed);
  newlabel("Current Login Password:", newrect(10, 14, 180, 22), alignRight);
  changeCurrent_.field = newsecretfield(newrect(195, 12, 135, 24));
  bindMaskedField(changeCurrent_);
  newlabel("New Login Password:", newrect(10, 46, 180, 22), alignRight);
  changeNew_.field = newsecretfield(newrect(195, 44, 135, 24));
  bindMaskedField(changeNew_);
  newlabel("Confirm New Login Password:", newrect(10, 78, 180, 22), alignRight);
  changeConfirm_.field = newsecretfield(newrect(195, 76, 135, 24));
  bindMaskedField(changeConfirm_);
  newbutton("Cancel", newrect(60, 125, 90, 30), [this](ttt) { hide(changeWindow_); });
  newbutton("Change", newrect(190, 125, 90, 30), [this](ttt) { changePasswordClicked(); });
  changeFocus_ = newfield("", newrect(1000, 1000, 5, 5));
  disable(changeFocus_);
  setclose(changeWindow_, [this](ttt window) { hide(window); });
}

// When the client refuses, both fields keep what the user entered so that it can be corrected.
void rendezvousWindows::loginClicked() {
  const std::string name = gettext(loginName_);
  if (!client_.loginClicked(name, loginPassword_.editor.passwordText(), ischecked(rememberBox_))) return;
  // The field shows eight bullets from now on, whatever the password's length.
  fillMaskedField(loginPassword_, loginPassword_.editor.passwordText());
  setFocus(loginFocus_);
}

void rendezvousWindows::createUserClicked() {
  const bool started = client_.createUserClicked(gettext(createName_), createPassword_.editor.passwordText(),
                                                 createConfirm_.editor.passwordText());
  if (started) {
    hide(createWindow_);
    return;
  }
  // The client's false does not say which check failed, so the mismatch is worked out again here.
  // "abc" with "abd" empties both fields; "abc" with an empty confirmation keeps what was typed.
  const bool mismatch = !createPassword_.editor.passwordText().empty() &&
                        !createConfirm_.editor.passwordText().empty() &&
                        createPassword_.editor.passwordText() != createConfirm_.editor.passwordText();
  if (mismatch) {
    fillMaskedField(createPassword_, "");
    fillMaskedField(createConfirm_, "");
    setFocus(createPassword_.field);
  }
}

// The two new passwords are copied first, so the mismatch test looks at the same values the client
// was given. A mismatch leaves the current password in its field.
void rendezvousWindows::changePasswordClicked() {
  const std::string fresh = changeNew_.editor.passwordText();
  const std::string confirmation = changeConfirm_.editor.passwordText();
  if (client_.changePasswordClicked(changeCurrent_.editor.passwordText(), fresh, confirmation)) {
    hide(changeWindow_);
    return;
  }
  if (!fresh.empty() && !confirmation.empty() && fresh != confirmation) {
    fillMaskedField(changeNew_, "");
    fillMaskedField(changeConfirm_, "");
    setFocus(changeNew_.field);
  }
}

void rendezvousWindows::showLoginWindow() {
  show(loginWindow_);
  setFocus(gettext(loginName_).empty() ? loginName_ : loginPassword_.field);
}

void rendezvousWindows::hideLoginWindow() { hide(loginWindow_); }

void rendezvousWindows::emptyCorvaneFields(const std::string& name) {
  settext(loginName_, name);
  fillMaskedField(loginPassword_, "");
  showLoginWindow();
  // showLoginWindow picks the name field when the name is empty; this puts the focus on the
  // password in either case.
  setFocus(loginPassword_.field);
}

// The window is reused, so whatever an earlier cancelled or finished attempt left in it is emptied
// before it appears.
void rendezvousWindows::showCreateUserWindow() {
  settext(createName_, "");
  fillMaskedField(createPassword_, "");
  fillMaskedField(createConfirm_, "");
  show(createWindow_);
  setFocus(createName_);
}

void rendezvousWindows::loginScreenG() {
  if (client_.connectedToService()) {
    askok("You are already logged in.");
    return;
  }
  showLoginWindow();
}

void rendezvousWindows::createNewUserG() { showCreateUserWindow(); }

void rendezvousWindows::changePasswordG() {
  if (!client_.connectedToService()) {
    askok("You must log in first in order to change your password.");
    return;
  }
  settext(changeWindow_, "Change Login Password");
  // Emptied through the editors, so a cancelled change leaves no password behind for the next
  // opening.
  for (maskedPasswordField* field : {&changeCurrent_, &changeNew_, &changeConfirm_}) fillMaskedField(*field, "");
  show(changeWindow_);
  setFocus(changeCurrent_.field);
}

void rendezvousWindows::offerFreeAccount() {
  // Only the key's existence counts, not its value.
  if (prefs_.prefExists("offerfreeaccount4")) return;
  if (askyesno("You can create a free Corvane login username anytime by choosing 'Create New User...' from the "
               "'Login' menu.\n\nWould you like to this now?"))
    showCreateUserWindow();
  // Written after a yes and after a no, so the question is not repeated while the setting exists.
  prefs_.setPref("offerfreeaccount4", 1);
}

}  // namespace pendrel
