#pragma once
// The users a viewer may log in as, and how they are kept in the preference store:
//   "numberofusers"                      the count (0-100)
//   "username" + i, "password" + i       texts, for i from 0 below the count
//   "useradministrator" + i, "userdisable" + i   numbers, 0 or 1
// Entries of users beyond the count may remain in the store and are ignored. A stored
// password of exactly "0" (the store turns an empty text into the number 0) means none.
// The share setup window, the session's password check and pendrel-prefs all use this.

#include <cstddef>
#include <cstdint>

#include "foundation/preferences.h"

namespace pendrel {

inline constexpr int32_t maxShareUsers = 100;
inline constexpr size_t shareUserTextSize = 100;  // bytes of a name or password, NUL included

struct shareUser {
  char name[shareUserTextSize];
  char password[shareUserTextSize];
  int32_t administrator;
  int32_t disabled;
};

// False for an empty password and for "0", the store's form of the empty text.
bool hasPassword(const char* password);
// A name a user can be given: not empty, no spaces, fits its buffer.
bool validUserName(const char* name);

class shareUsersTable {
 public:
  int32_t numberOfUsers() const { return count_; }
  const shareUser& user(int32_t index) const { return users_[index]; }
  shareUser& user(int32_t index) { return users_[index]; }

  // Index of the user with exactly this name, or -1.
  int32_t findUser(const char* name) const;
  // Puts a user at position (0..count), moving the later ones down; returns the position,
  // or -1 (nothing changed) when the table is full or position is out of range. Texts longer
  // than their buffers are cut.
  int32_t insertUser(int32_t position, const char* name, const char* password, int32_t administrator,
                     int32_t disabled);
  // Removes the user at index, moving the later ones up; false when index is out of range.
  bool removeUser(int32_t index);
  // Exchanges two users (Move Up / Move Down); false when either index is out of range.
  bool swapUsers(int32_t first, int32_t second);
  void clear() { count_ = 0; }

  // Replaces the table with the users in the store; the count is clamped to 0-100 and to
  // the users the store holds (slots with no name entry or an empty name are skipped).
  void loadFromPrefs(const appPreferences& prefs);
  // Writes the table to the store. Users with an empty name (one being created) are
  // dropped from the table first.
  void saveToPrefs(appPreferences& prefs);

 private:
  shareUser users_[maxShareUsers] = {};
  int32_t count_ = 0;
};

}  // namespace pendrel
