#pragma once
// Varer-Orud, the whiteboard and chat of a desktop session, on either end: the board, the
// incoming buffer the shape channel's handler fills, and the chat queue. Handlers only copy
// what arrived; varerOrudPeriodic, on the driver's tick, applies the buffered shapes in
// arrival order and sends the echoes the chat owes. Messages leave through a varerOrudLink,
// so the same object serves the host's session and the viewer library.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "channels/whiteboard_board.h"
#include "channels/whiteboard_chat.h"
#include "platform/zero_filled_block.h"

namespace pendrel {

class varerOrudLink {
 public:
  virtual ~varerOrudLink() = default;
  // A shape message on the shape channel, a chat message on the chat channel.
  virtual void sendTalkChalk(const uint8_t* message, int32_t length) = 0;
  virtual void sendTalkChalkText(const uint8_t* message, int32_t length) = 0;
};

enum : int32_t { incomingShapeSlots = 100 };

// What was refused or dropped, for statistics and tests.
struct varerOrudCounts {
  int32_t shapesApplied = 0;
  int32_t shapesRefused = 0;   // did not read as a shape message
  int32_t shapesDropped = 0;   // the buffer was full
  int32_t textsDropped = 0;    // the queue was full, or the message did not read
};

class varerOrud final : private shapeOutlet {
 public:
  // client: the maker number of this end's shapes (the host's is 1, a viewer's 0).
  varerOrud(int32_t client, whiteboardChoices& choices, varerOrudLink& link);
  ~varerOrud() override;

  whiteboardBoard& board() { return board_; }
  const whiteboardBoard& board() const { return board_; }

  // ---- handlers (record only; the data is valid during the call)
  void drawCallBack(const uint8_t* data, int32_t length);
  void textCTCallBack(const uint8_t* data, int32_t length);

  // ---- the driver's tick
  void varerOrudPeriodic(int64_t nowMs);
  // The received lines waiting to be shown, oldest first; each is handed over once.
  std::vector<std::string> takeTexts();
  // Sends a line of the local user's (cut to 200 characters) as type 1; an empty line is not
  // sent. It is shown when the peer's echo comes back.
  bool sendTextHit(const std::string& line);
  // A session begins: both boards start empty, nothing waits.
  void varerOrudJustConnected();

  const varerOrudCounts& counts() const { return counts_; }

 private:
  void sendShape(const uint8_t* message, int32_t length, int32_t tool) override;
  void sendEchoes();

  varerOrudLink& link_;
  whiteboardBoard board_;
  // incomingShapeSlots slots of shapeMessageCapacity bytes, sized once; its pages come from the
  // system only when shapes arrive. Empty when the system refused it: shapes are then dropped.
  zeroFilledBlock shapeArrayP_;
  int32_t shapeLengths_[incomingShapeSlots] = {};
  int32_t nextShapeAvailable_ = 0;
  chatQueue texts_;
  int32_t echoed_ = 0;  // queued lines whose echo went out
  varerOrudCounts counts_;
};

}  // namespace pendrel
