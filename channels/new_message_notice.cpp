/*
 * Asks for attention on behalf of one window at a time and withdraws the request once the program
 * is in front.
 */
#include "channels/new_message_notice.h"

#include <unistd.h>

#include <string>

namespace pendrel {

newMessageNotice::newMessageNotice(attentionService* attention, frontWindowService* front, int32_t ownProcess,
                                   reporter& report)
    : attention_(attention), front_(front), ownProcess_(ownProcess ? ownProcess : getpid()), report_(report) {}

bool newMessageNotice::areWeFrontProcess() { return !front_ || front_->isProcessInFront(ownProcess_); }

void newMessageNotice::notifyUserNewIM(uint64_t window) {
  // A notice can become active only past this check, so stopNotifyUserNewIM may use attention_
  // without testing it for null.
  if (notifyIsActive_ || !attention_ || areWeFrontProcess()) return;
  if (!attention_->requestAttention(window, true)) {
    reportError("Notification error: ");
    return;
  }
  markedWindow_ = window;
  notifyIsActive_ = true;
}

void newMessageNotice::stopNotifyUserNewIM() {
  if (!notifyIsActive_) return;
  if (!attention_->requestAttention(markedWindow_, false)) reportError("Notification removal error: ");
  // Cleared even when the removal failed, or updateNotifyNewIM would try again and alert on each
  // tick in front.
  notifyIsActive_ = false;
  markedWindow_ = 0;
}

void newMessageNotice::updateNotifyNewIM() {
  if (notifyIsActive_ && areWeFrontProcess()) stopNotifyUserNewIM();
}

void newMessageNotice::reportError(const char* what) {
  report_.alertMessage(what + std::to_string(attention_->lastError()));
}

}  // namespace pendrel
