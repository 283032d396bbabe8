#pragma once
// A desktop of windows held in memory, for tests of the flows that bring applications
// forward: windows are added by hand, and activation requests take effect at once or, like
// a real window manager's, only when the test lets them.

#include <vector>

#include "platform/front_window.h"

namespace pendrel {

class memoryFrontWindow final : public frontWindowService {
 public:
  // Adds a window of process pid; the first one added is in front.
  void addWindow(int32_t pid, uint64_t window);
  // With delayed activation, bringToFront only notes the request until activatePending().
  void setDelayedActivation(bool delayed) { delayed_ = delayed; }
  void activatePending();
  // Another application comes forward by the local user's hand.
  void activate(uint64_t window);

  bool currentFront(frontProcess& front) override;
  bool bringToFront(const frontProcess& which) override;

 private:
  std::vector<frontProcess> windows_;
  uint64_t active_ = 0;
  uint64_t pending_ = 0;
  bool delayed_ = false;
};

}  // namespace pendrel
