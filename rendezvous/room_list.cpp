/*
 * Keeps rooms sorted as they are inserted, so a row of displayed() and a result of jumpTo() are
 * both indexes into the same vector. compareWithoutCase decides the order for inserting and for
 * type-ahead, and the two must agree. Members stay unsorted and are matched exactly. A name that
 * is empty or too long is refused, not cut.
 */
#include "rendezvous/room_list.h"

#include <algorithm>

namespace pendrel {

namespace {
int lowerOf(unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }
// The limit itself is allowed, and size() counts bytes, so a name in a multi-byte encoding reaches
// it with fewer letters.
bool fits(const std::string& name, int32_t limit) { return !name.empty() && name.size() <= size_t(limit); }
}  // namespace

int compareWithoutCase(const std::string& a, const std::string& b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const int difference = lowerOf((unsigned char)a[i]) - lowerOf((unsigned char)b[i]);
    if (difference != 0) return difference;
  }
  // With equal beginnings the shorter text comes first: "Bar" against "bars" gives -1.
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

bool equalWithoutCase(const std::string& a, const std::string& b) { return compareWithoutCase(a, b) == 0; }

bool roomList::addRoomToList(const std::string& name, int32_t users) {
  if (full() || !fits(name, roomNameLimit)) return false;
  const auto place = std::find_if(rooms_.begin(), rooms_.end(),
                                  [&](const listedRoom& room) { return compareWithoutCase(room.name, name) > 0; });
  rooms_.insert(place, listedRoom{name, users});
  return true;
}

std::vector<std::string> roomList::displayed() const {
  std::vector<std::string> shown;
  shown.reserve(rooms_.size());
  for (const listedRoom& room : rooms_) shown.push_back(room.name + " - " + std::to_string(room.users));
  return shown;
}

// With "Lobby" and "Music" listed, "m" gives 1 and "z" gives -1; empty text gives row 0 if there
// are rooms.
int32_t roomList::jumpTo(const std::string& text) const {
  for (size_t i = 0; i < rooms_.size(); ++i)
    if (compareWithoutCase(rooms_[i].name, text) >= 0) return int32_t(i);
  return -1;
}

// Keeps the order given; names past the limit are dropped.
void roomMembers::replaceAll(const std::vector<std::string>& names) {
  names_.clear();
  for (const std::string& name : names)
    if (names_.size() < size_t(roomMembersLimit) && fits(name, memberNameLimit)) names_.push_back(name);
}

bool roomMembers::insertAtTop(const std::string& name) {
  if (names_.size() >= size_t(roomMembersLimit) || !fits(name, memberNameLimit)) return false;
  names_.insert(names_.begin(), name);
  return true;
}

bool roomMembers::remove(const std::string& name) {
  const auto found = std::find(names_.begin(), names_.end(), name);
  if (found == names_.end()) return false;
  names_.erase(found);
  return true;
}

}  // namespace pendrel
