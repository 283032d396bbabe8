/*
 * Keeps the friends in one ordered vector and works out the shown list from it on every call. The
 * selected row counts within that filtered list, not within the slots, so changes to the slots or
 * the filter can alter which friend it means. A whole list replaces the slots; presence notices
 * then update a friend in place or add one at the top. Names are compared exactly, including case.
 */
#include "rendezvous/friends_store.h"

#include <algorithm>

namespace pendrel {

namespace {
bool fitsSlot(const std::string& name) { return !name.empty() && name.size() <= size_t(friendNameLimit); }
}  // namespace

// Fullness is checked for each entry, so 103 fitting names keep the first 100 and return 3.
// Duplicates are not filtered, and the selected row is left as it was.
int32_t friendsStore::replaceAll(const std::vector<friendSlot>& entries) {
  slots_.clear();
  int32_t leftOut = 0;
  for (const friendSlot& entry : entries) {
    if (full() || !fitsSlot(entry.name)) {
      ++leftOut;
      continue;
    }
    slots_.push_back(entry);
  }
  return leftOut;
}

friendsStore::presenceResult friendsStore::setPresence(const std::string& name, bool online) {
  for (friendSlot& entry : slots_) {
    if (entry.name == name) {
      entry.online = online;
      return presenceResult::updated;
    }
  }
  // Reached only for unknown names, so a full store still takes updates for the friends it holds.
  if (full() || !fitsSlot(name)) return presenceResult::refused;
  slots_.insert(slots_.begin(), friendSlot{name, online});
  // The rows below the new top row moved down by one; the selection follows its friend.
  selectedRow_ = selectedRow_ >= 1 ? selectedRow_ + 1 : 0;
  return presenceResult::inserted;
}

bool friendsStore::remove(const std::string& name) {
  const auto found = std::find_if(slots_.begin(), slots_.end(), [&](const friendSlot& entry) { return entry.name == name; });
  if (found == slots_.end()) return false;
  slots_.erase(found);
  // The row is first raised to 0 and then held within the shortened list: row 2 of three becomes
  // row 1 when two remain, and an empty list ends at -1.
  if (selectedRow_ < 0) selectedRow_ = 0;
  const int32_t shown = int32_t(displayed().size());
  if (selectedRow_ >= shown) selectedRow_ = shown - 1;
  return true;
}

int32_t friendsStore::onlineCount() const {
  return int32_t(std::count_if(slots_.begin(), slots_.end(), [](const friendSlot& entry) { return entry.online; }));
}

// The pointer leads into the vector and is good only until the slots next change.
const friendSlot* friendsStore::find(const std::string& name) const {
  for (const friendSlot& entry : slots_)
    if (entry.name == name) return &entry;
  return nullptr;
}

void friendsStore::showOnline(bool online) {
  // Row numbers mean other friends in the other list, so a real switch drops the selection;
  // choosing the same list again keeps it.
  if (online != showOnline_) selectedRow_ = -1;
  showOnline_ = online;
}

std::vector<std::string> friendsStore::displayed() const {
  std::vector<std::string> shown;
  for (const friendSlot& entry : slots_)
    if (entry.online == showOnline_) shown.push_back(entry.name);
  return shown;
}

// A row beyond the displayed list gives the empty name too, so a stale selection reads as none.
std::string friendsStore::selectedName() const {
  const std::vector<std::string> shown = displayed();
  if (selectedRow_ < 0 || selectedRow_ >= int32_t(shown.size())) return "";
  return shown[size_t(selectedRow_)];
}

std::string friendsCounterText(int32_t online, int32_t offline) {
  return std::to_string(online) + " Online / " + std::to_string(offline) + " Offline";
}

}  // namespace pendrel
