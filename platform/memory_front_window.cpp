/*
 * Keeps a list of windows and the id of the active one, which currentFront() looks up; with
 * delayed activation a request waits in pending_, where a later one replaces it.
 */
#include "platform/memory_front_window.h"

namespace pendrel {

void memoryFrontWindow::addWindow(int32_t pid, uint64_t window) {
  windows_.push_back({pid, window});
  if (active_ == 0) active_ = window;
}

void memoryFrontWindow::activatePending() {
  if (pending_ != 0) active_ = pending_;
  pending_ = 0;
}

void memoryFrontWindow::activate(uint64_t window) { active_ = window; }

bool memoryFrontWindow::currentFront(frontProcess& front) {
  for (const frontProcess& window : windows_) {
    if (window.window != active_) continue;
    front = window;
    return true;
  }
  return false;
}

bool memoryFrontWindow::bringToFront(const frontProcess& which) {
  uint64_t target = 0;
  // The loop runs to the end, so for which.window 0 the process's last added window wins.
  for (const frontProcess& window : windows_)
    if (window.window == which.window || (which.window == 0 && window.pid == which.pid)) target = window.window;
  if (target == 0) return false;
  if (delayed_) pending_ = target;
  else active_ = target;
  return true;
}

}  // namespace pendrel
