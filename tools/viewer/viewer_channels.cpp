// The viewer's sound and camera: the host's sound is unpacked and handed on, the host's
// camera frames are applied to the camera picture and acknowledged once shown, and this
// viewer's own sound and camera go to the host in the same forms the host sends.

#include <algorithm>

#include "channels/sound_samples.h"
#include "tools/viewer/viewer_session.h"

namespace pendrel {

namespace {

// The received sound kept for inspection: one minute.
constexpr size_t keptSoundBytes = 60 * 8000;

}  // namespace

void viewerSession::soundCallBack(const uint8_t* data, int32_t length) {
  unpackedSound sound;
  if (!readSoundMessage(data, length, soundSamples_.data(), sound)) {
    ++soundRefused_;
    return;
  }
  ++soundMessages_;
  lastSoundLevel_ = sound.level;
  if (receivedSound_.size() + static_cast<size_t>(sound.length) > keptSoundBytes)
    receivedSound_.erase(receivedSound_.begin(),
                         receivedSound_.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                      receivedSound_.size(), static_cast<size_t>(sound.length))));
  receivedSound_.insert(receivedSound_.end(), soundSamples_.begin(), soundSamples_.begin() + sound.length);
  if (events_.soundReceived) events_.soundReceived(soundSamples_.data(), sound.length, sound.level);
}

void viewerSession::cameraCallBack(const uint8_t* data, int32_t length) {
  if (cameraDecoder_->applyFrame(data, length)) {
    cameraDecoder_->toPicture(cameraPicture_.data());
    ++cameraFrames_;
  } else {
    ++cameraRefused_;
  }
  // Shown now; the acknowledgement goes out on the next poll, and frees the host's allowance.
  ++unacknowledgedCamera_;
}

void viewerSession::acknowledgeHeldCamera() {
  for (; unacknowledgedCamera_ > 0; --unacknowledgedCamera_) sendAck(cameraChannel);
}

void viewerSession::palmSection(const uint8_t* data, int32_t length, int32_t position) {
  byteReader reader(data + position, length - position);
  if (readPalmSection(reader, cameraPicture_.data(), sectionScratch_))
    ++palmSections_;
  else
    ++cameraRefused_;
}

int viewerSession::sendWillPlaySound(bool yes) {
  uint8_t message[8];
  return sendStart(message, packCharMessage(message, willPlaySoundType, yes ? 1 : 0));
}

int viewerSession::sendWillPlayVideo(bool yes) {
  uint8_t message[8];
  return sendStart(message, packCharMessage(message, willPlayVideoType, yes ? 1 : 0));
}

int viewerSession::sendCameraDepth(int32_t depth) {
  uint8_t message[8];
  return sendStart(message, packCharMessage(message, cameraDepthType, depth));
}

int viewerSession::sendSound(const uint8_t* samples, int32_t length, int32_t level) {
  if (!stream_ || !server_->canSendMessage(stream_, soundChannel)) return -1;
  const int32_t size = packSoundMessage(soundMessage_.data(), samples, length, level);
  if (size < 0) return -1;
  return sendRaw(soundChannel, soundMessage_.data(), size);
}

bool viewerSession::sendCameraFrame(const capturedFrame& frame) {
  if (!stream_ || phase_ != viewerPhase::ready || !hostWillPlayVideo_ || !cameraFrameUsable(frame)) return false;
  if (!server_->canSendMessage(stream_, cameraChannel)) return false;
  copyCapturedPicture(frame, ownCameraPicture_.data());
  cameraEncoder_->takePicture(ownCameraPicture_.data(), hostCameraDepth_);
  const int32_t size = cameraEncoder_->packFrame(cameraMessage_.data());
  if (sendRaw(cameraChannel, cameraMessage_.data(), size) < 0) return false;
  ++cameraFramesSent_;
  return true;
}

}  // namespace pendrel
