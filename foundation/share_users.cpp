#include "foundation/share_users.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace pendrel {

namespace {

// A per-index key: the base followed by the decimal index ("username" and 3 give "username3").
struct indexedKey {
  indexedKey(const char* base, int32_t index) { std::snprintf(text, sizeof text, "%s%d", base, index); }
  char text[48];
};

void copyField(char (&destination)[shareUserTextSize], const char* text) {
  std::snprintf(destination, sizeof destination, "%s", text);
}

}  // namespace

bool hasPassword(const char* password) { return password[0] != '\0' && std::strcmp(password, "0") != 0; }

bool validUserName(const char* name) {
  const size_t length = strnlen(name, shareUserTextSize);
  return length > 0 && length < shareUserTextSize && std::strchr(name, ' ') == nullptr;
}

int32_t shareUsersTable::findUser(const char* name) const {
  for (int32_t i = 0; i < count_; ++i) {
    if (std::strcmp(users_[i].name, name) == 0) return i;
  }
  return -1;
}

int32_t shareUsersTable::insertUser(int32_t position, const char* name, const char* password, int32_t administrator,
                                    int32_t disabled) {
  if (count_ >= maxShareUsers || position < 0 || position > count_) return -1;
  for (int32_t i = count_; i > position; --i) users_[i] = users_[i - 1];
  shareUser& added = users_[position];
  copyField(added.name, name);
  copyField(added.password, password);
  added.administrator = administrator != 0 ? 1 : 0;
  added.disabled = disabled != 0 ? 1 : 0;
  ++count_;
  return position;
}

bool shareUsersTable::removeUser(int32_t index) {
  if (index < 0 || index >= count_) return false;
  for (int32_t i = index; i + 1 < count_; ++i) users_[i] = users_[i + 1];
  --count_;
  users_[count_] = shareUser{};
  return true;
}

bool shareUsersTable::swapUsers(int32_t first, int32_t second) {
  if (first < 0 || first >= count_ || second < 0 || second >= count_) return false;
  std::swap(users_[first], users_[second]);
  return true;
}

void shareUsersTable::loadFromPrefs(const appPreferences& prefs) {
  int32_t count;
  prefs.getPref("numberofusers", &count);
  const int32_t slots = count < 0 ? 0 : (count > maxShareUsers ? maxShareUsers : count);
  // A count larger than the users the store holds (a damaged file, a hand-set count) must
  // not make users out of missing entries: a slot without a name entry, or with an empty
  // name, is no user.
  count_ = 0;
  for (int32_t i = 0; i < slots; ++i) {
    const indexedKey nameKey("username", i);
    char text[prefTextSize];
    if (!prefs.prefExists(nameKey.text) || prefs.getPref(nameKey.text, text)[0] == '\0') continue;
    shareUser& loaded = users_[count_++];
    copyField(loaded.name, text);
    copyField(loaded.password, prefs.getPref(indexedKey("password", i).text, text));
    int32_t flag;
    loaded.administrator = prefs.getPref(indexedKey("useradministrator", i).text, &flag) != 0 ? 1 : 0;
    loaded.disabled = prefs.getPref(indexedKey("userdisable", i).text, &flag) != 0 ? 1 : 0;
  }
}

void shareUsersTable::saveToPrefs(appPreferences& prefs) {
  // A user without a name (one being created) is not saved: the store would turn the empty
  // name into the number 0, and the next load would make a user "0" of it.
  for (int32_t i = count_ - 1; i >= 0; --i)
    if (users_[i].name[0] == '\0') removeUser(i);
  prefs.setPref("numberofusers", count_);
  for (int32_t i = 0; i < count_; ++i) {
    const shareUser& saved = users_[i];
    prefs.setPref(indexedKey("username", i).text, saved.name);
    prefs.setPref(indexedKey("password", i).text, saved.password);
    prefs.setPref(indexedKey("useradministrator", i).text, saved.administrator);
    prefs.setPref(indexedKey("userdisable", i).text, saved.disabled);
  }
}

}  // namespace pendrel
