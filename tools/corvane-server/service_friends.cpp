// Friends and presence, instant messages and typing notices.

#include "tools/corvane-server/account_rules.h"
#include "tools/corvane-server/corvane_service.h"

namespace pendrel {

// The online flags are a snapshot taken while the list is built; later changes reach the client
// through announcePresence.
void corvaneService::sendFriendsList(serviceClient& client) {
  std::vector<friendEntry> friends;
  for (const std::string& name : store_.friendsOf(client.account)) friends.push_back({name, isOnline(name) ? 1 : 0});
  const int32_t length = packFriendsList(outBuffer_.data(), static_cast<int32_t>(outBuffer_.size()), friends,
                                         client.clientId, client.address.c_str());
  send(client, outBuffer_.data(), length);
}

// Everyone online who lists the account hears that it came or went.
void corvaneService::announcePresence(const std::string& account, bool online) {
  const int32_t length =
      packBuddyPresence(outBuffer_.data(), static_cast<int32_t>(outBuffer_.size()), account.c_str(), online);
  // A negative length would put the end of the copied range before its beginning.
  if (length < 0) return;
  // The message gets its own copy because outBuffer_ is shared by every message built, and this
  // one must stay intact for the whole round of listeners.
  const std::vector<uint8_t> message(outBuffer_.begin(), outBuffer_.begin() + length);
  // Owners who are offline are skipped; they get the current state with their friends list when
  // they log in.
  for (const std::string& owner : store_.ownersOf(account))
    if (serviceClient* listener = onlineClient(owner)) send(*listener, message.data(), length);
}

// A value of 0 removes the friend, any other value adds one. Either way the client hears back,
// with a text or with the friend's new state.
void corvaneService::addOrRemoveFriend(serviceClient& client, const nameAndByteFields& fields) {
  const std::string name = fields.name;
  if (!validAccountName(name)) return sendText(client, "There is no user named \"" + name + "\".");
  int32_t length = -1;
  if (fields.value == 0) {
    // Looked up only for the stored spelling in the reply. A name without an account is still
    // removed, and the reply then repeats the name as the client sent it.
    const std::optional<storedAccount> known = store_.findAccount(name);
    store_.removeFriend(client.account, name);
    length = packBuddyRemoved(outBuffer_.data(), static_cast<int32_t>(outBuffer_.size()),
                              known ? known->name.c_str() : name.c_str());
    return send(client, outBuffer_.data(), length);
  }
  const std::optional<storedAccount> known = store_.findAccount(name);
  if (!known) return sendText(client, "There is no user named \"" + name + "\".");
  // Compared by key, so a client logged in as "Anna" cannot add "anna" either.
  if (nameKey(known->name) == nameKey(client.account)) return sendText(client, "You can not add yourself as a friend.");
  switch (store_.addFriend(client.account, known->name, settings_.friendLimit)) {
    case storeResult::done:
    // Adding a friend twice is no error: the client is simply sent the presence again.
    case storeResult::exists: break;
    case storeResult::full:
      return sendText(client, "You can only have 100 friends in your friends list.  You will have to delete a friend first.");
    case storeResult::missing: return sendText(client, "There is no user named \"" + name + "\".");
    default: return sendText(client, "The friend could not be added.  Please try again later.");
  }
  // The friend's present state has to be sent here, since announcePresence speaks up only when an
  // account comes or goes.
  length = packBuddyPresence(outBuffer_.data(), static_cast<int32_t>(outBuffer_.size()), known->name.c_str(),
                             isOnline(known->name));
  send(client, outBuffer_.data(), length);
}

// Delivered as 4 to the recipient; the sender gets its own text back as 16, so what it
// shows is what was delivered.
void corvaneService::instantMessage(serviceClient& client, const nameAndTextFields& fields) {
  serviceClient* recipient = onlineClient(fields.name);
  if (!recipient) return sendText(client, "The user \"" + std::string(fields.name) + "\" is not online.  The message was not delivered.");
  ++counters_.instantMessages;
  int32_t length = packInstantMessageDelivery(outBuffer_.data(), static_cast<int32_t>(outBuffer_.size()),
                                              client.account.c_str(), fields.text);
  send(*recipient, outBuffer_.data(), length);
  // outBuffer_ can be reused at once because send has already copied the first message. The copy
  // names the recipient in the stored spelling, whatever case the sender typed.
  length = packInstantMessageCopy(outBuffer_.data(), static_cast<int32_t>(outBuffer_.size()),
                                  recipient->account.c_str(), fields.text);
  send(client, outBuffer_.data(), length);
}

void corvaneService::userIsTyping(serviceClient& client, const char* name) {
  serviceClient* friendClient = onlineClient(name);
  // Unlike an undelivered message, a typing notice for someone offline is dropped without telling
  // the sender.
  if (!friendClient) return;
  const int32_t length =
      packFriendIsTyping(outBuffer_.data(), static_cast<int32_t>(outBuffer_.size()), client.account.c_str());
  send(*friendClient, outBuffer_.data(), length);
}

}  // namespace pendrel
