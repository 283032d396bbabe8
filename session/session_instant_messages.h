#pragma once
// The host's end of the direct instant messages on the desktop session: channel 7 goes to a
// queue (a message is echoed back at once), the driver shows the queued texts and the
// typing status in the instant-message window on every tick, and every session starts with
// an empty queue.

#include "channels/instant_messages.h"
#include "session/share_session.h"

namespace pendrel {

class sessionInstantMessages {
 public:
  // Attaches itself to the session; both live until the program ends. view may be null.
  sessionInstantMessages(shareSession& session, instantMessageView* view);
  ~sessionInstantMessages();
  sessionInstantMessages(const sessionInstantMessages&) = delete;
  sessionInstantMessages& operator=(const sessionInstantMessages&) = delete;

  void setView(instantMessageView* view) { view_ = view; }
  int sendInstantMessage(const char* text);
  int sendInstantMessageEcho(const char* text);
  int sendUserIsTyping();
  const instantMessageQueue& queue() const { return queue_; }

 private:
  void updateIMWin();

  shareSession& session_;
  instantMessageView* view_;
  instantMessageQueue queue_;
};

}  // namespace pendrel
