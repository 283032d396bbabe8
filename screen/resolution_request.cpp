#include "screen/resolution_request.h"

namespace pendrel {

namespace {
void recordChoice(const resolutionRequest& request, resolutionDecision* decision) {
  decision->record = true;
  decision->viewerResolution = request.resolution;
  decision->viewerWantsGrey = request.grey != 0;
}
}  // namespace

resolutionDecision decideResolutionRequest(const resolutionRequest& request) {
  resolutionDecision decision;
  const int32_t res = request.resolution;
  const bool supported = res <= 7 || res == 8 || res == 16 || res == 24;
  if (!supported) {
    decision.userMessage = unsupportedResolutionText;
    return decision;
  }
  if ((res <= 7 && request.sendResolution == 8) || res == request.sendResolution) {
    recordChoice(request, &decision);
    return decision;
  }
  if ((res == 16 || res == 24) && request.displayBytesPerPixel == 1) {
    decision.userMessage = eightBitDisplayText;
    return decision;
  }
  if (res == 24 && request.displayBytesPerPixel == 2) {
    decision.userMessage = sixteenBitDisplayText;
    return decision;
  }
  recordChoice(request, &decision);
  decision.changeDepth = true;
  decision.newSendResolution = res < 8 ? 8 : res;
  return decision;
}

}  // namespace pendrel
