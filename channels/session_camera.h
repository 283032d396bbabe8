#pragma once
// The video camera beside a desktop session: the local picture captured from the camera,
// each frame sent to the viewer on channel 11 as its difference to the previous one at the
// depth the viewer asked for (one frame outstanding at a time), the viewer's frames shown in
// the remote picture and acknowledged once shown, and the handheld ("PALM") form in twelve
// sections on channel 1 both ways. The window draws the two pictures and the switches here.
//
// Everything runs on the main thread; the camera's own worker hands frames over through
// cameraSource::takeFrame.

#include <cstdint>
#include <string>
#include <vector>

#include "channels/camera_frames.h"
#include "channels/channel_link.h"
#include "platform/camera.h"
#include "platform/ticks.h"

namespace pendrel {

// How long switching the camera on waits for its first frame: 5 seconds of ticks.
inline constexpr uint32_t cameraFirstFrameWait = 300;
// A handheld section waits at most this long for the stream's output to drain.
inline constexpr uint32_t palmSectionWait = 180;

inline constexpr const char* cameraErrorText =
    "Error Activating Camera.  Make Sure Your Video Camera Is Plugged In And No Other Application Is Currently "
    "Using It.";
// Where users report a camera the program cannot use; the preference "camerasupportaddress"
// replaces it.
inline constexpr const char* defaultCameraSupportAddress = "support@pendrel.example";

// The message for a camera whose frames the program cannot use.
std::string unsupportedCameraText(const std::string& supportAddress, const capturedFrame& frame);

class sessionCamera {
 public:
  enum class activation { none, waiting, accepted, failed };

  sessionCamera(cameraSource& camera, const tickClock& clock);
  void attach(channelLink* link) { link_ = link; }
  void setSupportAddress(std::string address) { supportAddress_ = std::move(address); }

  // ---- switching
  bool initializeCamera();
  void shutDownCamera();
  bool isCameraActive() const { return camera_.isOpen(); }
  // "Activate Video Camera" checked: pauses sending, switches the camera on and waits (on
  // later ticks, at most cameraFirstFrameWait) for a frame that describes the capture.
  void activateCameraClicked();
  activation activationState() const { return activation_; }
  // After a failed activation: the text to show the user.
  const std::string& activationError() const { return activationError_; }
  // Takes the finished activation's outcome (accepted or failed) once; none while waiting.
  activation takeActivationResult();

  // ---- per tick (the session driver)
  // Takes a frame from the camera when one came, and moves a waiting activation on.
  void maintainCameraIn();
  // Sends the next section of a waiting handheld frame.
  void captureAndSendImagePalm();
  // What channel 11 recorded: shows the viewer's frame and acknowledges it.
  void showReceivedFrame();
  bool setCameraDataLater() const { return setCameraDataLater_; }
  bool redrawCameraRemoteLater() const { return redrawCameraRemoteLater_; }

  // ---- the per-frame path
  void modifyPixelMap(const capturedFrame& frame);
  int sendCameraFrame();

  // ---- receiving
  void cameraCallBack(const uint8_t* data, int32_t length);  // channel 11
  void setCameraData();
  // Message 233 from position (just after the type byte), and 234.
  void handleVideoFrameFromPalm(const uint8_t* message, int32_t length, int32_t position);
  void cameraFrameEnd() { redrawCameraRemoteLater_ = true; }
  // Session end: both frame buffers cleared, the remote picture shows its row numbers.
  void eraseCameraBuffers();

  // ---- what the window shows
  const uint32_t* localPicture() const { return cameraArrayLocal_.data(); }
  const uint32_t* remotePicture() const { return cameraArrayRemote_.data(); }
  // Set when a picture changed; the window clears them when it has drawn.
  bool localChanged = false;
  bool remoteChanged = false;

  // ---- the window's switch: captured frames go to the viewer (who also has to want them)
  bool sendVideoToRemote = false;

  // ---- state, for tests
  bool cameraDimensionsValid() const { return cameraDimensionsValid_; }
  const capturedFrame& capture() const { return capture_; }
  bool haveFrameReady() const { return haveFrameReady_; }
  int32_t currentSection() const { return currentSection_; }
  int32_t framesSent() const { return framesSent_; }
  int32_t framesRefused() const { return framesRefused_; }
  int32_t sectionsRefused() const { return sectionsRefused_; }
  const cameraFrameEncoder& encoder() const { return encoder_; }

 private:
  void finishActivation();
  void failActivation(std::string text);
  bool sendOneFrame();

  cameraSource& camera_;
  const tickClock& clock_;
  channelLink* link_ = nullptr;
  std::string supportAddress_ = defaultCameraSupportAddress;

  capturedFrame capture_;
  bool cameraDimensionsValid_ = false;
  bool captureUsable_ = false;
  bool cameraIsPaused_ = false;
  activation activation_ = activation::none;
  bool activationReported_ = true;
  uint32_t activationStarted_ = 0;
  std::string activationError_;

  std::vector<uint32_t> cameraArrayLocal_;
  std::vector<uint32_t> cameraArrayRemote_;
  cameraFrameEncoder encoder_;
  cameraFrameDecoder decoder_;
  std::vector<uint8_t> message_;
  int32_t framesSent_ = 0;

  bool setCameraDataLater_ = false;
  bool redrawCameraRemoteLater_ = false;
  int32_t framesRefused_ = 0;

  // Handheld frames.
  bool haveFrameReady_ = false;
  int32_t currentSection_ = 0;
  bool sectionWaiting_ = false;
  uint32_t sectionWaitStarted_ = 0;
  std::vector<uint8_t> sectionMessage_;
  std::vector<uint8_t> sectionScratch_;
  int32_t sectionsRefused_ = 0;
};

}  // namespace pendrel
