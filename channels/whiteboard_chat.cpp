/*
 * Packs and reads chat messages, queues the received lines and edits the line being typed. A
 * message that was read goes into the queue, which notes whether the sender is owed an echo; the
 * owner walks the queue by index and then clears it. The entry is a plain text with a mark and a
 * caret, both byte offsets, that an input box loads with assign, changes with key and reads back.
 */
#include "channels/whiteboard_chat.h"

#include <algorithm>
#include <cstring>

#include "channels/text_limit.h"
#include "foundation/byte_reader.h"
#include "foundation/packing.h"

namespace pendrel {

int32_t packChatText(uint8_t* out, int32_t type, const std::string& text) {
  int32_t offset = 0;
  stuffChar(out, &offset, type);
  stuffString(out, &offset, limitedText(text, size_t(chatTextLimit)).c_str());
  return offset;
}

bool readChatText(const uint8_t* data, int32_t length, chatMessage& message) {
  byteReader reader(data, length);
  message.type = reader.readChar();
  const char* text = reader.readStringInPlace();
  // The reader's state is tested before strlen touches the text, so a message that did not read
  // leaves the text of message unchanged.
  if (!reader.ok()) return false;
  message.text.assign(text, limitedTextLength(text, std::strlen(text), size_t(chatTextLimit)));
  return true;
}

bool chatQueue::receive(const chatMessage& message) {
  if (count_ >= chatQueueSlots) return false;
  auto& slot = slots_[size_t(count_)];
  const size_t length = std::min(message.text.size(), size_t(chatTextLimit));
  std::memcpy(slot.data(), message.text.data(), length);
  slot[length] = 0;
  // An echo is not echoed again, or two ends would answer each other without end.
  echo_[size_t(count_)] = message.type != chatEchoType;
  ++count_;
  return true;
}

chatEntry::outcome chatEntry::key(int32_t code, const std::string& typed) {
  switch (code) {
    case chatKeyEnter:
    case chatKeyLineFeed:
    case chatKeyKeypadEnter: return outcome::send;
    case chatKeyBackspace:
    case chatKeyDelete:
      if (mark_ != caret_) {
        removeSelection();
      } else if (caret_ > 0) {
        removeBefore();
      } else {
        return outcome::unchanged;
      }
      return outcome::changed;
    case chatKeyLeft:
    case chatKeyRight: {
      int32_t to = caret_;
      if (code == chatKeyLeft) {
        // Steps back one byte, then on over UTF-8 continuation bytes (10xxxxxx). In "aé", bytes 61
        // C3 A9, the caret goes from 3 past A9 to 1, and the right arrow goes from 1 back to 3.
        while (to > 0 && (static_cast<unsigned char>(text_[size_t(--to)]) & 0xC0) == 0x80) {}
      } else if (to < int32_t(text_.size())) {
        while (++to < int32_t(text_.size()) && (static_cast<unsigned char>(text_[size_t(to)]) & 0xC0) == 0x80) {}
      }
      caret_ = mark_ = to;
      return outcome::changed;
    }
    default: break;
  }
  if (typed.empty() || text_.size() >= size_t(chatTextLimit)) return outcome::unchanged;
  removeSelection();
  text_.insert(size_t(caret_), typed);
  // One key can type several bytes, so the caret moves on by the byte count.
  caret_ = mark_ = caret_ + int32_t(typed.size());
  return outcome::changed;
}

void chatEntry::select(int32_t mark, int32_t caret) {
  const int32_t size = int32_t(text_.size());
  mark_ = std::clamp(mark, 0, size);
  caret_ = std::clamp(caret, 0, size);
}

void chatEntry::assign(const std::string& text, int32_t mark, int32_t caret) {
  text_ = text;
  // Comes after the text is stored, because select clamps both offsets to the new length.
  select(mark, caret);
}

std::string chatEntry::take() {
  std::string line = limitedText(text_, size_t(chatTextLimit));
  text_.clear();
  caret_ = mark_ = 0;
  return line;
}

void chatEntry::removeSelection() {
  // The mark may lie on either side of the caret. When they are equal nothing is erased, so key
  // can call this before every insertion.
  const int32_t from = std::min(mark_, caret_);
  const int32_t to = std::max(mark_, caret_);
  text_.erase(size_t(from), size_t(to - from));
  caret_ = mark_ = from;
}

void chatEntry::removeBefore() {
  // Needs a caret above 0, which key checks before calling.
  int32_t from = caret_ - 1;
  while (from > 0 && (static_cast<unsigned char>(text_[size_t(from)]) & 0xC0) == 0x80) --from;
  text_.erase(size_t(from), size_t(caret_ - from));
  caret_ = mark_ = from;
}

}  // namespace pendrel
