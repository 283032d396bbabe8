#pragma once
// The direct instant messages of a desktop session, without window or transport: what the
// channel-7 handler records for the driver, the pacing of the typing notice, and the rules
// of the entry box. The window (instant_message_window.h) and the session driver use them.

#include <cstdint>
#include <functional>
#include <string>

#include "channels/text_messages.h"

namespace pendrel {

inline constexpr const char* friendIsTypingText = "Your friend is typing...";
inline constexpr const char* unnamedUserText = "Unamed User";
inline constexpr const char* userNamePreference = "uniqueUserName";

enum : int32_t {
  textQueueSlots = 5,
  entryCharacterLimit = 200,  // the entry takes a key only while it holds fewer
  typingNoticeInterval = 360, // C-clock units between two typing notices sent
  typingStatusLifetime = 479, // C-clock units the typing status stays up
};

// What the channel-7 handler queued for the next driver tick.
struct instantMessageQueue {
  int32_t showInstantMessageText = 0;  // texts waiting
  char instantMessageText[textQueueSlots][textSlotSize] = {};
  int32_t instantMessageCommand[textQueueSlots] = {};  // the type of each
  bool showInstantMessageStatus = false;
  int32_t droppedTexts = 0;  // arrived while the queue was full
};

// The channel-7 handler: queues what arrived and echoes a type 1 at once through echo (which
// sends type 2 with the text), even when the queue is full. Types other than 2 and 3 are
// shown as the peer's text; only type 1 is echoed.
void textCallBack(instantMessageQueue& queue, const uint8_t* data, int32_t length,
                  const std::function<void(const char* text)>& echo);

// The typing notice goes out at most once per typingNoticeInterval; the first key sends one
// at once (the last notice counts as long past).
class typingNoticePacer {
 public:
  explicit typingNoticePacer(uint32_t now) : lastUserIsTypingSent_(now - 3600) {}
  // True when a notice is due now; it is then counted as sent.
  bool noticeDue(uint32_t now);

 private:
  uint32_t lastUserIsTypingSent_;
};

// What a key typed into the entry box does.
enum class entryKeyAction {
  send,           // Return, Enter, line feed: send the entry
  eraseBackward,  // Backspace and Delete both delete the selection or the character before the caret
  moveCaret,      // left and right arrows
  insert,         // taken: the entry holds fewer than entryCharacterLimit characters
  refuse,         // the entry is full
};
entryKeyAction entryKeyFor(int key, int32_t entryCharacters);
// Whether the key sends a typing notice (when one is due) after it was handled.
bool entryKeyTypes(entryKeyAction action);

// The message the host sends: the name field's text (or "Unamed User" when empty), ": ",
// the entry; empty when the entry is empty (nothing is sent).
std::string instantMessageText(const std::string& userName, const std::string& entry);

// What the session driver shows on its tick; the instant-message window implements it.
class instantMessageView {
 public:
  virtual ~instantMessageView() = default;
  virtual void placeTextInConversation(const char* text, bool isEcho) = 0;
  virtual void instantMessageStatus(const char* text) = 0;
  // Every tick: connected says whether a viewer is connected.
  virtual void updateIMWin(bool connected) = 0;
};

}  // namespace pendrel
