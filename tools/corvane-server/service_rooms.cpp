// Chat rooms: the persistent list, the members of each room (in memory), room text and
// whiteboard shapes.

#include <algorithm>

#include "tools/corvane-server/account_rules.h"
#include "tools/corvane-server/corvane_service.h"

namespace pendrel {

// Rooms are filed under nameKey(name), while the entry keeps the name as stored for display. Each
// assignment starts a room with no members, so a load after clients have entered would empty rooms
// their client.room still names.
void corvaneService::loadRooms() {
  for (const std::string& name : store_.rooms()) rooms_[nameKey(name)] = room{name, {}};
}

// Gives a pointer into rooms_ itself, so callers change the real member list; null means no such
// room.
corvaneService::room* corvaneService::findRoom(const std::string& name) {
  auto found = rooms_.find(nameKey(name));
  return found == rooms_.end() ? nullptr : &found->second;
}

// The room the client is in, when it is the one named (the client names it in every
// message; a name that is not its room is ignored).
corvaneService::room* corvaneService::currentRoom(serviceClient& client, const char* named) {
  if (client.room.empty() || nameKey(named) != nameKey(client.room)) return nullptr;
  return findRoom(client.room);
}

void corvaneService::sendRoomList(serviceClient& client) {
  std::vector<roomEntry> list;
  list.reserve(rooms_.size());
  for (const auto& [key, at] : rooms_) list.push_back({at.name, static_cast<int32_t>(at.members.size())});
  // Sorting by nameKey gives the list the order of the lookup keys, whatever order rooms_ yields.
  std::stable_sort(list.begin(), list.end(), [](const roomEntry& a, const roomEntry& b) {
    return nameKey(a.name) < nameKey(b.name);
  });
  const int32_t length = packRoomList(outBuffer_.data(), static_cast<int32_t>(outBuffer_.size()), list);
  send(client, outBuffer_.data(), length);
}

void corvaneService::createRoom(serviceClient& client, const char* name) {
  const std::string problem = roomNameProblem(name);
  if (!problem.empty()) return sendText(client, problem);
  if (findRoom(name)) return;  // already there; the client refreshes its list next
  // The store is asked first and rooms_ gains the room only on done, so a refused creation leaves
  // nothing in memory that the next load would not bring back. The creator is not put into the
  // room; entering is a separate request.
  switch (store_.createRoom(name, settings_.roomLimit)) {
    case storeResult::done: rooms_[nameKey(name)] = room{name, {}}; return;
    case storeResult::exists: return;
    case storeResult::full: return sendText(client, "There are already the maximum of 1000 rooms created.");
    default: return sendText(client, "The room could not be created.  Please try again later.");
  }
}

void corvaneService::enterRoom(serviceClient& client, const char* name) {
  room* target = findRoom(name);
  if (!target) return sendText(client, "There is no room named \"" + std::string(name) + "\".");
  // Entering the room one is already in skips the move and only sends the member list again.
  if (nameKey(client.room) != nameKey(target->name)) {
    // The limit is tested before the old room is left, so a client turned away stays where it was.
    // With a limit of 50, the 50th member gets in and the next is refused.
    if (static_cast<int32_t>(target->members.size()) >= settings_.roomMemberLimit)
      return sendText(client, "The room \"" + target->name + "\" is full.");
    // leaveRoom clears client.room and packs its own message into outBuffer_, so it has to run
    // before either is set for the new room. It removes no room, so target stays valid.
    leaveRoom(client);
    // Newcomers go to the front, so the member list sent below starts with the latest arrival.
    target->members.insert(target->members.begin(), &client);
    client.room = target->name;
    const int32_t length = packUserEnteredRoom(outBuffer_.data(), static_cast<int32_t>(outBuffer_.size()),
                                               target->name.c_str(), client.account.c_str());
    // A failed pack gives no usable length for the copy below; the client has entered all the
    // same, and only the notice to the others is skipped.
    if (length > 0) {
      const std::vector<uint8_t> entered(outBuffer_.begin(), outBuffer_.begin() + length);
      for (serviceClient* member : target->members)
        if (member != &client) send(*member, entered.data(), length);
    }
  }
  std::vector<std::string> members;
  for (serviceClient* member : target->members) members.push_back(member->account);
  const int32_t length =
      packYouEnteredRoom(outBuffer_.data(), static_cast<int32_t>(outBuffer_.size()), target->name.c_str(), members);
  send(client, outBuffer_.data(), length);
}

// The members, and the client itself, hear that it left.
void corvaneService::leaveRoom(serviceClient& client) {
  if (client.room.empty()) return;
  room* current = findRoom(client.room);
  // The message still needs the name after client.room is cleared.
  const std::string name = client.room;
  client.room.clear();
  if (!current) return;
  auto& members = current->members;
  // The list holds plain pointers, so a client must leave before its object is destroyed. Once
  // erased here it is no longer reached by the loop below, which is why it gets its own send at
  // the end.
  members.erase(std::remove(members.begin(), members.end(), &client), members.end());
  const int32_t length = packUserLeftRoom(outBuffer_.data(), static_cast<int32_t>(outBuffer_.size()), name.c_str(),
                                          client.account.c_str());
  // By now the client is out of the room; a failed pack costs only the notice.
  if (length < 0) return;
  const std::vector<uint8_t> left(outBuffer_.begin(), outBuffer_.begin() + length);
  for (serviceClient* member : members) send(*member, left.data(), length);
  send(client, left.data(), length);
}

// Every member gets the text, the sender included: that is how it reaches its own window.
void corvaneService::roomText(serviceClient& client, const nameAndTextFields& fields) {
  room* current = currentRoom(client, fields.name);
  if (!current) return;
  // Room and sender names come from the room entry and the client's account, not from the request,
  // so members see them spelled the same way each time.
  const int32_t length = packRoomTextDelivery(outBuffer_.data(), static_cast<int32_t>(outBuffer_.size()),
                                              current->name.c_str(), client.account.c_str(), fields.text);
  if (length < 0) return;
  // The copy keeps the message independent of the shared outBuffer_ while it goes out to one
  // member after another.
  const std::vector<uint8_t> message(outBuffer_.begin(), outBuffer_.begin() + length);
  for (serviceClient* member : current->members) send(*member, message.data(), length);
}

// A shape goes to the other members; the drawer has it on its board already.
void corvaneService::roomShape(serviceClient& client, const addShapeFields& fields) {
  room* current = currentRoom(client, fields.room);
  if (!current) return;
  // Mode and shape bytes are passed on as received, and the message does not say who drew them.
  const int32_t length = packVarerOrudShape(outBuffer_.data(), static_cast<int32_t>(outBuffer_.size()),
                                            current->name.c_str(), fields.mode, fields.shape, fields.length);
  if (length < 0) return;
  const std::vector<uint8_t> message(outBuffer_.begin(), outBuffer_.begin() + length);
  for (serviceClient* member : current->members)
    if (member != &client) send(*member, message.data(), length);
}

}  // namespace pendrel
