#pragma once
// The "Instant Message" window of a desktop session: the user's name, the conversation in
// red (one's own messages, shown when the peer's echo returns) and blue (the peer's), the
// typing status, the entry and "Send", which works only while a viewer is connected.

#include <cstdint>
#include <functional>
#include <string>

#include "channels/instant_messages.h"
#include "channels/new_message_notice.h"
#include "foundation/preferences.h"
#include "platform/ticks.h"
#include "shell/toolkit/toolkit.h"

namespace pendrel {

// How the window reaches the session.
struct instantMessageSenders {
  std::function<void(const std::string& text)> sendInstantMessage;  // channel 7 type 1
  std::function<void()> sendUserIsTyping;                           // channel 7 type 3
  // Called with the native window each time the window is shown (to mark it as ours).
  std::function<void(uint64_t window)> shown;
};

class instantMessageWindow final : public instantMessageView {
 public:
  // protectedTag marks the read-only conversation for the Edit menu.
  instantMessageWindow(appPreferences& prefs, const tickClock& clock, newMessageNotice& notice,
                       instantMessageSenders senders, int32_t protectedTag);

  // Builds the window hidden (start-up).
  void IMGui();
  // Shows it with the stored name, the focus in the entry (the "Instant Message" item).
  void IMScreen();
  void sendClicked();

  // instantMessageView, called by the session driver.
  void placeTextInConversation(const char* text, bool isEcho) override;
  void instantMessageStatus(const char* text) override;
  void updateIMWin(bool connected) override;

  ttt window() const { return window_; }
  ttt entry() const { return addingBox_; }
  ttt statusLine() const { return messageStatusLabel_; }
  ttt conversation() const { return conversationBox_; }

 private:
  void catchKeyIM(ttt field, int key);
  void eraseBackward(ttt field);
  std::string userName() const;
  void showWindow();

  appPreferences& prefs_;
  const tickClock& clock_;
  newMessageNotice& notice_;
  instantMessageSenders senders_;
  int32_t protectedTag_;
  typingNoticePacer typing_;
  uint32_t lastReceivedUserIsTyping_ = 0;
  bool statusShown_ = false;

  ttt window_ = nullptr;
  ttt userNameF_ = nullptr;
  ttt conversationBox_ = nullptr;
  ttt messageStatusLabel_ = nullptr;
  ttt addingBox_ = nullptr;
  ttt sendButton_ = nullptr;
};

}  // namespace pendrel
