// Chat rooms: the list, entering and leaving, the members, the text and the board's shapes.

#include "rendezvous/rendezvous_client.h"

namespace pendrel {

void rendezvousClient::showChatRooms() {
  if (!ourMainStream_) {
    services_.dialogs.askok("You must log in first to view chat rooms.");
    return;
  }
  view_->roomListChanged();
  refreshRoomList();
}

// Shows an empty list at once; the rows come back when roomListArrived gets the answer.
void rendezvousClient::refreshRoomList() {
  rooms_.clear();
  view_->roomListChanged();
  sendRequestForRoomList();
}

// The list is replaced as a whole, so rooms missing from the answer disappear.
void rendezvousClient::roomListArrived(const std::vector<listedRoom>& entries) {
  rooms_.clear();
  for (const listedRoom& room : entries) rooms_.addRoomToList(room.name, room.users);
  view_->roomListChanged();
}

// A cancelled prompt and an empty name both end quietly. A name of 99 characters is sent, one of
// 100 is refused with a message.
void rendezvousClient::createRoomClicked() {
  if (rooms_.full()) {
    services_.dialogs.askok("There are already the maximum of 1000 rooms created.");
    return;
  }
  std::optional<std::string> name = services_.dialogs.askstring("Name of Room:", "Unamed");
  if (!name || name->empty()) return;
  if (name->size() > size_t(roomNameLimit)) {
    services_.dialogs.askok("A room name can have at most 99 characters.");
    return;
  }
  sendCreateRoom(*name);
  // Asked for right after the creation, since nothing here adds the new room to the local list.
  sendRequestForRoomList();
}

// The row is an index into rooms_, so the check must come before the lookup; it also catches a
// negative row for no selection.
void rendezvousClient::enterRoomClicked(int32_t row) {
  if (row < 0 || row >= rooms_.numberOfChatRooms()) {
    services_.dialogs.askok("Please select a room to enter first.");
    return;
  }
  // The old room is left before the new one is entered. userLeftRoom clears the room state on this
  // user's departure, and youEnteredRoom then fills it for the new room.
  if (roomShowing_) sendLeaveRoom(currentRoomName_);
  sendEnterRoom(rooms_.rooms()[size_t(row)].name);
}

void rendezvousClient::leaveRoom() {
  // The window stays until the service confirms with this user's departure.
  if (!currentRoomName_.empty()) sendLeaveRoom(currentRoomName_);
}

// False tells the caller that the text was too long and was not sent; empty text counts as done.
// The newline is added after the check, so 400 characters go out as 401.
bool rendezvousClient::sendRoomText(const std::string& text) {
  if (text.empty()) return true;
  if (text.size() > size_t(roomTextLimit)) {
    services_.dialogs.askok("You have entered chat that is too long.  You are limited to 400 characters.  The text "
                            "has been truncated for you now.");
    return false;
  }
  sendRoomText(currentRoomName_, text + "\n");
  return true;
}

// Shapes belong to a room, so outside one they are dropped without a message.
void rendezvousClient::sendRoomShape(int32_t clientId, int32_t shapeId, int32_t mode, const uint8_t* record,
                                     int32_t length) {
  if (currentRoomName_.empty()) return;
  sendVarerOrudAddShape(currentRoomName_, clientId, shapeId, mode, record, length);
}

void rendezvousClient::roomSendIM(const std::string& member) {
  if (member.empty()) {
    services_.dialogs.askok("You must select a friend first in order to send an IM.");
    return;
  }
  // A negative index means no conversation window could be had, and nothing is opened.
  const int32_t index = conversationFor(member, true);
  if (index >= 0) view_->conversationOpened(index);
}

// Name, members and flag are set before the view is told, so the view can read the new room's
// state from its callback.
void rendezvousClient::youEnteredRoom(const std::string& room, const std::vector<std::string>& names) {
  currentRoomName_ = room;
  members_.replaceAll(names);
  roomShowing_ = true;
  view_->roomEntered();
}

void rendezvousClient::addTextToRoom(const std::string& user, const std::string& text) {
  // Texts for another room than the current one go to the current room's window as well.
  view_->roomText(user, text, equalWithoutCase(user, loginName_));
}

// The notice depends on the insertion: a name that insertAtTop does not take changes neither the
// list nor the text.
void rendezvousClient::userEnteredRoom(const std::string& user) {
  if (!members_.insertAtTop(user)) return;
  view_->roomMembersChanged();
  view_->roomNotice(user + " Entered the chat.\n", 0x00FE00);
}

// This user's own departure, matched without regard to case, is the confirmation leaveRoom waits
// for: it resets the room state and hides the window. For others, a name not in the list gives no
// notice.
void rendezvousClient::userLeftRoom(const std::string& user) {
  if (equalWithoutCase(user, loginName_)) {
    roomShowing_ = false;
    currentRoomName_.clear();
    members_.clear();
    view_->hideRoomWindow();
    return;
  }
  if (!members_.remove(user)) return;
  view_->roomMembersChanged();
  view_->roomNotice(user + " Left.\n", 0xFE0000);
}

}  // namespace pendrel
