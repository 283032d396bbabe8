// The real sound backends on a private PulseAudio daemon: what the speakers play into the
// null sink is recorded back from its monitor by the microphone, tone and all; and the
// recorder's worker over the real microphone fills its buffer and gives notice.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/pulse_sound.h"
#include "tests/support/pulse_daemon.h"

namespace pendrel {
namespace {

class PulseDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!daemon.start()) GTEST_SKIP() << "no PulseAudio daemon for the sound devices: " << daemon.whyNot();
    daemon.useInThisProcess();
  }
  testsupport::pulseDaemon daemon;
};

TEST_F(PulseDevices, WhatTheSpeakersPlayTheMicrophoneRecords) {
  pulseSoundSource microphone;
  pulseSoundSink speakers;
  std::string error;
  ASSERT_TRUE(microphone.open(error)) << error;
  ASSERT_TRUE(speakers.open(error)) << error;
  EXPECT_EQ(microphone.format().sampleRate, 8000);
  const std::vector<uint8_t> tone = testsupport::toneSamples(700, 8000 * 3);
  std::atomic<int> played{0};
  for (size_t offset = 0; offset < tone.size(); offset += 4000)
    ASSERT_TRUE(speakers.play(tone.data() + offset, 4000, [&] { ++played; }));
  std::vector<uint8_t> recorded;
  uint8_t burst[1024];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (recorded.size() < 16000 && std::chrono::steady_clock::now() < deadline) {
    const int32_t got = microphone.read(burst, sizeof burst);
    ASSERT_GE(got, 0);
    recorded.insert(recorded.end(), burst, burst + got);
  }
  ASSERT_GE(recorded.size(), 16000u);
  // The last second holds the tone (the first moments may be silence before playing began).
  const std::vector<uint8_t> last(recorded.end() - 8000, recorded.end());
  EXPECT_GT(testsupport::meanDeviation(last), 10);
  EXPECT_NEAR(testsupport::strongestFrequency(last), 700, 20);
  speakers.close();
  EXPECT_EQ(played.load(), 6);
  microphone.close();
}

TEST_F(PulseDevices, TheRecorderFillsItsBufferFromTheRealMicrophone) {
  pulseSoundSource microphone;
  soundRecorder recorder(microphone);
  std::string error;
  ASSERT_TRUE(recorder.open(error)) << error;
  recordingBuffer buffer(sessionSoundFormat.bytesFor(500));
  std::atomic<int32_t> finished{-1};
  ASSERT_TRUE(recorder.record(buffer, buffer.bytes(), [&](int32_t bytes) { finished = bytes; }));
  EXPECT_FALSE(recorder.record(buffer, buffer.bytes(), nullptr));  // one recording at a time
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (finished < 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(finished.load(), 4000);
  for (int32_t word = 0; word < buffer.words(); ++word) ASSERT_FALSE(buffer.unused(word)) << word;
  recorder.close();
}

TEST(SoundDevicesWithoutAServer, OpeningFailsWithAReason) {
  setenv("PULSE_SERVER", "unix:/nonexistent/pendrel-test-socket", 1);
  pulseSoundSource microphone;
  std::string error;
  EXPECT_FALSE(microphone.open(error));
  EXPECT_EQ(error.rfind("Could not open microphone.", 0), 0u) << error;
  unsetenv("PULSE_SERVER");
}

}  // namespace
}  // namespace pendrel
