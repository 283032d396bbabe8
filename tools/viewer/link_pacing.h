#pragma once
// The allowance a viewer asks for to fill its link. On a fast link it asks for no limit on
// tiles in flight (0): the host sends a pass's tiles as fast as the link takes them. When
// the link cannot keep up, tiles queue in it, and the acknowledgements of what the viewer
// sends (its own acknowledgements of tiles, input) queue behind them and come back late;
// the viewer then asks for the slow-link setting (2 in flight, paced by its acknowledgements),
// and for no limit again once they come back in time.
//
// Late is measured against the shortest round trip seen on the link (its distance), so a
// long but fast link is not taken for a slow one. A switch needs the round trips to stay on
// the other side for a while, so a single burst does not make the setting flap.

#include <cstdint>

namespace pendrel {

class linkPacing {
 public:
  // Queueing above this (round trip minus the shortest one) counts as late...
  static constexpr uint32_t lateMicroseconds = 100000;
  // ...and below this as in time again.
  static constexpr uint32_t inTimeMicroseconds = 25000;
  // How long, in ticks of 1/60 s, round trips must stay late before the slow-link setting,
  // and in time before no limit again.
  static constexpr uint32_t lateTicks = 60;
  static constexpr uint32_t inTimeTicks = 180;

  enum class change { none, toSlowLink, toNoLimit };

  // One round trip measured at tick `now`; says which setting to ask for now, if any.
  change note(uint32_t roundTripMicroseconds, uint32_t now);
  bool slowLink() const { return slowLink_; }
  // Back to a fresh link: no limit, nothing measured.
  void reset() { *this = linkPacing(); }

 private:
  bool slowLink_ = false;
  bool measured_ = false;
  uint32_t shortest_ = 0;
  // Since when the round trips have been on the other side of the current setting.
  bool crossing_ = false;
  uint32_t crossingSince_ = 0;
};

}  // namespace pendrel
