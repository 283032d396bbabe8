// Sound and camera through a whole session on loopback: the host's real session with the
// synthetic camera and in-memory sound devices, the viewer library at the other end.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "channels/session_camera.h"
#include "channels/session_sound.h"
#include "foundation/packing.h"
#include "tests/session/session_fixture.h"

namespace pendrel::testing {
namespace {

// Owns a whole session plus the sound and camera devices attached to its host. Tests drive time
// themselves through tick() and tickUntil(), and feed the devices by hand, so a frame or sample
// exists only once a test has queued it.
class SoundCameraSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fixture.start());
    fixture.host->attachSound(&sound);
    fixture.host->attachCamera(&camera);
  }
  // Detaches before the members are destroyed. They go in reverse order of declaration, camera and
  // sound before the fixture, so the host would otherwise still point at objects that are gone.
  void TearDown() override {
    fixture.host->attachSound(nullptr);
    fixture.host->attachCamera(nullptr);
  }

  // One tick of the driver and of the timer task, the clock moving on, and the viewers.
  void tick() {
    fixture.clock.advance(1);
    fixture.host->taskFunction();
    fixture.pump();
  }
  // Checks before each tick and once more after the last, so a condition that already holds costs
  // no tick. With a condition that is never true it simply runs the given number of ticks, which
  // is how tests let time pass to show that nothing happens.
  bool tickUntil(const std::function<bool()>& done, int rounds = 2000) {
    for (int round = 0; round < rounds; ++round) {
      if (done()) return true;
      tick();
      // The session clock is simulated but the loopback connection is real, so the thread gives
      // way for a millisecond after each 50 rounds, 40 times in a full run of 2000.
      if (round % 50 == 49) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  viewerSession& readyViewer(const viewerWishes& wishes = {}) {
    viewerSession& viewer = fixture.readyViewer(wishes);
    // EXPECT rather than ASSERT, because an ASSERT returns without a value and can't be used in a
    // function that returns a reference.
    EXPECT_EQ(viewer.phase(), viewerPhase::ready) << viewer.endReason();
    tickUntil([&] { return fixture.host->state().viewingReady; });
    return viewer;
  }
  void activateCamera() {
    device.queueFrames(1);
    camera.activateCameraClicked();
    ASSERT_TRUE(tickUntil([&] { return camera.activationState() != sessionCamera::activation::waiting; }));
    ASSERT_EQ(camera.takeActivationResult(), sessionCamera::activation::accepted) << camera.activationError();
    // Turned on only once the activation has been accepted; until then the session is not told to
    // send video.
    camera.sendVideoToRemote = true;
  }
  // The source's frame as a viewer must show it at depth.
  std::vector<uint32_t> expectedPicture(int32_t frame, int32_t depth) const {
    std::vector<uint32_t> picture(cameraPixels);
    for (int32_t y = 0; y < cameraHeightGui; ++y)
      for (int32_t x = 0; x < cameraWidthGui; ++x) {
        const uint32_t pixel = device.pixel(frame, x, y);
        // Reducing to the depth loses low bits, so the source can't be compared directly. The same
        // reduction followed by widening gives the values a viewer can show.
        picture[y * cameraWidthGui + x] = widenCameraValue(reduceCameraPixel(pixel >> 16, pixel >> 8, pixel, depth));
      }
    return picture;
  }

  // Order matters here: sound and camera are constructed from the clock and the devices, so those
  // must be declared before them.
  sessionFixture fixture{64, 48};
  syntheticCamera device;
  memorySoundSource microphone;
  memorySoundSink speakers;
  sessionSound sound{microphone, speakers, fixture.clock};
  sessionCamera camera{device, fixture.clock};
};

TEST_F(SoundCameraSession, TheViewersCameraPictureEqualsTheSourceAtEachDepth) {
  viewerSession& viewer = readyViewer();
  viewer.sendWillPlayVideo(true);
  activateCamera();
  for (int32_t depth : cameraDepths) {
    viewer.sendCameraDepth(depth);
    // The host must have taken the new depth before a frame is queued, or that frame could still
    // go out at the previous one.
    ASSERT_TRUE(tickUntil([&] { return fixture.host->state().userCameraBitDepth == depth; }));
    // Two frames at each depth: the second travels as a difference to the first.
    for (int frame = 0; frame < 2; ++frame) {
      const int32_t before = viewer.cameraFrames();
      device.queueFrames(1);
      ASSERT_TRUE(tickUntil([&] { return viewer.cameraFrames() > before; })) << "depth " << depth;
      // framesDelivered() counts from one and pixel() numbers frames from zero, so after the third
      // delivery the frame shown is number 2.
      const int32_t shown = device.framesDelivered() - 1;
      EXPECT_EQ(viewer.cameraPicture(), expectedPicture(shown, depth)) << "depth " << depth << " frame " << shown;
      // The viewer's acknowledgement frees the allowance before the next frame.
      ASSERT_TRUE(tickUntil([&] { return fixture.host->server()->canSendMessage(fixture.host->state().commStream, cameraChannel); }));
    }
  }
  EXPECT_EQ(viewer.cameraRefused(), 0);
}

TEST_F(SoundCameraSession, WithoutTheViewersAcknowledgementNoFurtherFrameIsSent) {
  viewerSession& viewer = readyViewer();
  viewer.sendWillPlayVideo(true);
  viewer.setAcknowledgeCamera(false);
  activateCamera();
  device.queueFrames(1);
  ASSERT_TRUE(tickUntil([&] { return viewer.cameraFrames() == 1; }));
  for (int frame = 0; frame < 5; ++frame) {
    device.queueFrames(1);
    // Five frames with 20 ticks each give the host 100 ticks in which it could wrongly send a
    // second one.
    tickUntil([] { return false; }, 20);
  }
  EXPECT_EQ(viewer.cameraFrames(), 1);
  EXPECT_EQ(camera.framesSent(), 1);
  viewer.setAcknowledgeCamera(true);
  // No new frame has been sent since the first, so the allowance can come back only through the
  // acknowledgement that was held for it.
  ASSERT_TRUE(tickUntil([&] { return fixture.host->server()->canSendMessage(fixture.host->state().commStream, cameraChannel); }));
  device.queueFrames(1);
  EXPECT_TRUE(tickUntil([&] { return viewer.cameraFrames() == 2; }));
}

TEST_F(SoundCameraSession, TheViewersCameraIsShownByTheHostAndAcknowledged) {
  fixture.host->setPlayVideoFromRemote(true);
  fixture.host->setRemoteCameraDepth(8);
  viewerSession& viewer = readyViewer();
  ASSERT_TRUE(tickUntil([&] { return viewer.hostWillPlayVideo() && viewer.hostCameraDepth() == 8; }));
  syntheticCamera own;
  std::string ignored;
  own.open(ignored);
  capturedFrame frame;
  own.queueFrames(2);
  ASSERT_TRUE(own.takeFrame(frame));
  ASSERT_TRUE(viewer.sendCameraFrame(frame));
  // No tick lies between the two calls, so the first frame can't have been acknowledged yet.
  ASSERT_FALSE(viewer.sendCameraFrame(frame));  // one frame outstanding at a time
  ASSERT_TRUE(tickUntil([&] {
    return std::count(viewer.acknowledgements().begin(), viewer.acknowledgements().end(), cameraChannel) == 1;
  }));
  std::vector<uint32_t> expected(cameraPixels);
  for (int32_t index = 0; index < cameraPixels; ++index) {
    const uint32_t pixel = own.pixel(0, index % cameraWidthGui, index / cameraWidthGui);
    expected[index] = widenCameraValue(reduceCameraPixel(pixel >> 16, pixel >> 8, pixel, 8));
  }
  EXPECT_EQ(std::vector<uint32_t>(camera.remotePicture(), camera.remotePicture() + cameraPixels), expected);
  ASSERT_TRUE(own.takeFrame(frame));
  // The condition itself sends the frame. It is refused until the acknowledgement has been read,
  // and tickUntil stops at the first success, so the frame goes out once.
  EXPECT_TRUE(tickUntil([&] { return viewer.sendCameraFrame(frame); }));
}

TEST_F(SoundCameraSession, AHandheldViewerGetsTwelveSectionsAndAnEndPerFrame) {
  viewerWishes wishes;
  wishes.machineType = "PALM";
  viewerSession& viewer = readyViewer(wishes);
  viewer.sendWillPlayVideo(true);
  activateCamera();
  device.queueFrames(1);
  ASSERT_TRUE(tickUntil([&] { return viewer.palmFrameEnds() == 1; }));
  EXPECT_EQ(viewer.palmSections(), 12);
  EXPECT_EQ(viewer.cameraFrames(), 0);
  const int32_t shown = device.framesDelivered() - 1;
  for (int32_t index = 0; index < cameraPixels; index += 61) {
    const uint32_t pixel = device.pixel(shown, index % cameraWidthGui, index / cameraWidthGui);
    // Keeps the top 5, 6 and 5 bits of red, green and blue, then widens them by repeating their
    // high bits at the low end. Red 0x80 becomes 16 and then 128 | 4 = 132; green 0x80 becomes 32
    // and then 128 | 2 = 130.
    const uint32_t red = (pixel >> 19) & 0x1F, green = (pixel >> 10) & 0x3F, blue = (pixel >> 3) & 0x1F;
    EXPECT_EQ(viewer.cameraPicture()[static_cast<size_t>(index)],
              (((red << 3) | (red >> 2)) << 16) | (((green << 2) | (green >> 4)) << 8) | ((blue << 3) | (blue >> 2)));
  }
}

TEST_F(SoundCameraSession, RecordedSoundReachesTheViewerAndTheViewersSoundIsPlayed) {
  viewerSession& viewer = readyViewer();
  viewer.sendWillPlaySound(true);
  ASSERT_TRUE(tickUntil([&] { return fixture.host->state().remoteWillPlaySound; }));
  // Neither size divides 8000, so the recorded data can't fall into neat equal pieces.
  microphone.setBursts({333, 71});
  ASSERT_EQ(sound.initSoundIn(), 0);
  ASSERT_TRUE(sound.turnOnRecording());
  sound.sendSoundToRemote = true;
  // These samples fill the first buffer and must not reach the viewer: the comparison below
  // expects the tone alone, from its first sample.
  std::vector<uint8_t> discarded(16000, 200);
  microphone.feed(discarded.data(), 16000);
  ASSERT_TRUE(tickUntil([&] { return sound.didOneFullBuffer(); }));
  std::vector<uint8_t> tone(8000);
  // A square wave with a period of 8 samples, 40 above and 40 below 128, the midpoint of unsigned
  // 8-bit sound.
  for (size_t index = 0; index < tone.size(); ++index) tone[index] = index % 8 < 4 ? 168 : 88;
  microphone.feed(tone.data(), 8000);
  ASSERT_TRUE(tickUntil([&] { return viewer.receivedSound().size() >= 8000; }));
  EXPECT_EQ(viewer.receivedSound(), tone);
  EXPECT_EQ(viewer.lastSoundLevel(), 8);

  ASSERT_EQ(sound.initSoundOut(), 0);
  sound.playSoundFromRemote = true;
  // Sends 20 pieces of 400 samples, 8000 in all. Each piece holds 50 whole periods of the wave, so
  // it joins the next one without a jump.
  for (int piece = 0; piece < 20; ++piece) {
    viewer.sendSound(tone.data(), 400, 5);
    tickUntil([] { return false; }, 2);
  }
  ASSERT_TRUE(tickUntil([&] { return speakers.played().size() >= 4000; }));
  const auto played = speakers.played();
  EXPECT_EQ(std::vector<uint8_t>(played.begin(), played.begin() + 400), std::vector<uint8_t>(tone.begin(), tone.begin() + 400));
  EXPECT_EQ(sound.speakerLevel, 5);
}

TEST_F(SoundCameraSession, MessagesThatDoNotReadAreDroppedAndTheSessionGoesOn) {
  fixture.host->setPlayVideoFromRemote(true);
  viewerSession& viewer = readyViewer();
  ASSERT_EQ(sound.initSoundOut(), 0);
  sound.playSoundFromRemote = true;
  const uint8_t pastTheEnd[] = {28, 0x10, 0x00, 0x40, 1};
  viewer.sendRaw(soundChannel, pastTheEnd, sizeof pastTheEnd);
  std::vector<uint8_t> shortFrame(cameraHeightGui * 3, 0);
  viewer.sendRaw(cameraChannel, shortFrame.data(), static_cast<int32_t>(shortFrame.size()));
  uint8_t section[64];
  // Each stuff call moves the offset past what it wrote, so the calls must stay in wire order, and
  // the final offset is the message length.
  int32_t offset = 0;
  stuffChar(section, &offset, palmVideoSectionType);
  stuffString(section, &offset, "");
  for (int32_t field : {310, 220, 20, 20, 4}) stuffShort(section, &offset, field);
  stuffMemory(section, &offset, "\x80\x00\x00\x00", 4);
  viewer.sendRaw(startChannel, section, offset);
  // Three separate counters, one for each bad message, so a message that was merely lost would
  // keep this wait from succeeding.
  ASSERT_TRUE(tickUntil([&] {
    return sound.messagesRefused() == 1 && camera.framesRefused() == 1 && camera.sectionsRefused() == 1;
  }));
  // Further ticks, so that a session ended by one of the refusals would have time to show it.
  tickUntil([] { return false; }, 20);
  EXPECT_EQ(viewer.phase(), viewerPhase::ready);
  EXPECT_TRUE(fixture.host->areWeConnected());
  // The refused frame was acknowledged, so the viewer's camera keeps going.
  EXPECT_EQ(std::count(viewer.acknowledgements().begin(), viewer.acknowledgements().end(), cameraChannel), 1);
}

TEST_F(SoundCameraSession, SoundAndCameraWaitForAProvenViewer) {
  viewerSession& viewer = fixture.connectViewer("alice", "wrong password");
  tickUntil([&] { return viewer.phase() == viewerPhase::ended; }, 100);
  sound.sendSoundToRemote = true;
  std::vector<uint8_t> samples(500, 180);
  // Hands samples straight to the sending step, without a microphone, and with the host's own
  // switch on, so neither of those can be what holds the sound back.
  sound.sendRecordedDataI(samples.data(), 500, 3);
  EXPECT_EQ(sound.messagesSent(), 0);
}

}  // namespace
}  // namespace pendrel::testing
