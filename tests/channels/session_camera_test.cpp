// The camera beside a session, on the synthetic camera: switching on with a bounded wait,
// the texts for a missing or unusable camera, the allowance of one frame, the handheld
// sections and what a session end clears.
#include <gtest/gtest.h>

#include "channels/session_camera.h"
#include "session/session_messages.h"
#include "tests/channels/fake_link.h"

namespace pendrel {
namespace {

using testing::fakeLink;

// The camera is built on the device and the clock and is attached to the link, so it is declared
// after all three and destroyed before them. Derived fixtures choose the shape of the device
// through the constructor.
class CameraFixture : public ::testing::Test {
 protected:
  explicit CameraFixture(syntheticCamera::shape form = {}) : device(form) {}
  void SetUp() override {
    camera.attach(&link);
    camera.sendVideoToRemote = true;
  }
  // This queues the one frame that activation needs and takes the result, so tests that call it
  // start with a running camera and nothing sent. A failed assertion here leaves only this helper,
  // not the test that called it.
  void activate() {
    device.queueFrames(1);
    camera.activateCameraClicked();
    camera.maintainCameraIn();
    ASSERT_EQ(camera.takeActivationResult(), sessionCamera::activation::accepted) << camera.activationError();
  }
  // One round of the work beside a session: capture and send, look after the activation, show what
  // was received, then move the clock on by one unit. Waits in these tests are therefore counted
  // in ticks.
  void tick() {
    camera.captureAndSendImagePalm();
    camera.maintainCameraIn();
    camera.showReceivedFrame();
    clock.advance(1);
  }

  manualTickClock clock;
  syntheticCamera device;
  fakeLink link;
  sessionCamera camera{device, clock};
};

TEST_F(CameraFixture, ActivationWaitsForAFrameThenSends) {
  camera.activateCameraClicked();
  EXPECT_EQ(camera.activationState(), sessionCamera::activation::waiting);
  // Ten rounds without a frame give neither success nor failure; the activation simply stays open
  // until a frame arrives or the wait runs out.
  for (int round = 0; round < 10; ++round) tick();
  EXPECT_EQ(camera.takeActivationResult(), sessionCamera::activation::none);
  device.queueFrames(1);
  tick();
  EXPECT_EQ(camera.takeActivationResult(), sessionCamera::activation::accepted);
  EXPECT_EQ(camera.takeActivationResult(), sessionCamera::activation::none);  // told once
  EXPECT_TRUE(link.sent.empty());  // the frame that described the capture is not sent
  device.queueFrames(1);
  tick();
  EXPECT_EQ(link.sentOn(cameraChannel).size(), 1u);
}

TEST_F(CameraFixture, ACameraThatNeverDeliversGivesTheErrorTextAfterTheWait) {
  camera.activateCameraClicked();
  // The loop runs two ticks more than cameraFirstFrameWait, so the clock is sure to pass the end
  // of the wait.
  for (uint32_t waited = 0; waited <= cameraFirstFrameWait + 1; ++waited) tick();
  EXPECT_EQ(camera.takeActivationResult(), sessionCamera::activation::failed);
  EXPECT_EQ(camera.activationError(), cameraErrorText);
  EXPECT_FALSE(camera.isCameraActive());
}

TEST_F(CameraFixture, NoCameraGivesTheErrorTextAtOnce) {
  device.failOpen("no such device");
  camera.activateCameraClicked();
  // The result is there without a tick: a device that can't be opened fails at once, with no wait
  // for a first frame.
  EXPECT_EQ(camera.takeActivationResult(), sessionCamera::activation::failed);
  EXPECT_EQ(camera.activationError(),
            "Error Activating Camera.  Make Sure Your Video Camera Is Plugged In And No Other Application Is "
            "Currently Using It.");
}

// The shape is a width of 160, a height of 120, 4 bytes per pixel and 8 bits per color, the same
// values the error text must list.
class SmallCamera : public CameraFixture {
 protected:
  SmallCamera() : CameraFixture({160, 120, 4, 8}) {}
};

TEST_F(SmallCamera, AnUnusableCameraIsReportedWithItsValuesAndTheSupportAddress) {
  camera.setSupportAddress("cameras@example.org");
  device.queueFrames(1);
  camera.activateCameraClicked();
  EXPECT_EQ(camera.takeActivationResult(), sessionCamera::activation::failed);
  const std::string& text = camera.activationError();
  // Searching backwards from position 0 can match only at the start, so this checks how the text
  // begins.
  EXPECT_EQ(text.rfind("Your camera is not supported.", 0), 0u) << text;
  EXPECT_NE(text.find("cameras@example.org"), std::string::npos);
  EXPECT_NE(text.find("\"Camera Support\""), std::string::npos);
  EXPECT_NE(text.find("Include the following information in your e-mail and we will try to add support for your "
                      "camera into the next version of the software."),
            std::string::npos);
  EXPECT_NE(text.find("cameraBytesPerPixel=4\ncameraBitsPerColor=8\ncameraWidth=160\ncameraHeight=120"),
            std::string::npos);
  EXPECT_FALSE(camera.isCameraActive());
  // The index is the first pixel of row 5, and the mask removes the top byte. In the pattern shown
  // without a picture each color byte holds the row number, here 5.
  EXPECT_EQ(camera.localPicture()[5 * cameraWidthGui] & 0xFFFFFF, 0x050505u);  // rows show their numbers
}

TEST_F(CameraFixture, NoNewFrameBeforeTheAcknowledgement) {
  activate();
  device.queueFrames(1);
  tick();
  ASSERT_EQ(link.sentOn(cameraChannel).size(), 1u);
  // Frames captured meanwhile only change the local picture.
  for (int frame = 0; frame < 3; ++frame) {
    device.queueFrames(1);
    tick();
    EXPECT_TRUE(camera.localChanged);
    // Cleared by hand so that the next captured frame has to set it again; otherwise the first
    // frame would satisfy all three rounds.
    camera.localChanged = false;
  }
  EXPECT_EQ(link.sentOn(cameraChannel).size(), 1u);
  link.acknowledge(cameraChannel);
  device.queueFrames(1);
  tick();
  EXPECT_EQ(link.sentOn(cameraChannel).size(), 2u);
}

TEST_F(CameraFixture, FramesGoOnlyToAViewerThatShowsThem) {
  activate();
  // Each condition is tried alone: first the viewer won't play video while the host would send,
  // then the host won't send while the viewer would play. Either one is enough to hold the frame
  // back.
  link.willPlayVideo = false;
  device.queueFrames(1);
  tick();
  camera.sendVideoToRemote = false;
  link.willPlayVideo = true;
  device.queueFrames(1);
  tick();
  EXPECT_TRUE(link.sent.empty());
}

TEST_F(CameraFixture, AHandheldViewerGetsTwelveSectionsAndOneEndPerFrame) {
  activate();
  link.palm = true;
  link.idle = false;  // the stream never drains: each section waits its full time
  device.queueFrames(1);
  tick();
  EXPECT_TRUE(camera.haveFrameReady());
  // Each of the twelve sections is given its full wait and two ticks more, enough for the whole
  // frame and its end message on a stream that is never idle.
  for (int round = 0; round < 12 * (static_cast<int>(palmSectionWait) + 2); ++round) {
    device.queueFrames(1);  // frames meanwhile are ignored
    tick();
  }
  const auto messages = link.sentOn(startChannel);
  // At least 13, for twelve sections and the end. More are allowed because the frames queued
  // meanwhile may start another picture once the first is finished.
  ASSERT_GE(messages.size(), 13u);
  for (size_t index = 0; index < 12; ++index) {
    EXPECT_EQ(messages[index][0], 233) << index;
    byteReader reader(messages[index].data() + 1, static_cast<int32_t>(messages[index].size()) - 1);
    std::vector<uint32_t> picture(cameraPixels);
    std::vector<uint8_t> scratch;
    EXPECT_TRUE(readPalmSection(reader, picture.data(), scratch));
  }
  EXPECT_EQ(messages[12], (std::vector<uint8_t>{234, 0}));
  EXPECT_TRUE(link.sentOn(cameraChannel).empty());
}

TEST_F(CameraFixture, ViewerFramesAreShownThenAcknowledgedAndASessionEndClearsThem) {
  cameraFrameEncoder viewer;
  std::vector<uint32_t> picture(cameraPixels);
  for (int32_t index = 0; index < cameraPixels; ++index) picture[index] = 0xFF8000;
  viewer.takePicture(picture.data(), 16);
  std::vector<uint8_t> message(cameraMessageCapacity);
  const int32_t length = viewer.packFrame(message.data());
  camera.cameraCallBack(message.data(), length);
  // Receiving a frame alone acknowledges nothing. The acknowledgement follows in the tick that
  // shows it, which keeps the viewer from sending faster than pictures are shown.
  EXPECT_TRUE(link.acks.empty());
  tick();
  EXPECT_EQ(link.acks, (std::vector<int>{cameraChannel}));
  // The trip reduces the colors, so the pixel is compared with the same value reduced and widened
  // again, not with 0xFF8000 itself.
  EXPECT_EQ(camera.remotePicture()[1234], widenCameraValue(reduceCameraPixel(0xFF, 0x80, 0, 16)));

  // A frame that does not read is dropped, and still acknowledged.
  camera.cameraCallBack(message.data(), length - 5);
  tick();
  EXPECT_EQ(camera.framesRefused(), 1);
  EXPECT_EQ(link.acks.size(), 2u);
  EXPECT_EQ(camera.remotePicture()[1234], widenCameraValue(reduceCameraPixel(0xFF, 0x80, 0, 16)));

  camera.eraseCameraBuffers();
  // Row 7 again holds its own number in each color byte, so the viewer's last picture is gone. The
  // encoder's record of the last sent frame is back to zeros as well, and nothing carries over
  // into the next session.
  EXPECT_EQ(camera.remotePicture()[7 * cameraWidthGui + 3] & 0xFFFFFF, 0x070707u);
  EXPECT_EQ(camera.encoder().lastSent(), std::vector<uint16_t>(cameraPixels, 0));
}

}  // namespace
}  // namespace pendrel
