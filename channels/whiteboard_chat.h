#pragma once
// The chat beside the session's whiteboard: its message (a type byte, then the text as a
// string; type 1 a line of the sender's, type 2 the echo of a line it received), the queue
// of received lines the driver shows, and the rules of the entry box.

#include <array>
#include <cstdint>
#include <string>

namespace pendrel {

enum : int32_t {
  chatTextType = 1,
  chatEchoType = 2,
  chatTextLimit = 200,                      // characters of a line, sent or kept
  chatSlotSize = chatTextLimit + 2,         // a queue slot: the line, room for a newline, the end
  chatQueueSlots = 5,                       // lines that wait between two driver ticks
  chatMessageCapacity = chatTextLimit + 2,  // type, line, terminator
};

// Type and line, the line cut to chatTextLimit bytes (never inside a character).
int32_t packChatText(uint8_t* out, int32_t type, const std::string& text);

struct chatMessage {
  int32_t type = 0;
  std::string text;
};
// False for an empty message or a line not terminated inside it; a longer line is cut.
bool readChatText(const uint8_t* data, int32_t length, chatMessage& message);

// Received lines waiting for the driver, with whether each is still owed an echo.
class chatQueue {
 public:
  // Queues the line while fewer than chatQueueSlots wait (then every type but the echo is
  // owed an echo); false when it was dropped.
  bool receive(const chatMessage& message);
  int32_t waiting() const { return count_; }
  const char* text(int32_t index) const { return slots_[size_t(index)].data(); }
  bool owesEcho(int32_t index) const { return echo_[size_t(index)]; }
  void clear() { count_ = 0; }

 private:
  std::array<std::array<char, chatSlotSize>, chatQueueSlots> slots_{};
  std::array<bool, chatQueueSlots> echo_{};
  int32_t count_ = 0;
};

// Key codes the entry box understands.
enum chatKey : int32_t {
  chatKeyEnter = 3,
  chatKeyBackspace = 8,
  chatKeyLineFeed = 10,
  chatKeyLeft = 8592,
  chatKeyRight = 8594,
  chatKeyKeypadEnter = 8996,
  chatKeyDelete = 8998,
};

// The entry box's text, caret and selection (byte offsets; the selection runs from mark to
// caret). Return and Enter send, Backspace and Delete both remove the selection or the
// character before the caret, the arrows move the caret, and any other key's text is
// inserted only while the entry holds fewer than chatTextLimit characters.
class chatEntry {
 public:
  enum class outcome { changed, unchanged, send };
  // key is one of chatKey, or any other code with the characters it types.
  outcome key(int32_t code, const std::string& typed = {});
  void select(int32_t mark, int32_t caret);
  // Takes over what the box shows (after a paste or a click that the box handled itself).
  void assign(const std::string& text, int32_t mark, int32_t caret);
  // The line to send (the first chatTextLimit characters); the entry is emptied.
  std::string take();

  const std::string& text() const { return text_; }
  int32_t caret() const { return caret_; }
  int32_t mark() const { return mark_; }

 private:
  void removeSelection();
  void removeBefore();

  std::string text_;
  int32_t caret_ = 0;
  int32_t mark_ = 0;
};

}  // namespace pendrel
