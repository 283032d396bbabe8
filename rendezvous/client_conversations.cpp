// The service's instant messages: one conversation per friend, the typing notice both ways.

#include "rendezvous/rendezvous_client.h"

namespace pendrel {

namespace {
// Ticks between two typing notices sent, and before a shown notice is taken down.
constexpr uint32_t typingSendInterval = 181;
constexpr uint32_t typingShowTime = 239;
}  // namespace

// Looks for the peer's own slot first and takes a free one only when open is set, so a peer does
// not end up with two conversations. Returns the slot's index, or -1 when there is none to give:
// not found with open unset, or every slot in use.
int32_t rendezvousClient::conversationFor(const std::string& peer, bool open) {
  for (int32_t i = 0; i < conversationCount; ++i)
    if (conversations_[size_t(i)].inUse && conversations_[size_t(i)].peer == peer) return i;
  if (!open) return -1;
  for (int32_t i = 0; i < conversationCount; ++i) {
    conversation& free = conversations_[size_t(i)];
    if (free.inUse) continue;
    free = conversation{};
    free.inUse = true;
    free.peer = peer;
    // The first key typed sends its notice at once.
    free.lastTypingSent = services_.clock.tickCount() - 1800;
    view_->conversationOpened(i);
    return i;
  }
  return -1;
}

void rendezvousClient::instantMessageLine(const std::string& peer, const std::string& text, lineKind kind) {
  // Opens a conversation if the peer has none, so a first message from anyone brings up a window.
  const int32_t index = conversationFor(peer, true);
  if (index < 0) {
    services_.report.alertMessage("A message from \"" + peer +
                                  "\" could not be shown: every conversation window is in use.");
    return;
  }
  view_->conversationLine(index, kind == lineKind::mine ? loginName_ : peer, text, kind);
}

void rendezvousClient::typingArrived(const std::string& peer) {
  // A typing notice does not open a conversation; from a peer without one it is dropped.
  const int32_t index = conversationFor(peer, false);
  if (index < 0) return;
  conversation& talk = conversations_[size_t(index)];
  talk.lastTypingShown = services_.clock.tickCount();
  talk.typingShown = true;
  view_->conversationTyping(index, true);
}

void rendezvousClient::sendInstantMessage(int32_t index, const std::string& text) {
  if (index < 0 || index >= conversationCount || text.empty()) return;
  const conversation& talk = conversations_[size_t(index)];
  if (!talk.inUse) return;
  // Text beyond imTextLimit is cut off. No line is added to the view here: dispatch adds it, as
  // lineKind::mine, when the service's copy arrives.
  sendInstantMessageG(talk.peer, text.substr(0, size_t(imTextLimit)));
}

void rendezvousClient::typedInConversation(int32_t index) {
  if (index < 0 || index >= conversationCount) return;
  conversation& talk = conversations_[size_t(index)];
  const uint32_t now = services_.clock.tickCount();
  // The unsigned difference stays right when the tick counter wraps. After a notice at tick 1000,
  // a key at 1180 sends nothing and one at 1181 sends the next.
  if (!talk.inUse || now - talk.lastTypingSent < typingSendInterval) return;
  talk.lastTypingSent = now;
  sendUserIsTypingG(talk.peer);
}

void rendezvousClient::conversationClosed(int32_t index) {
  if (index < 0 || index >= conversationCount) return;
  conversations_[size_t(index)] = conversation{};
}

void rendezvousClient::conversationUpkeep() {
  const uint32_t now = services_.clock.tickCount();
  for (int32_t i = 0; i < conversationCount; ++i) {
    conversation& talk = conversations_[size_t(i)];
    // A notice shown at tick 1000 is still up at 1239 and comes down at 1240; another typing
    // message in between restarts the time.
    if (!talk.inUse || !talk.typingShown || now - talk.lastTypingShown <= typingShowTime) continue;
    talk.typingShown = false;
    talk.lastTypingShown = now;
    view_->conversationTyping(i, false);
  }
}

}  // namespace pendrel
