#pragma once
// Which application is in front, and bringing one there: the clipboard flows type their
// shortcut into the front application, and bring this program forward and back again.

#include <cstdint>

namespace pendrel {

// An application in front: its process and the window that made it the front one (0 when
// unknown; bringToFront then picks a window of the process).
struct frontProcess {
  int32_t pid = -1;
  uint64_t window = 0;
};

class frontWindowService {
 public:
  virtual ~frontWindowService() = default;

  // The active window and the process that owns it. False when no window is active or its
  // process is not known.
  virtual bool currentFront(frontProcess& front) = 0;
  // Asks for which.window (or, when 0, a window of which.pid) to become the active window.
  // The change happens when the window manager gets to it; false when there is no window
  // to ask for.
  virtual bool bringToFront(const frontProcess& which) = 0;

  // True when the front window belongs to the process pid.
  bool isProcessInFront(int32_t pid) {
    frontProcess front;
    return currentFront(front) && front.pid == pid;
  }
};

}  // namespace pendrel
