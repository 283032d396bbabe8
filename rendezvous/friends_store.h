#pragma once
// The friends list as the service delivered it: 100 slots in delivery order, newest
// additions first, each with its online flag, and the list the window shows (the online or
// the offline friends, in store order) with the row selected in it.

#include <cstdint>
#include <string>
#include <vector>

namespace pendrel {

inline constexpr int32_t friendsLimit = 100;
inline constexpr int32_t friendNameLimit = 99;  // characters; a slot holds 100 bytes

struct friendSlot {
  std::string name;
  bool online = false;
};

class friendsStore {
 public:
  enum class presenceResult { updated, inserted, refused };

  // A whole list (message 11). Entries beyond the 100 slots, and names too long for a slot,
  // are left out; returns how many were left out.
  int32_t replaceAll(const std::vector<friendSlot>& entries);
  // A presence notice: an unknown name goes to the top (refused when the store is full or
  // the name does not fit a slot). After an insertion the selection follows its row down.
  presenceResult setPresence(const std::string& name, bool online);
  // Removes a friend; an unknown name changes nothing. The selected row stays the same row.
  bool remove(const std::string& name);

  int32_t numberOfFriends() const { return int32_t(slots_.size()); }
  int32_t onlineCount() const;
  int32_t offlineCount() const { return numberOfFriends() - onlineCount(); }
  bool full() const { return numberOfFriends() >= friendsLimit; }
  const std::vector<friendSlot>& slots() const { return slots_; }
  const friendSlot* find(const std::string& name) const;

  // The displayed list.
  void showOnline(bool online);
  bool showingOnline() const { return showOnline_; }
  std::vector<std::string> displayed() const;
  // The selected row of the displayed list, -1 for none.
  int32_t selectedRow() const { return selectedRow_; }
  void selectRow(int32_t row) { selectedRow_ = row; }
  // The name on the selected row, "" when none.
  std::string selectedName() const;

 private:
  std::vector<friendSlot> slots_;
  bool showOnline_ = true;
  int32_t selectedRow_ = -1;
};

// The counter of the friends window: "%d Online / %d Offline".
std::string friendsCounterText(int32_t online, int32_t offline);

}  // namespace pendrel
