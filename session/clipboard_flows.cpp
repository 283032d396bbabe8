// The copy and paste flows between the viewer's clipboard and the application in front.
// The host types the shortcut into that application, so the text lands where the local
// user would have pasted it; where the host itself must be in front for a step, it brings
// itself forward, waits for a tick on which it is, and puts the other application back.

#include <unistd.h>

#include <cstring>

#include "session/share_session.h"

namespace pendrel {

frontProcess shareSession::hostProcess() const {
  return {services_.ownProcess ? services_.ownProcess : static_cast<int32_t>(::getpid()), 0};
}

void shareSession::runClipboardFlows() {
  clipboardService* clipboard = services_.clipboard;
  frontWindowService* front = services_.front;
  if (!clipboard || !front) return;
  clipboard->serviceRequests();
  const bool hostInFront = front->isProcessInFront(hostProcess().pid);
  pasteFlow(*clipboard, *front, hostInFront);
  copyFlow(*clipboard, *front, hostInFront);
}

// Remembers the application in front, to be put back once the host's step is done.
void shareSession::bringHostForward(frontWindowService& front) {
  frontProcess previous;
  if (front.currentFront(previous)) {
    state_.previousActiveProcessID = previous.pid;
    state_.previousActiveWindow = previous.window;
  }
  front.bringToFront(hostProcess());
}

void shareSession::pasteFlow(clipboardService& clipboard, frontWindowService& front, bool hostInFront) {
  if (state_.generateCharDownLater && !hostInFront) {
    state_.generateCharDownLater = false;
    input_.postKeyEvent('v', true);
  }
  if (state_.pasteTextLater && hostInFront) {
    state_.pasteTextLater = false;
    clipboard.setText(state_.clipBoardText, std::strlen(state_.clipBoardText));
    front.bringToFront({state_.previousActiveProcessID, state_.previousActiveWindow});
    state_.generateCharDownLater = true;
  }
  if (state_.pasteTextNow) {
    state_.pasteTextNow = false;
    clipboard.setText(state_.clipBoardText, std::strlen(state_.clipBoardText));
    if (hostInFront) {
      input_.postKeyEvent('v', true);
    } else {
      bringHostForward(front);
      state_.pasteTextLater = true;
    }
  }
}

void shareSession::copyFlow(clipboardService& clipboard, frontWindowService& front, bool hostInFront) {
  if (state_.copyTextReading) readCopiedText(clipboard, front);
  if (state_.sendCopiedTextLater && hostInFront && !state_.copyTextReading) {
    state_.sendCopiedTextLater = false;
    state_.copyTextReading = clipboard.requestText();
    state_.restoreFrontAfterCopy = true;
    readCopiedText(clipboard, front);
  }
  if (state_.sendCopiedTextNow &&
      services_.clock.tickCount() - state_.generatedCopyClipboardTime > copyClipboardWait) {
    state_.sendCopiedTextNow = false;
    if (hostInFront) {
      state_.copyTextReading = clipboard.requestText();
      state_.restoreFrontAfterCopy = false;
      readCopiedText(clipboard, front);
    } else {
      bringHostForward(front);
      state_.sendCopiedTextLater = true;
    }
  }
  if (state_.copyTextNow) {
    state_.copyTextNow = false;
    input_.postKeyEvent('c', true);
    state_.generatedCopyClipboardTime = services_.clock.tickCount();
    state_.sendCopiedTextNow = true;
  }
}

// The clipboard answers on a later tick; the text goes to the viewer when it has come.
void shareSession::readCopiedText(clipboardService& clipboard, frontWindowService& front) {
  std::string text;
  const clipboardReply reply = clipboard.takeText(text);
  if (reply == clipboardReply::pending) return;
  state_.copyTextReading = false;
  // A clipboard that could not be read holds nothing the viewer can have.
  sendCopiedTextToViewer(reply == clipboardReply::ready ? text.c_str() : "");
  if (state_.restoreFrontAfterCopy) {
    state_.restoreFrontAfterCopy = false;
    front.bringToFront({state_.previousActiveProcessID, state_.previousActiveWindow});
  }
}

}  // namespace pendrel
