/*
 * Turns round-trip samples into switches between no limit and the slow-link setting, with the
 * smallest sample as baseline and only after a crossing has lasted.
 */
#include "tools/viewer/link_pacing.h"

#include <algorithm>

namespace pendrel {

linkPacing::change linkPacing::note(uint32_t roundTrip, uint32_t now) {
  shortest_ = measured_ ? std::min(shortest_, roundTrip) : roundTrip;
  measured_ = true;
  const uint32_t queued = roundTrip - shortest_;
  const bool againstSetting = slowLink_ ? queued < inTimeMicroseconds : queued > lateMicroseconds;
  if (!againstSetting) {
    crossing_ = false;
    return change::none;
  }
  if (!crossing_) {
    crossing_ = true;
    crossingSince_ = now;
  }
  // Unsigned subtraction stays right when the tick counter wraps.
  if (now - crossingSince_ < (slowLink_ ? inTimeTicks : lateTicks)) return change::none;
  crossing_ = false;
  slowLink_ = !slowLink_;
  return slowLink_ ? change::toSlowLink : change::toNoLimit;
}

}  // namespace pendrel
