/*
 * Moves sound and camera pictures between this computer's devices and the viewer session.
 * varrowMedia is itself the link handed to sound_, whose outgoing data passes through
 * sendOnChannel to the session, while soundReceived brings the host's sound to the speakers. The
 * switches belong to the user and outlast a session: attach changes the session, and announce
 * tells its host what is switched on. Regular calls of tick keep the microphone, the outgoing
 * camera and the camera window moving.
 */
#include "tools/varrow/varrow_media.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <vector>

namespace pendrel {

// The host's camera picture, 320 x 230.
class cameraPictureWindow final : public Fl_Double_Window {
 public:
  cameraPictureWindow() : Fl_Double_Window(cameraWidthGui, cameraHeightGui, "Host camera") {
    // An FLTK window collects widgets created after it until end(); without this, later ones would
    // become its children.
    end();
    rgb_.resize(static_cast<size_t>(cameraPixels) * 3);
  }
  void showPicture(const std::vector<uint32_t>& picture) {
    // Both limits are needed: a longer picture must not run past rgb_, and a shorter one leaves
    // the remaining pixels as they were.
    for (size_t index = 0; index < picture.size() && index < static_cast<size_t>(cameraPixels); ++index) {
      // Each pixel holds red, green and blue from bit 16 down: 0x00FF8000 is stored as 255, 128,
      // 0.
      rgb_[index * 3] = static_cast<uint8_t>(picture[index] >> 16);
      rgb_[index * 3 + 1] = static_cast<uint8_t>(picture[index] >> 8);
      rgb_[index * 3 + 2] = static_cast<uint8_t>(picture[index]);
    }
    redraw();
  }
  void draw() override { fl_draw_image(rgb_.data(), 0, 0, cameraWidthGui, cameraHeightGui, 3, 0); }

 private:
  std::vector<uint8_t> rgb_;
};

// sound_ is given microphone_ and speakers_, so those two must stay declared before it in the
// class.
varrowMedia::varrowMedia(const tickClock& clock) : sound_(microphone_, speakers_, clock) { sound_.attach(this); }

varrowMedia::~varrowMedia() {
  sound_.closeSoundIn();
  sound_.closeSoundOut();
  if (camera_) camera_->close();
}

// The session is not owned, so a new one or null must be attached before the old one is destroyed.
// The -1 differs from any count of zero or more, which makes the next tick show the new session's
// picture.
void varrowMedia::attach(viewerSession* session) {
  session_ = session;
  shownFrames_ = shownSections_ = -1;
}

bool varrowMedia::viewerConnected() const { return session_ && session_->phase() == viewerPhase::ready; }

bool varrowMedia::canSendOnChannel(int channel) const {
  return viewerConnected() && session_->stream() && session_->server().canSendMessage(session_->stream(), channel);
}

int varrowMedia::sendOnChannel(int channel, const uint8_t* data, int32_t length) {
  return viewerConnected() ? session_->sendRaw(channel, data, length) : -1;
}

std::string varrowMedia::setPlayHostSound(bool on) {
  // Cleared first so that a failed opening leaves playback off, and the host is told only once the
  // output is open.
  playHostSound_ = false;
  if (!on) {
    sound_.closeSoundOut();
  } else if (sound_.initSoundOut() < 0) {
    return sound_.soundErrorString();
  }
  playHostSound_ = on;
  sound_.playSoundFromRemote = on;
  if (viewerConnected()) session_->sendWillPlaySound(on);
  return "";
}

std::string varrowMedia::setSendMicrophone(bool on) {
  if (!on) {
    sound_.closeSoundIn();
    sound_.sendSoundToRemote = false;
    return "";
  }
  if (sound_.initSoundIn() < 0 || !sound_.turnOnRecording()) {
    // The reason is fetched before closing, so that closing the input cannot replace it.
    const std::string reason = sound_.soundErrorString();
    sound_.closeSoundIn();
    return reason;
  }
  // Sent only while the host says it plays what it receives.
  sound_.sendSoundToRemote = true;
  return "";
}

void varrowMedia::setShowHostCamera(bool on) {
  showHostCamera_ = on;
  if (viewerConnected()) session_->sendWillPlayVideo(on);
  if (!on) {
    // The window is only hidden, and is shown again the next time the camera is switched on.
    if (window_) window_->hide();
    return;
  }
  if (!window_) window_ = std::make_unique<cameraPictureWindow>();
  window_->show();
  if (session_) window_->showPicture(session_->cameraPicture());
}

std::string varrowMedia::setSendCamera(bool on) {
  if (!on) {
    if (camera_) camera_->close();
    camera_.reset();
    return "";
  }
  auto camera = std::make_unique<v4l2Camera>("/dev/video0");
  std::string error;
  if (!camera->open(error)) return "The camera could not be opened: " + error;
  // Kept only after it has opened, so that tick never asks an unopened camera for a frame.
  camera_ = std::move(camera);
  return "";
}

void varrowMedia::announce() {
  if (!viewerConnected()) return;
  session_->sendWillPlaySound(playHostSound_);
  session_->sendWillPlayVideo(showHostCamera_);
}

void varrowMedia::soundReceived(const uint8_t* samples, int32_t length, int32_t level) {
  sound_.speakerLevel = level;
  if (playHostSound_) sound_.playSoundOut(samples, length);
}

void varrowMedia::tick() {
  // Runs even without a session, so recorded sound is attended to as long as the microphone is on.
  sound_.soundMaintainIn();
  if (!session_) return;
  // The newest frame goes out once the host has acknowledged the one before.
  if (camera_ && camera_->takeFrame(frame_)) session_->sendCameraFrame(frame_);
  if (showHostCamera_ && window_ &&
      (session_->cameraFrames() != shownFrames_ || session_->palmSections() != shownSections_)) {
    // Either count moving calls for a repaint; remembering both keeps polls without a new picture
    // from copying it again.
    shownFrames_ = session_->cameraFrames();
    shownSections_ = session_->palmSections();
    window_->showPicture(session_->cameraPicture());
  }
}

}  // namespace pendrel
