#pragma once
// varrow's sound and camera: the host's sound played through the speakers and this
// computer's microphone sent while the host plays it, the host's camera picture in a window
// of its own and this computer's camera sent while the host shows it. The sound goes through
// the same take-over, delay and play buffers as the host's (sessionSound), on a link that is
// the viewer session.

#include <FL/Fl_Double_Window.H>

#include <memory>
#include <string>

#include "channels/channel_link.h"
#include "channels/session_sound.h"
#include "platform/camera.h"
#include "platform/pulse_sound.h"
#include "tools/viewer/viewer_session.h"

namespace pendrel {

class cameraPictureWindow;

class varrowMedia final : private channelLink {
 public:
  explicit varrowMedia(const tickClock& clock);
  ~varrowMedia() override;

  // The session the sound and camera belong to (null: none).
  void attach(viewerSession* session);
  // Each returns "" when done, or why it could not be.
  std::string setPlayHostSound(bool on);
  std::string setSendMicrophone(bool on);
  void setShowHostCamera(bool on);
  std::string setSendCamera(bool on);
  // Sound from the host, as the session hands it on.
  void soundReceived(const uint8_t* samples, int32_t length, int32_t level);
  // Every poll: recorded sound, camera frames, the camera window.
  void tick();
  // Tells a new session's host what this side plays and shows.
  void announce();

 private:
  bool viewerConnected() const override;
  bool viewerIsPalm() const override { return false; }
  bool canSendOnChannel(int channel) const override;
  int sendOnChannel(int channel, const uint8_t* data, int32_t length) override;
  void sendAck(int) override {}
  bool outputIdle() const override { return true; }
  bool remoteWillPlaySound() const override { return session_ && session_->hostWillPlaySound(); }
  bool remoteWillPlayVideo() const override { return session_ && session_->hostWillPlayVideo(); }
  int32_t userCameraBitDepth() const override { return session_ ? session_->hostCameraDepth() : 16; }

  viewerSession* session_ = nullptr;
  pulseSoundSource microphone_;
  pulseSoundSink speakers_;
  sessionSound sound_;
  std::unique_ptr<v4l2Camera> camera_;
  capturedFrame frame_;
  std::unique_ptr<cameraPictureWindow> window_;
  bool playHostSound_ = false;
  bool showHostCamera_ = false;
  int32_t shownFrames_ = -1;
  int32_t shownSections_ = -1;
};

}  // namespace pendrel
