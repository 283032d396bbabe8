#pragma once
// The chat rooms the service keeps, as this client lists them: up to 1000 rooms in
// case-insensitive alphabetical order (a name equal to a listed one goes after it), and the
// members of the room the user is in, newest arrivals first.

#include <cstdint>
#include <string>
#include <vector>

namespace pendrel {

inline constexpr int32_t roomsLimit = 1000;
inline constexpr int32_t roomNameLimit = 99;     // characters
inline constexpr int32_t roomMembersLimit = 1000;
inline constexpr int32_t memberNameLimit = 49;   // characters

struct listedRoom {
  std::string name;
  int32_t users = 0;
};

// Case-insensitive comparison of ASCII letters: <0, 0 or >0.
int compareWithoutCase(const std::string& a, const std::string& b);
bool equalWithoutCase(const std::string& a, const std::string& b);

class roomList {
 public:
  void clear() { rooms_.clear(); }
  // False when the list is full or the name does not fit (the room is then not listed).
  bool addRoomToList(const std::string& name, int32_t users);
  int32_t numberOfChatRooms() const { return int32_t(rooms_.size()); }
  bool full() const { return numberOfChatRooms() >= roomsLimit; }
  const std::vector<listedRoom>& rooms() const { return rooms_; }
  // "name - count" for every room.
  std::vector<std::string> displayed() const;
  // Type-ahead: the first room whose name is not less than text, -1 when every name is less.
  int32_t jumpTo(const std::string& text) const;

 private:
  std::vector<listedRoom> rooms_;
};

class roomMembers {
 public:
  // Replaces the members (message 37); names that do not fit are left out.
  void replaceAll(const std::vector<std::string>& names);
  // A member arrived: at the top. False when full or the name does not fit.
  bool insertAtTop(const std::string& name);
  // A member left (exact comparison); false when not a member.
  bool remove(const std::string& name);
  const std::vector<std::string>& names() const { return names_; }
  void clear() { names_.clear(); }

 private:
  std::vector<std::string> names_;
};

}  // namespace pendrel
