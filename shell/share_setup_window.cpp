// The "Connection Initialization" window: computer name, port, users; its "Share" button
// starts sharing.

#include <unistd.h>

#include <vector>

#include "shell/shell_app.h"

namespace pendrel {
namespace {

std::string hostName() {
  // The zeroed array and the size less one keep the last byte zero, so a name that fills the
  // buffer is still terminated.
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

}  // namespace

// Builds the controls first and fills them at the end. The callbacks leave the rules to
// setupModel_ and redraw according to its answer.
void shellApp::shareInitGui() {
  setup_.window = new_window("Connection Initialization", newrect(300, 80, 273, 503), windowFixed);
  newlabel("Computer Name:", newrect(16, 23, 125, 18));
  setup_.nameField = newfield("", newrect(143, 22, 117, 23));
  newlabel("Desktop Address:", newrect(16, 63, 125, 18));
  setup_.addressField = newfield("Not Shared.", newrect(143, 62, 117, 23));
  disable(setup_.addressField);
  newlabel("Desktop Port:", newrect(16, 103, 125, 18));
  setup_.portField = newfield("", newrect(143, 102, 117, 23));
  setkeydown(setup_.portField, [](ttt field, int key) {
    // A key reaches the field only if it is passed on here, so refused keys have no effect.
    if (portFieldAcceptsKey(key)) passOntoField(field, key);
  });
  setup_.newUserButton = newbutton("New User", newrect(16, 143, 110, 22), [this](ttt) {
    if (setupModel_.newUser()) {
      rebuildUserList();
      showSetupUser();
    }
  });
  setup_.deleteUserButton = newbutton("Delete User", newrect(16, 173, 110, 22), [this](ttt) {
    if (setupModel_.deleteUser(getlistitem(setup_.userList))) {
      rebuildUserList();
      showSetupUser();
    }
  });
  setup_.moveUpButton = newbutton("Move Up", newrect(153, 143, 110, 22), [this](ttt) {
    // The same user stays current after a move, so the list is rebuilt but the password and flag
    // boxes need no refresh.
    if (setupModel_.moveUp()) rebuildUserList();
  });
  setup_.moveDownButton = newbutton("Move Down", newrect(153, 173, 110, 22), [this](ttt) {
    if (setupModel_.moveDown()) rebuildUserList();
  });
  setup_.userList = newlistbox({}, newrect(16, 204, 245, 160), [this](ttt) { setupListClicked(); });
  newlabel("User's Password:", newrect(16, 371, 130, 17));
  setup_.passwordField = newsecretfield(newrect(143, 369, 117, 23));
  setdata(setup_.passwordField, protectedFieldTag);
  setkeydown(setup_.passwordField, [this](ttt, int key) { setupPasswordKey(key); });
  setmouseup(setup_.passwordField, [this](ttt field, int, point) {
    if (setupModel_.password().clickSelectsAll()) selectalltext(field);
  });
  setup_.administratorBox = newcheckbox("Make This User An Administrator", newrect(14, 393, 255, 30), [this](ttt box) {
    setupModel_.setAdministratorBox(ischecked(box));
  });
  setup_.disabledBox = newcheckbox("Disable This User", newrect(14, 418, 175, 30), [this](ttt box) {
    setupModel_.setDisabledBox(ischecked(box));
  });
  setup_.cancelButton = newbutton("Cancel", newrect(44, 458, 85, 29), [this](ttt) {
    hide(setup_.window);
    setup_.leave = true;
  });
  setup_.shareButton = newbutton("Share", newrect(147, 458, 89, 29), [this](ttt) { shareOKClicked(); });
  // Lies outside the 273 by 503 window, as an unseen place to put the focus.
  setup_.focusField = newfield("", newrect(1000, 1000, 5, 5));
  disable(setup_.focusField);
  setclose(setup_.window, [this](ttt window) {
    hide(window);
    setup_.leave = true;
  });
  // The table must be loaded before the list and the user's fields can be drawn from it.
  setupModel_.loadFromPrefs();
  rebuildUserList();
  showSetupUser();
}

void shellApp::rebuildUserList() {
  std::vector<std::string> names;
  const shareUsersTable& table = setupModel_.users();
  for (int32_t i = 0; i < table.numberOfUsers(); ++i) names.emplace_back(table.user(i).name);
  changelistbox(setup_.userList, names);
  // An empty list has no selection (-1), although the model's current index is then 0.
  setlistitem(setup_.userList, names.empty() ? -1 : setupModel_.currentUser());
}

void shellApp::showSetupUser() {
  const maskedFieldEditor& password = setupModel_.password();
  // The field gets only as many asterisks as the model asks for; the password itself stays in the
  // model.
  settext(setup_.passwordField, std::string(size_t(password.shown()), '*'));
  if (setupModel_.administratorBox()) checkG(setup_.administratorBox); else uncheck(setup_.administratorBox);
  if (setupModel_.disabledBox()) checkG(setup_.disabledBox); else uncheck(setup_.disabledBox);
}

// The model decides on each key with the current selection. If it declines, the field handles the
// key itself; if it accepts, the field is redrawn from the asterisk count and caret it returns.
void shellApp::setupPasswordKey(int key) {
  const auto [start, end] = textselection(setup_.passwordField);
  maskedFieldEditor::display shown;
  if (!setupModel_.password().key(key, start, end, &shown)) {
    passOntoField(setup_.passwordField, key);
    return;
  }
  settext(setup_.passwordField, std::string(size_t(shown.shown), '*'));
  selecttext(setup_.passwordField, shown.caret, shown.caret);
}

void shellApp::setupListClicked() {
  const int32_t shown = setupModel_.selectUser(getlistitem(setup_.userList));
  // When the model refuses to leave a user without a password, this moves the selection back from
  // the clicked entry to that user.
  setlistitem(setup_.userList, shown);
  showSetupUser();
  setFocus(setup_.focusField);
}

// The controls that are locked and unlocked together. The move buttons, computer name and port are
// not among them.
std::array<ttt, 6> shellApp::usersControls() const {
  return {setup_.passwordField, setup_.newUserButton, setup_.deleteUserButton,
          setup_.userList,      setup_.administratorBox, setup_.disabledBox};
}

// Only locks, and does nothing for an administrator; enabling again is left to unlockInitFields or
// refreshSetupWindow.
void shellApp::updateInitFields(bool administrator) {
  // A viewer logged in as a non-administrator may not edit the users from this window.
  if (administrator) return;
  for (ttt control : usersControls()) disable(control);
}

void shellApp::unlockInitFields() {
  for (ttt control : usersControls()) enable(control);
}

// Name and port are locked while sharing. Clearing shareDisplayed matters as much as the button's
// text: it makes the next click act as OK instead of sharing again.
void shellApp::showSharingState() {
  disable(setup_.nameField);
  disable(setup_.portField);
  settext(setup_.addressField, getLocalIP());
  settext(setup_.shareButton, "OK");
  setup_.shareDisplayed = false;
  setFocus(setup_.focusField);
}

// Redraws the window from the store, the users table and the sharing state. Everything is enabled
// first and locked again as needed, so the order of the steps decides the result.
void shellApp::refreshSetupWindow() {
  for (ttt control : {setup_.nameField, setup_.portField, setup_.passwordField, setup_.newUserButton,
                      setup_.deleteUserButton, setup_.userList, setup_.administratorBox, setup_.disabledBox})
    enable(control);
  if (areWeListening()) {
    showSharingState();
  } else {
    settext(setup_.addressField, "Not Shared.");
    settext(setup_.shareButton, "Share");
    setup_.shareDisplayed = true;
  }
  char text[prefTextSize];
  // A computer not named yet is offered its host name.
  settext(setup_.nameField, myPrefs_.prefExists("computernameb") ? myPrefs_.getPref("computernameb", text) : hostName());
  // The temporary port string lives until the settext call ends, so its c_str() is valid for the
  // call.
  settext(setup_.portField, myPrefs_.prefExists("defaultport") ? myPrefs_.getPref("defaultport", text)
                                                               : std::to_string(defaultDesktopPort).c_str());
  // Reloads the password from the table, so an edit not yet stored in the model's user is lost
  // here.
  setupModel_.showCurrentUser();
  rebuildUserList();
  showSetupUser();
  // Comes last, since the enabling at the top would otherwise undo the lock.
  if (main_.viewerLoggedIn) updateInitFields(session_->connectedUserIsAdministrator());
}

// Returns 1 only when the window was left with OK; a mere refresh returns 0.
int shellApp::shareInitScreen(bool showIt) {
  refreshSetupWindow();
  if (!showIt) return 0;
  setup_.leave = false;
  setup_.leftWithOK = false;
  runmodal(setup_.window, setup_.leave);
  return setup_.leftWithOK ? 1 : 0;
}

// One button with two roles: while sharing it saves and closes the window, otherwise it checks the
// entries, saves them and starts sharing.
void shellApp::shareOKClicked() {
  if (!setup_.shareDisplayed) {
    saveUsersAndPasswordsToPrefs();
    setup_.globalPassWord = sessionPassword(setupModel_.password().passwordText());
    hide(setup_.window);
    setup_.leftWithOK = true;
    setup_.leave = true;
    return;
  }
  const std::string name = gettext(setup_.nameField);
  const std::string refusal = setupModel_.shareRefusal(name);
  if (!refusal.empty()) {
    askok(refusal);
    return;
  }
  // Must precede shareOptionOKClicked, which refreshes this whole window: users, name and port not
  // saved by then would be replaced by the old ones.
  saveUsersAndPasswordsToPrefs();
  rebuildUserList();
  myPrefs_.setPref("computernameb", name.c_str());
  myPrefs_.setPref("defaultdesktop", gettext(setup_.addressField).c_str());
  // The corrected port is written to the field and then read back for the store, so both agree: an
  // empty field becomes "7000" in each.
  settext(setup_.portField, portForSharing(gettext(setup_.portField)));
  myPrefs_.setPref("defaultport", gettext(setup_.portField).c_str());
  setup_.globalPassWord = sessionPassword(setupModel_.password().passwordText());

  // Neither button can be pressed until the start attempt has returned.
  disable(setup_.cancelButton);
  disable(setup_.shareButton);
  // shareOptionOKClicked saves this field as the computer name, so without this step it would
  // overwrite the new name with the previous one.
  settext(shareOptions_.computerNameField, name);
  shareOptionOKClicked();
  const int32_t started = startSharing();
  // Enabled before the result is examined, so the window stays usable after a failed start.
  enable(setup_.cancelButton);
  enable(setup_.shareButton);
  // A negative result ends without a message here; a start that merely left nothing listening is
  // reported below.
  if (started < 0) return;
  if (!areWeListening()) {
    askok("Could not share desktop.  Check your TCP/IP settings and try choosing Share again.");
    return;
  }
  // The refresh inside shareOptionOKClicked ran before sharing started, so the window has to be
  // switched to its sharing state now.
  showSharingState();
  setupModel_.showCurrentUser();
  showSetupUser();
}

}  // namespace pendrel
