/*
 * Moves camera pictures both ways between the local camera, the session and two picture buffers.
 * maintainCameraIn takes a frame, and modifyPixelMap copies it to the local picture and either
 * sends it whole or leaves it for captureAndSendImagePalm to send in sections. In the other
 * direction cameraCallBack decodes at once, but the remote picture and the acknowledgement wait
 * for showReceivedFrame. Activation runs alongside: it waits for a first frame, judges its form
 * and leaves a result for takeActivationResult.
 */
#include "channels/session_camera.h"

#include <cstdio>

#include "session/session_messages.h"

namespace pendrel {

std::string unsupportedCameraText(const std::string& supportAddress, const capturedFrame& frame) {
  char values[200];
  // Four ints of at most 11 characters and 67 characters of labels make 111, so the buffer cannot
  // cut the text.
  std::snprintf(values, sizeof values, "cameraBytesPerPixel=%d\ncameraBitsPerColor=%d\ncameraWidth=%d\ncameraHeight=%d",
                frame.bytesPerPixel, frame.bitsPerColor, frame.width, frame.height);
  return "Your camera is not supported.  Please report your camera by e-mail to " + supportAddress +
         " with the subject line \"Camera Support\".  Include the following information in your e-mail and we will "
         "try to add support for your camera into the next version of the software.\n\n" +
         values;
}

sessionCamera::sessionCamera(cameraSource& camera, const tickClock& clock)
    : camera_(camera),
      clock_(clock),
      cameraArrayLocal_(cameraPixels),
      cameraArrayRemote_(cameraPixels),
      message_(cameraMessageCapacity),
      sectionMessage_(palmSectionCapacity),
      sectionScratch_(static_cast<size_t>(cameraPixels) * 2) {
  fillPictureWithRowNumbers(cameraArrayLocal_.data());
  fillPictureWithRowNumbers(cameraArrayRemote_.data());
}

// ---- switching

bool sessionCamera::initializeCamera() {
  if (camera_.isOpen()) return true;
  std::string reason;
  return camera_.open(reason);
}

void sessionCamera::shutDownCamera() {
  camera_.close();
  cameraDimensionsValid_ = false;
  cameraIsPaused_ = false;
  // A wait that is broken off ends without a result, while an accepted or failed one keeps its
  // state.
  if (activation_ == activation::waiting) activation_ = activation::none;
  fillPictureWithRowNumbers(cameraArrayLocal_.data());
  localChanged = true;
}

void sessionCamera::activateCameraClicked() {
  // While paused, modifyPixelMap records a frame's form but neither copies nor sends it;
  // finishActivation lifts the pause once the form proves usable.
  cameraIsPaused_ = true;
  activationReported_ = false;
  if (!isCameraActive()) {
    cameraDimensionsValid_ = false;
    if (!initializeCamera()) {
      failActivation(cameraErrorText);
      return;
    }
  }
  activation_ = activation::waiting;
  activationStarted_ = clock_.tickCount();
  // Looks for a frame right away. If the camera was already running and its dimensions are known,
  // the activation finishes within this call.
  maintainCameraIn();
}

void sessionCamera::failActivation(std::string text) {
  activationError_ = std::move(text);
  // The shutdown turns a waiting activation into none, so failed has to be set after it.
  shutDownCamera();
  activation_ = activation::failed;
}

void sessionCamera::finishActivation() {
  // modifyPixelMap sets captureUsable_ together with cameraDimensionsValid_, so it describes a
  // real frame by the time this runs.
  if (!captureUsable_) {
    failActivation(unsupportedCameraText(supportAddress_, capture_));
    return;
  }
  cameraIsPaused_ = false;
  activation_ = activation::accepted;
}

sessionCamera::activation sessionCamera::takeActivationResult() {
  // Each result is handed out once; activateCameraClicked clears the mark for the next attempt.
  if (activationReported_ || activation_ == activation::waiting || activation_ == activation::none)
    return activation::none;
  activationReported_ = true;
  return activation_;
}

// ---- per tick

void sessionCamera::maintainCameraIn() {
  if (camera_.isOpen()) {
    capturedFrame frame;
    // Frames are taken before the wait is judged, so a first frame that arrives in this call still
    // counts even if the time is up.
    if (camera_.takeFrame(frame)) modifyPixelMap(frame);
  }
  if (activation_ != activation::waiting) return;
  if (cameraDimensionsValid_) {
    finishActivation();
  } else if (clock_.tickCount() - activationStarted_ > cameraFirstFrameWait) {
    failActivation(cameraErrorText);
  }
}

void sessionCamera::modifyPixelMap(const capturedFrame& frame) {
  // The sections are packed from cameraArrayLocal_ over several ticks; a new picture in between
  // would leave the handheld with parts of two frames.
  if (haveFrameReady_) return;  // a handheld frame is still going out
  capture_.rowBytes = frame.rowBytes;
  capture_.bytesPerPixel = frame.bytesPerPixel;
  capture_.bitsPerColor = frame.bitsPerColor;
  capture_.width = frame.width;
  capture_.height = frame.height;
  cameraDimensionsValid_ = true;
  captureUsable_ = cameraFrameUsable(frame);
  // A frame of a form that cannot be read as 320 x 230 pixels of 4 bytes is only described.
  if (cameraIsPaused_ || !captureUsable_) return;
  const bool palm = link_ && link_->viewerIsPalm();
  const bool wanted = link_ && link_->viewerConnected() && sendVideoToRemote && link_->remoteWillPlayVideo();
  // When the channel cannot take a message, this frame is not sent, but the local picture below is
  // still updated.
  const bool send = wanted && !palm && link_->canSendOnChannel(cameraChannel);
  copyCapturedPicture(frame, cameraArrayLocal_.data());
  if (send) encoder_.takePicture(cameraArrayLocal_.data(), link_->userCameraBitDepth());
  if (palm && wanted) {
    // Hands the picture to captureAndSendImagePalm, which starts at section 0.
    haveFrameReady_ = true;
    currentSection_ = 0;
  } else if (send) {
    sendCameraFrame();
  }
  localChanged = true;
}

int sessionCamera::sendCameraFrame() {
  if (!link_) return -1;
  const int32_t length = encoder_.packFrame(message_.data());
  const int sent = link_->sendOnChannel(cameraChannel, message_.data(), length);
  // A negative result from the link is a frame not sent and is not counted.
  if (sent >= 0) ++framesSent_;
  return sent;
}

// ---- handheld sending

void sessionCamera::captureAndSendImagePalm() {
  if (!haveFrameReady_) return;
  // The viewer left or is no longer a handheld: the rest of the frame is dropped, which lets
  // modifyPixelMap take new pictures again.
  if (!link_ || !link_->viewerConnected() || !link_->viewerIsPalm()) {
    haveFrameReady_ = false;
    currentSection_ = 0;
    sectionWaiting_ = false;
    return;
  }
  const uint32_t now = clock_.tickCount();
  // The start time is noted once per section; noting it on each tick would keep the wait from ever
  // running out.
  if (!sectionWaiting_) {
    sectionWaiting_ = true;
    sectionWaitStarted_ = now;
  }
  // Each section waits for the stream to drain, but never longer than palmSectionWait, and
  // the wait is spread over ticks instead of held inside one.
  if (!link_->outputIdle() && now - sectionWaitStarted_ < palmSectionWait) return;
  sectionWaiting_ = false;
  sendOneFrame();
}

bool sessionCamera::sendOneFrame() {
  // currentSection_ stays a valid index because it returns to 0 as soon as the last section is
  // sent.
  const cameraSection& section = palmSections[static_cast<size_t>(currentSection_)];
  const int32_t length = packPalmSection(sectionMessage_.data(), cameraArrayLocal_.data(), section);
  link_->sendOnChannel(startChannel, sectionMessage_.data(), length);
  // Returns while sections remain; after the last one the end message follows in the same call.
  if (++currentSection_ < static_cast<int32_t>(palmSections.size())) return true;
  uint8_t end[4];
  // packPalmFrameEnd fills end and gives its length before sendOnChannel is entered, so the bytes
  // are ready when they are read.
  link_->sendOnChannel(startChannel, end, packPalmFrameEnd(end));
  currentSection_ = 0;
  haveFrameReady_ = false;
  return true;
}

// ---- receiving

void sessionCamera::cameraCallBack(const uint8_t* data, int32_t length) {
  if (!decoder_.applyFrame(data, length)) ++framesRefused_;
  // A refused frame is consumed all the same: its acknowledgement frees the viewer's
  // allowance, or its camera would stop for good.
  setCameraDataLater_ = true;
}

void sessionCamera::setCameraData() {
  decoder_.toPicture(cameraArrayRemote_.data());
  remoteChanged = true;
}

void sessionCamera::showReceivedFrame() {
  if (setCameraDataLater_) {
    // The flag is cleared before the work, and the acknowledgement follows once the picture has
    // been taken over.
    setCameraDataLater_ = false;
    setCameraData();
    if (link_) link_->sendAck(cameraChannel);
  }
  if (redrawCameraRemoteLater_) {
    redrawCameraRemoteLater_ = false;
    remoteChanged = true;
  }
}

void sessionCamera::handleVideoFrameFromPalm(const uint8_t* message, int32_t length, int32_t position) {
  // A position equal to length passes and gives the reader zero bytes; anything outside the
  // message is ignored without being counted.
  if (position < 0 || position > length) return;
  byteReader reader(message + position, length - position);
  if (!readPalmSection(reader, cameraArrayRemote_.data(), sectionScratch_)) ++sectionsRefused_;
}

// Resets both codecs and all pending work, including an acknowledgement not yet sent. The local
// picture and the activation state are left as they are.
void sessionCamera::eraseCameraBuffers() {
  encoder_.erase();
  decoder_.erase();
  fillPictureWithRowNumbers(cameraArrayRemote_.data());
  remoteChanged = true;
  haveFrameReady_ = false;
  currentSection_ = 0;
  sectionWaiting_ = false;
  setCameraDataLater_ = false;
  redrawCameraRemoteLater_ = false;
}

}  // namespace pendrel
