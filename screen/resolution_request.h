#pragma once
// The viewer's request to change how the screen is rendered: a resolution (a sending depth of
// 8, 16 or 24, or 7 and below for a reduced palette at depth 8) and grey. The decision is a
// pure function; the session applies it (records the choice, sends the text, clears the copies
// and sends the reset tile) as the decision says.

#include <cstdint>

namespace pendrel {

inline constexpr const char* eightBitDisplayText =
    "This remote display is set to 8-bit color.  Therefor viewing it in Hi-Res or Full-Res doesn't "
    "make sense.  You are still viewing in Medium-Resolution.";
inline constexpr const char* sixteenBitDisplayText =
    "This remote display is set to 16-bit color.  Therefor viewing it in Full-Res doesn't make "
    "sense.  Your resolution will remain unchanged.";
// A resolution this host has no form for (neither 7 or below nor 8, 16 or 24).
inline constexpr const char* unsupportedResolutionText =
    "This remote display can not be viewed at the resolution you asked for.  Your resolution will "
    "remain unchanged.";

struct resolutionRequest {
  int32_t resolution;       // as received, a signed 16-bit value
  int32_t grey;             // as received, non-zero for grey
  int32_t sendResolution;   // the current sending depth
  int32_t displayBytesPerPixel;
};

struct resolutionDecision {
  bool record = false;          // viewerResolution and viewerWantsGrey take the new values
  int32_t viewerResolution = 0;
  bool viewerWantsGrey = false;
  bool changeDepth = false;     // sendResolution becomes newSendResolution, the copies (zoom
                                // surfaces included) are cleared and the reset tile is sent
  int32_t newSendResolution = 0;
  const char* userMessage = nullptr;  // sent to the viewer with the value 1; nothing else changes
};

resolutionDecision decideResolutionRequest(const resolutionRequest& request);

}  // namespace pendrel
