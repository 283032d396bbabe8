/*
 * Joins one board and one chat queue to the two channels of a link. Arriving shapes wait as raw
 * bytes in a flat block of slots until the tick replays them, while chat lines are read on arrival
 * and wait in the queue until takeTexts hands them over. echoed_ marks how far into that queue the
 * echoes have gone, so it has to be reset whenever the queue is emptied.
 */
#include "channels/varer_orud.h"

#include <cstring>

namespace pendrel {

// The board gets *this while this object is still being built; that works because the board's
// constructor only keeps the reference and sends nothing.
varerOrud::varerOrud(int32_t client, whiteboardChoices& choices, varerOrudLink& link)
    : link_(link), board_(client, choices, *this) {
  shapeArrayP_.allocate(size_t(incomingShapeSlots) * shapeMessageCapacity);
}

varerOrud::~varerOrud() = default;

void varerOrud::drawCallBack(const uint8_t* data, int32_t length) {
  // A message longer than a slot is refused here rather than cut: a cut shape would be
  // another shape than the one the peer drew.
  if (length < 0 || length > shapeMessageCapacity) {
    ++counts_.shapesRefused;
    return;
  }
  if (nextShapeAvailable_ >= incomingShapeSlots || shapeArrayP_.empty()) {
    ++counts_.shapesDropped;
    return;
  }
  // A message of length 0 copies nothing but still takes a slot, so the board's reader judges it
  // in its turn.
  if (length > 0) std::memcpy(shapeArrayP_.data() + size_t(nextShapeAvailable_) * shapeMessageCapacity, data, size_t(length));
  shapeLengths_[nextShapeAvailable_++] = length;
}

void varerOrud::textCTCallBack(const uint8_t* data, int32_t length) {
  chatMessage message;
  if (!readChatText(data, length, message) || !texts_.receive(message)) ++counts_.textsDropped;
}

void varerOrud::varerOrudPeriodic(int64_t nowMs) {
  for (int32_t slot = 0; slot < nextShapeAvailable_; ++slot) {
    const uint8_t* message = shapeArrayP_.data() + size_t(slot) * shapeMessageCapacity;
    if (board_.applyMessage(message, shapeLengths_[slot]) == shapeReadResult::ok) {
      ++counts_.shapesApplied;
    } else {
      ++counts_.shapesRefused;
    }
  }
  nextShapeAvailable_ = 0;
  sendEchoes();
  board_.blink(nowMs);
}

void varerOrud::sendEchoes() {
  for (; echoed_ < texts_.waiting(); ++echoed_) {
    if (!texts_.owesEcho(echoed_)) continue;
    uint8_t message[chatMessageCapacity];
    link_.sendTalkChalkText(message, packChatText(message, chatEchoType, texts_.text(echoed_)));
  }
}

std::vector<std::string> varerOrud::takeTexts() {
  // Echoes still owed go out first, because clearing the queue below would lose them.
  sendEchoes();
  std::vector<std::string> lines;
  for (int32_t index = 0; index < texts_.waiting(); ++index) lines.emplace_back(texts_.text(index));
  texts_.clear();
  echoed_ = 0;
  return lines;
}

bool varerOrud::sendTextHit(const std::string& line) {
  if (line.empty()) return false;
  uint8_t message[chatMessageCapacity];
  link_.sendTalkChalkText(message, packChatText(message, chatTextType, line));
  return true;
}

void varerOrud::varerOrudJustConnected() {
  board_.clear();
  // Shapes still buffered would otherwise be drawn on the new session's board at the next tick.
  nextShapeAvailable_ = 0;
  texts_.clear();
  echoed_ = 0;
}

void varerOrud::sendShape(const uint8_t* message, int32_t length, int32_t) { link_.sendTalkChalk(message, length); }

}  // namespace pendrel
