#pragma once
// What the "Connection Initialization" window does, without the window: the users table with
// the user being shown, the password being edited and the two flag boxes, and the rules that
// refuse a step. Questions and refusals go through the dialog responder.

#include <cstdint>
#include <string>

#include "foundation/preferences.h"
#include "foundation/share_users.h"
#include "shell/masked_field.h"
#include "shell/toolkit/responder.h"

namespace pendrel {

inline constexpr int32_t defaultDesktopPort = 7000;
inline constexpr size_t sessionPasswordCharacters = 16;

// The port field's text as it is used for sharing: empty or starting with "0" becomes "7000".
std::string portForSharing(const std::string& field);
// The keys the port field takes: digits, tab, backspace and forward delete.
bool portFieldAcceptsKey(int key);
// The first 16 characters of the password: what the session keys on.
std::string sessionPassword(const std::string& password);

class shareSetupModel {
 public:
  shareSetupModel(shareUsersTable& users, appPreferences& prefs, dialogResponder& ask);

  // Loads the table from the store (at start-up).
  void loadFromPrefs();
  // Refreshes the password and flag boxes from the current user.
  void showCurrentUser();

  // A click on list entry `clicked` (-1: outside the entries). Returns the entry the list
  // must show selected (-1: none).
  int32_t selectUser(int32_t clicked);
  // Returns true when a user was added (it is current, its password empty).
  bool newUser();
  // Deletes the user selected in the list after asking; true when one was deleted.
  bool deleteUser(int32_t selected);
  bool moveUp();
  bool moveDown();
  void setAdministratorBox(bool checked);
  void setDisabledBox(bool checked);

  // The refusals of the "Share" button, in order; empty when sharing may start.
  std::string shareRefusal(const std::string& computerName) const;
  void saveUsersAndPasswordsToPrefs();

  int32_t currentUser() const { return currentUser_; }
  int32_t numberOfUsers() const { return users_.numberOfUsers(); }
  const shareUsersTable& users() const { return users_; }
  maskedFieldEditor& password() { return password_; }
  bool administratorBox() const { return administratorBox_; }
  bool disabledBox() const { return disabledBox_; }
  std::string passwordRequest() const;

 private:
  void storeIntoCurrentUser();
  bool passwordMissing() const { return password_.empty(); }

  shareUsersTable& users_;
  appPreferences& prefs_;
  dialogResponder& ask_;
  int32_t currentUser_ = 0;
  int32_t lastClicked_ = 0;
  maskedFieldEditor password_;
  bool administratorBox_ = false;
  bool disabledBox_ = false;
};

}  // namespace pendrel
