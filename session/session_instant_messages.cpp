/*
 * Carries instant messages between the text channel and an optional window. Received data is only
 * queued by the channel callback, while the echo goes out at once; the driver's later tick moves
 * the queue into the window. The queue is thus the one state shared by receiving, showing and
 * session end.
 */
#include "session/session_instant_messages.h"

namespace pendrel {

sessionInstantMessages::sessionInstantMessages(shareSession& session, instantMessageView* view)
    : session_(session), view_(view) {
  session_.setChannelReceiver(textChannel, [this](const uint8_t* data, int32_t length) {
    textCallBack(queue_, data, length, [this](const char* text) { sendInstantMessageEcho(text); });
  });
  // Not tied to a started session, so the window also learns that the connection is gone.
  session_.addCollaborationUpkeep([this] { updateIMWin(); });
  session_.addSessionEndAction([this] { queue_ = instantMessageQueue{}; });
}

sessionInstantMessages::~sessionInstantMessages() { session_.setChannelReceiver(textChannel, nullptr); }

int sessionInstantMessages::sendInstantMessage(const char* text) {
  uint8_t message[textMessageCapacity];
  // Packing runs while the arguments are evaluated, so the buffer is filled before sending starts.
  return session_.sendOnChannel(textChannel, message, packInstantMessage(message, instantMessageType, text));
}

int sessionInstantMessages::sendInstantMessageEcho(const char* text) {
  uint8_t message[textMessageCapacity];
  return session_.sendOnChannel(textChannel, message, packInstantMessage(message, instantMessageEchoType, text));
}

int sessionInstantMessages::sendUserIsTyping() {
  uint8_t message[4];
  return session_.sendOnChannel(textChannel, message, packUserIsTyping(message));
}

// The window follows the connection, then shows what arrived since the last tick.
void sessionInstantMessages::updateIMWin() {
  if (view_) view_->updateIMWin(session_.areWeConnected());
  for (int32_t index = 0; index < queue_.showInstantMessageText; ++index)
    if (view_)
      view_->placeTextInConversation(queue_.instantMessageText[index],
                                     queue_.instantMessageCommand[index] == instantMessageEchoType);
  // Cleared without a view too: texts that arrive while there is no window are dropped, not shown
  // later.
  queue_.showInstantMessageText = 0;
  if (queue_.showInstantMessageStatus && view_) view_->instantMessageStatus(friendIsTypingText);
  queue_.showInstantMessageStatus = false;
}

}  // namespace pendrel
