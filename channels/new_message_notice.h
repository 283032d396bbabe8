#pragma once
// The new-message notice: when a message arrives while another application is in front, the
// window it arrived in asks for the user's attention until this program's window is the
// active one again. The session's instant messages and the service's conversations share it.

#include <cstdint>

#include "foundation/reporting.h"
#include "platform/attention.h"
#include "platform/front_window.h"

namespace pendrel {

class newMessageNotice {
 public:
  // front may be null (the program then counts as in front and no notice is made);
  // ownProcess 0 means the running process.
  newMessageNotice(attentionService* attention, frontWindowService* front, int32_t ownProcess, reporter& report);

  // A message arrived in window: mark it unless a notice is up or the program is in front.
  void notifyUserNewIM(uint64_t window);
  void stopNotifyUserNewIM();
  // Every tick: ends the notice once the program is in front.
  void updateNotifyNewIM();
  bool areWeFrontProcess();
  bool notifyIsActive() const { return notifyIsActive_; }

 private:
  void reportError(const char* what);

  attentionService* attention_;
  frontWindowService* front_;
  int32_t ownProcess_;
  reporter& report_;
  bool notifyIsActive_ = false;
  uint64_t markedWindow_ = 0;
};

}  // namespace pendrel
