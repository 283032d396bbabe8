/*
 * Sorts arriving channel-7 messages into the queue and decides what keys and entry text lead to.
 * Nothing here touches a window or the transport; results go back through the queue, the echo
 * function or the return value.
 */
#include "channels/instant_messages.h"

#include <cstring>
#include <string>


namespace pendrel {

void textCallBack(instantMessageQueue& queue, const uint8_t* data, int32_t length,
                  const std::function<void(const char* text)>& echo) {
  receivedText message;
  if (!readTextMessage(data, length, message)) return;
  // Several typing notices between two ticks merge into this one flag.
  if (message.type == userIsTypingType) {
    queue.showInstantMessageStatus = true;
    return;
  }
  if (message.type == instantMessageType && echo) echo(message.echo);
  if (queue.showInstantMessageText >= textQueueSlots) {
    ++queue.droppedTexts;
    return;
  }
  // The count is also the next free slot, so texts keep their order of arrival.
  const int32_t slot = queue.showInstantMessageText++;
  std::memcpy(queue.instantMessageText[slot], message.text, sizeof message.text);
  queue.instantMessageCommand[slot] = message.type;
}

bool typingNoticePacer::noticeDue(uint32_t now) {
  // Unsigned arithmetic keeps this right across a counter wrap; a difference of exactly 360 is
  // still too early.
  if (now - lastUserIsTypingSent_ <= static_cast<uint32_t>(typingNoticeInterval)) return false;
  lastUserIsTypingSent_ = now;
  return true;
}

entryKeyAction entryKeyFor(int key, int32_t entryCharacters) {
  switch (key) {
    case 3:   // Enter
    case 10:  // line feed
    case 13:  // Return
      return entryKeyAction::send;
    case 8:    // Backspace
    case 127:  // Delete
      return entryKeyAction::eraseBackward;
    case 28:  // left
    case 29:  // right
      return entryKeyAction::moveCaret;
    default:
      // With 199 characters a key is taken, with 200 it is refused.
      return entryCharacters < entryCharacterLimit ? entryKeyAction::insert : entryKeyAction::refuse;
  }
}

bool entryKeyTypes(entryKeyAction action) {
  return action == entryKeyAction::insert || action == entryKeyAction::eraseBackward;
}

std::string instantMessageText(const std::string& userName, const std::string& entry) {
  if (entry.empty()) return {};
  return (userName.empty() ? std::string(unnamedUserText) : userName) + ": " + entry;
}

}  // namespace pendrel
