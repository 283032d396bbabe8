/*
 * Keeps the users table and the values being edited for one current user in step. Edits to the
 * password gather in password_ and reach the table through storeIntoCurrentUser, which has to run
 * before currentUser_ moves; showCurrentUser goes the other way and overwrites the edited values.
 * Methods that change the list return whether it changed, or which entry to select, so the window
 * knows what to redraw.
 */
#include "shell/share_setup_model.h"

#include <cstring>

#include "shell/toolkit/toolkit.h"

namespace pendrel {

std::string portForSharing(const std::string& field) {
  // Only the first character is tested: "" and "0123" both give "7000", while "8080" is kept.
  if (field.empty() || field[0] == '0') return std::to_string(defaultDesktopPort);
  return field;
}

bool portFieldAcceptsKey(int key) {
  return (key >= '0' && key <= '9') || key == keyTab || key == keyBackspace || key == keyDelete;
}

std::string sessionPassword(const std::string& password) { return password.substr(0, sessionPasswordCharacters); }

shareSetupModel::shareSetupModel(shareUsersTable& users, appPreferences& prefs, dialogResponder& ask)
    : users_(users), prefs_(prefs), ask_(ask) {}

void shareSetupModel::loadFromPrefs() {
  users_.loadFromPrefs(prefs_);
  currentUser_ = 0;
  lastClicked_ = 0;
  showCurrentUser();
}

void shareSetupModel::showCurrentUser() {
  // An index past the end falls back to the last entry: with 3 users 5 becomes 2, and with none it
  // becomes 0.
  if (currentUser_ >= users_.numberOfUsers()) currentUser_ = users_.numberOfUsers() > 0 ? users_.numberOfUsers() - 1 : 0;
  if (users_.numberOfUsers() == 0) {
    password_.clear();
    administratorBox_ = disabledBox_ = false;
    return;
  }
  const shareUser& user = users_.user(currentUser_);
  password_.fill(user.password);
  administratorBox_ = user.administrator != 0;
  disabledBox_ = user.disabled != 0;
}

std::string shareSetupModel::passwordRequest() const {
  // With an empty table there is no entry to read, so the name is left empty.
  const char* name = users_.numberOfUsers() > 0 ? users_.user(currentUser_).name : "";
  return std::string("You must first supply a password for user \"") + name + "\" ?";
}

void shareSetupModel::storeIntoCurrentUser() {
  if (users_.numberOfUsers() == 0) return;
  shareUser& user = users_.user(currentUser_);
  // snprintf cuts a long password to fit the record and always ends it with a zero byte.
  std::snprintf(user.password, sizeof user.password, "%s", password_.passwordText().c_str());
  user.administrator = administratorBox_ ? 1 : 0;
  user.disabled = disabledBox_ ? 1 : 0;
}

// Refuses to leave a user whose password is empty; returning the old index lets the caller put the
// list selection back.
int32_t shareSetupModel::selectUser(int32_t clicked) {
  if (users_.numberOfUsers() == 0) return -1;
  // A click outside the entries counts as a click on the last valid one.
  if (clicked < 0 || clicked >= users_.numberOfUsers()) clicked = lastClicked_;
  if (passwordMissing()) {
    ask_.askok(passwordRequest());
    return currentUser_;
  }
  // Stored before the index moves, otherwise the edits would land in the newly selected user's
  // record.
  storeIntoCurrentUser();
  currentUser_ = clicked;
  lastClicked_ = clicked;
  showCurrentUser();
  return currentUser_;
}

bool shareSetupModel::newUser() {
  if (users_.numberOfUsers() > 0 && passwordMissing()) {
    ask_.askok(passwordRequest());
    return false;
  }
  if (users_.numberOfUsers() >= maxShareUsers) {
    ask_.askok("You can only have 100 users.  You will have to delete a user first.");
    return false;
  }
  std::string name;
  for (;;) {
    const std::optional<std::string> answer = ask_.askstring("Name of New User:", "Unamed");
    // Cancelling or giving an empty name ends the whole step, whereas a name with a space is asked
    // for again.
    if (!answer || answer->empty()) return false;
    if (answer->find(' ') == std::string::npos) {
      name = *answer;
      break;
    }
    ask_.askok("You can not include spaces in the username.");
  }
  int32_t position = 0;
  if (users_.numberOfUsers() > 0) {
    storeIntoCurrentUser();
    // The new user goes right after the current one: with entry 2 current it becomes entry 3. The
    // first user of an empty table gets position 0.
    position = currentUser_ + 1;
  }
  if (users_.insertUser(position, name.c_str(), "", 0, 0) < 0) return false;
  currentUser_ = position;
  lastClicked_ = position;
  password_.clear();
  administratorBox_ = disabledBox_ = false;
  return true;
}

bool shareSetupModel::deleteUser(int32_t selected) {
  if (selected < 0 || selected >= users_.numberOfUsers()) return false;
  const std::string question =
      std::string("Are you sure you want to delete user \"") + users_.user(currentUser_).name + "\" ?";
  if (!ask_.askyesno(question)) return false;
  users_.removeUser(selected);
  if (users_.numberOfUsers() == 0) {
    currentUser_ = 0;
    lastClicked_ = 0;
    password_.clear();
    administratorBox_ = disabledBox_ = false;
    return true;
  }
  // The entry before the deleted one becomes current: deleting 3 selects 2. Deleting 0 selects the
  // user that moved up into its place.
  currentUser_ = selected > 0 ? selected - 1 : 0;
  lastClicked_ = currentUser_;
  showCurrentUser();
  return true;
}

bool shareSetupModel::moveUp() {
  if (users_.numberOfUsers() == 0) return false;
  if (currentUser_ == 0) {
    ask_.askok("Already at top of list.");
    return false;
  }
  // Stored before the swap so that the edits travel with their user; the index then follows the
  // same user to its new place.
  storeIntoCurrentUser();
  users_.swapUsers(currentUser_, currentUser_ - 1);
  --currentUser_;
  lastClicked_ = currentUser_;
  saveUsersAndPasswordsToPrefs();
  return true;
}

bool shareSetupModel::moveDown() {
  if (users_.numberOfUsers() == 0) return false;
  if (currentUser_ + 1 >= users_.numberOfUsers()) {
    ask_.askok("Already at bottom of list.");
    return false;
  }
  storeIntoCurrentUser();
  users_.swapUsers(currentUser_, currentUser_ + 1);
  ++currentUser_;
  lastClicked_ = currentUser_;
  saveUsersAndPasswordsToPrefs();
  return true;
}

// The flag reaches the table at once, unlike the password, which waits for storeIntoCurrentUser.
void shareSetupModel::setAdministratorBox(bool checked) {
  administratorBox_ = checked;
  if (users_.numberOfUsers() > 0) users_.user(currentUser_).administrator = checked ? 1 : 0;
}

void shareSetupModel::setDisabledBox(bool checked) {
  disabledBox_ = checked;
  if (users_.numberOfUsers() > 0) users_.user(currentUser_).disabled = checked ? 1 : 0;
}

// Gives the first refusal that applies. The password test looks at the text being edited for the
// current user.
std::string shareSetupModel::shareRefusal(const std::string& computerName) const {
  if (computerName.empty()) return "Please give this computer a name before sharing.";
  if (users_.numberOfUsers() == 0) return "You must first create at least one user.";
  if (passwordMissing()) return passwordRequest();
  return "";
}

void shareSetupModel::saveUsersAndPasswordsToPrefs() {
  // The current edits are copied in first, or the saved table would lack them.
  if (users_.numberOfUsers() > 0) storeIntoCurrentUser();
  users_.saveToPrefs(prefs_);
  if (currentUser_ >= users_.numberOfUsers()) currentUser_ = users_.numberOfUsers() > 0 ? users_.numberOfUsers() - 1 : 0;
}

}  // namespace pendrel
