/*
 * Joins the whiteboard to the session by callbacks: arriving bytes are handed straight to it, and
 * what it sends comes back through the link interface. Whether a session has started is left to
 * sendOnChannel, which refuses before then.
 */
#include "session/session_whiteboard.h"

namespace pendrel {

sessionVarerOrud::sessionVarerOrud(shareSession& session, whiteboardChoices& choices, const tickClock& clock)
    : session_(session), clock_(clock), whiteboard_(hostShapeClient, choices, *this) {
  session_.setChannelReceiver(drawChannel,
                              [this](const uint8_t* data, int32_t length) { whiteboard_.drawCallBack(data, length); });
  session_.setChannelReceiver(textCTChannel,
                              [this](const uint8_t* data, int32_t length) { whiteboard_.textCTCallBack(data, length); });
  session_.addCollaborationUpkeep([this] { whiteboard_.varerOrudPeriodic(tickMilliseconds(clock_.tickCount())); });
  session_.addSessionStartAction([this] { whiteboard_.varerOrudJustConnected(); });
}

sessionVarerOrud::~sessionVarerOrud() {
  session_.setChannelReceiver(drawChannel, nullptr);
  session_.setChannelReceiver(textCTChannel, nullptr);
}

// An outlet that returns true replaces the viewer's stream for that message; with none set, or on
// false, the shape goes to the viewer.
void sessionVarerOrud::sendTalkChalk(const uint8_t* message, int32_t length) {
  if (otherOutlet_ && otherOutlet_(drawChannel, message, length)) return;
  session_.sendOnChannel(drawChannel, message, length);
}

// Chat text does not consult the other outlet.
void sessionVarerOrud::sendTalkChalkText(const uint8_t* message, int32_t length) {
  session_.sendOnChannel(textCTChannel, message, length);
}

}  // namespace pendrel
