/*
 * Ties a fileTransfer to the session in both directions: channel data and driver ticks go in
 * through registered callbacks, and its replies come back through the overrides, which forward
 * them to the session.
 */
#include "session/session_files.h"

#include "screen/screen_engine.h"

namespace pendrel {

sessionFiles::sessionFiles(shareSession& session, reporter& report) : session_(session), files_(report) {
  session_.setChannelReceiver(fileChannel,
                              [this](const uint8_t* data, int32_t length) { files_.fileCallBack(data, length, *this); });
  // The callbacks hold `this`, so the object must outlive their use. Ticks before a session has
  // started do no file work.
  session_.addCollaborationUpkeep([this] {
    if (session_.sessionStarted()) files_.fileManagerTick(*this);
  });
  session_.addSessionEndAction([this] { files_.endSession(); });
}

sessionFiles::~sessionFiles() { session_.setChannelReceiver(fileChannel, nullptr); }

bool sessionFiles::canSendFileMessage() { return session_.canSendOnChannel(fileChannel); }

int sessionFiles::sendFileMessage(const uint8_t* data, int32_t length) {
  return session_.sendOnChannel(fileChannel, data, length);
}

void sessionFiles::acknowledgeFileMessage() { session_.sendAck(fileChannel); }

void sessionFiles::tellViewer(const std::string& text) {
  session_.sendUserMessage(session_.state().commStream, text.c_str(), 0);
}

bool sessionFiles::handheldViewer() { return session_.state().connectedMachineType == machinePalm; }

}  // namespace pendrel
