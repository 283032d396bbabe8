#pragma once
// The host's end of Varer-Orud on the desktop session: the whiteboard's shape and chat
// channels go to a varerOrud, its messages leave on the viewer's stream, the driver applies
// what arrived on every tick, and every session starts with an empty board.

#include <functional>

#include "channels/varer_orud.h"
#include "platform/ticks.h"
#include "session/share_session.h"

namespace pendrel {

// The host's shapes carry maker number 1.
inline constexpr int32_t hostShapeClient = 1;

class sessionVarerOrud final : private varerOrudLink {
 public:
  // Attaches itself to the session; both live until the program ends.
  sessionVarerOrud(shareSession& session, whiteboardChoices& choices, const tickClock& clock);
  // Detaches the channels; the session must not tick again afterwards.
  ~sessionVarerOrud() override;
  sessionVarerOrud(const sessionVarerOrud&) = delete;
  sessionVarerOrud& operator=(const sessionVarerOrud&) = delete;

  varerOrud& whiteboard() { return whiteboard_; }
  // Another way out for the host's shapes (a relayed viewer): true when it took the message.
  void setOtherOutlet(std::function<bool(int channel, const uint8_t* message, int32_t length)> outlet) {
    otherOutlet_ = std::move(outlet);
  }

 private:
  void sendTalkChalk(const uint8_t* message, int32_t length) override;
  void sendTalkChalkText(const uint8_t* message, int32_t length) override;

  shareSession& session_;
  const tickClock& clock_;
  varerOrud whiteboard_;
  std::function<bool(int channel, const uint8_t* message, int32_t length)> otherOutlet_;
};

}  // namespace pendrel
