// The sound and the camera beside the session: their channel handlers, the driver steps that
// serve them and what they may ask of the session (channelLink).

#include "channels/session_camera.h"
#include "channels/session_sound.h"
#include "session/share_session.h"

namespace pendrel {

// Channels 6 and 11 reach the sound and the camera from a proven viewer only; they read what
// arrives within its length and drop a message that does not read.
void shareSession::attachSound(sessionSound* sound) {
  if (sound_) sound_->attach(nullptr);
  sound_ = sound;
  if (sound_) sound_->attach(this);
  setChannelReceiver(soundChannel, [this](const uint8_t* data, int32_t length) {
    if (sound_) sound_->soundCallBack(data, length);
  });
  taskHooks_.maintainSoundInput = [this] {
    if (sound_) sound_->soundMaintainIn();
  };
}

void shareSession::attachCamera(sessionCamera* camera) {
  if (camera_) camera_->attach(nullptr);
  camera_ = camera;
  if (camera_) camera_->attach(this);
  setChannelReceiver(cameraChannel, [this](const uint8_t* data, int32_t length) {
    if (camera_) camera_->cameraCallBack(data, length);
  });
}

bool shareSession::viewerConnected() const { return aServer_ && sessionStarted(); }

bool shareSession::canSendOnChannel(int channel) const {
  return viewerConnected() && aServer_->canSendMessage(state_.commStream, channel);
}

void shareSession::sendPalmCamera() {
  if (camera_) camera_->captureAndSendImagePalm();
}

// While a viewer is connected the timer task takes over the recorded sound.
void shareSession::maintainSoundWithoutViewer() {
  if (sound_ && !areWeConnected()) sound_->soundMaintainIn();
}

void shareSession::maintainCamera() {
  if (camera_) camera_->maintainCameraIn();
}

void shareSession::showCameraFrames() {
  if (camera_) camera_->showReceivedFrame();
}

}  // namespace pendrel
