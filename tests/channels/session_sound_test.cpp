// The sound beside a session, on in-memory devices: the recorder's hand-over (odd-sized
// bursts from a real worker thread), the first two seconds thrown away, the take-over
// threshold, the pieces a handheld viewer gets, the delay and play buffers, and the rules
// between the window's boxes.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "channels/session_sound.h"
#include "session/session_messages.h"
#include "tests/channels/fake_link.h"

namespace pendrel {
namespace {

using testing::fakeLink;

// The step of 7 and the prime 251 keep a value from coming back within 251 bytes, so a lost,
// doubled or swapped byte shows up in a comparison. With seed 1 the bytes begin 1, 8, 15. Values
// run from 0 to 250, so they include the 127 to 129 that silencing changes.
std::vector<uint8_t> rampBytes(size_t count, uint32_t seed) {
  std::vector<uint8_t> bytes(count);
  for (size_t index = 0; index < count; ++index) bytes[index] = static_cast<uint8_t>((index * 7 + seed) % 251);
  return bytes;
}

// Ties one session's sound to in-memory devices and a link that records what is sent. Tests feed
// the microphone or call soundCallBack, drive the main-thread side with soundMaintainIn, and then
// read the link, the speakers or the counters. Ticks come from a clock moved by hand, but the
// recorder runs on real time, so its tests must wait for a condition instead of assuming one.
class SoundFixture : public ::testing::Test {
 protected:
  explicit SoundFixture(soundFormat format = sessionSoundFormat) : microphone(format) {}
  void SetUp() override { sound.attach(&link); }

  // Maintains until predicate holds (bounded: the recorder is a real thread).
  template <class Predicate>
  bool maintainUntil(Predicate predicate, int timeoutMs = 5000) {
    // The predicate is tested before the deadline and before the first maintenance call, so a
    // condition that already holds costs no work. A timeout returns false, which is why callers
    // wrap this in ASSERT_TRUE.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!predicate()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      sound.soundMaintainIn();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // Members are built in this order and destroyed in reverse. The clock and devices must stay
  // above sound, which is constructed from them, and link must outlive sound because SetUp
  // attaches its address.
  manualTickClock clock;
  memorySoundSource microphone;
  memorySoundSink speakers;
  fakeLink link;
  sessionSound sound{microphone, speakers, clock};
};

// Every byte recorded after the first two seconds reaches the viewer once, in order,
// whatever sizes the device delivers it in.
TEST_F(SoundFixture, RecordedSoundArrivesWholeAcrossOddSizedBursts) {
  // Sizes from 1 to 401 bytes do not line up with the 1000-byte feeds below, so a hand-over can
  // end anywhere in a piece.
  microphone.setBursts({3, 7, 1, 13, 5, 401, 2});
  std::vector<std::vector<uint8_t>> spans;
  // The samples are copied, so the later comparison does not depend on what the pointer refers to
  // by then. The test reads spans without a lock, which holds only while this callback runs on the
  // test's own thread.
  sound.onSpanTaken([&](const uint8_t* samples, int32_t length, int32_t) {
    spans.emplace_back(samples, samples + length);
  });
  sound.sendSoundToRemote = true;
  ASSERT_EQ(sound.initSoundIn(), 0) << sound.soundErrorString();
  ASSERT_TRUE(sound.turnOnRecording());

  // At 8000 one-byte samples a second, 2000 ms is 16000 bytes.
  const auto discarded = rampBytes(16000, 1);  // the first 2000 ms
  microphone.feed(discarded.data(), 16000);
  // More sound is fed only after this wait, which keeps the discarded bytes apart from those that
  // must arrive.
  ASSERT_TRUE(maintainUntil([&] { return sound.didOneFullBuffer(); }));
  EXPECT_TRUE(spans.empty());

  // Three more seconds, fed while the main thread keeps taking over.
  std::vector<uint8_t> recorded;
  // 24 pieces of 1000 bytes are three seconds, more than the 16000 bytes of the first pass, so
  // taking over also has to continue past the end of the buffer.
  for (int piece = 0; piece < 24; ++piece) {
    // The seed changes with the piece, so two pieces in the wrong order would not compare equal.
    const auto bytes = rampBytes(1000, 1000 + piece);
    recorded.insert(recorded.end(), bytes.begin(), bytes.end());
    microphone.feed(bytes.data(), 1000);
    // The short pauses let the worker deliver while the main thread takes over. Without them the
    // sound could pile up and leave in too few spans for the count checked below.
    for (int round = 0; round < 5; ++round) {
      sound.soundMaintainIn();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  size_t taken = 0;
  // The total is counted afresh on each call. Using >= ends the wait even if too many bytes came,
  // and the exact size comparison below then catches the surplus.
  ASSERT_TRUE(maintainUntil([&] {
    taken = 0;
    for (const auto& span : spans) taken += span.size();
    return taken >= recorded.size() && microphone.waiting() == 0;
  }));
  std::vector<uint8_t> joined;
  for (const auto& span : spans) joined.insert(joined.end(), span.begin(), span.end());
  ASSERT_EQ(joined.size(), recorded.size());
  // What left is silenced: samples of 127 to 129 become 128.
  for (size_t index = 0; index < recorded.size(); ++index) {
    const uint8_t expected = recorded[index] >= 127 && recorded[index] <= 129 ? 128 : recorded[index];
    ASSERT_EQ(joined[index], expected) << "byte " << index;
  }
  EXPECT_GT(spans.size(), 3u);  // taken over as it came, not in one piece
  // Each span fits one message here, since the viewer is not set up as a handheld.
  EXPECT_EQ(link.sentOn(soundChannel).size(), spans.size());
  sound.closeSoundIn();
  EXPECT_FALSE(sound.recorderOpen());
}

// The box is checked and the viewer declines sound, so the viewer's answer alone must hold the
// sound back. The level is still measured, because the meter does not depend on sending.
TEST_F(SoundFixture, NothingIsSentUnlessTheViewerPlaysSoundAndTheBoxIsChecked) {
  microphone.setBursts({4000});
  ASSERT_EQ(sound.initSoundIn(), 0);
  ASSERT_TRUE(sound.turnOnRecording());
  const auto bytes = rampBytes(16000, 3);
  microphone.feed(bytes.data(), 16000);
  ASSERT_TRUE(maintainUntil([&] { return sound.didOneFullBuffer(); }));
  link.willPlaySound = false;
  sound.sendSoundToRemote = true;
  microphone.feed(bytes.data(), 4000);
  // The mark counts words of 4 bytes, so 4000 bytes put it at 1000. Waiting for it proves the
  // sound was taken over, and an empty link then means it was withheld, not merely late.
  ASSERT_TRUE(maintainUntil([&] { return sound.currentMarkInBuffer() == 1000; }));
  EXPECT_TRUE(link.sent.empty());
  EXPECT_GT(sound.microphoneLevel, 0);
  // A second open is refused with its own text while the first recorder stays open.
  EXPECT_EQ(sound.initSoundIn(), -1);
  EXPECT_EQ(sound.soundErrorString(), "Microphone already open by you.");
}

// A recorder of 16-bit stereo at 44100 Hz has a buffer of 352800 bytes: spans wait until
// they reach 64000 bytes, or until the mark is within 64000 words of the end.
class LargeFormatSound : public SoundFixture {
 protected:
  // A frame is 4 bytes, so a second is 176400 bytes and the buffer holds two seconds, or 88200
  // words. The mark comes within 64000 words of the end at about word 24200, which is byte 96800.
  LargeFormatSound() : SoundFixture({44100, 2, 2}) {}
};

TEST_F(LargeFormatSound, SpansAreTakenAt64000BytesOrNearTheEnd) {
  // 4099 is not a multiple of 4, so a burst can end in the middle of a frame.
  microphone.setBursts({4099});
  std::vector<int32_t> lengths;
  sound.onSpanTaken([&](const uint8_t*, int32_t length, int32_t) { lengths.push_back(length); });
  ASSERT_EQ(sound.initSoundIn(), 0);
  ASSERT_TRUE(sound.turnOnRecording());
  std::vector<uint8_t> silence(352800, 0);
  microphone.feed(silence.data(), 352800);
  ASSERT_TRUE(maintainUntil([&] { return sound.didOneFullBuffer(); }));

  microphone.feed(silence.data(), 40000);
  ASSERT_TRUE(maintainUntil([&] { return microphone.waiting() == 0; }));
  // The device has handed everything over by now, and the extra rounds give a premature take-over
  // the chance to show itself.
  for (int round = 0; round < 20; ++round) sound.soundMaintainIn();
  EXPECT_TRUE(lengths.empty());  // 40000 bytes are less than 64000
  EXPECT_EQ(sound.currentMarkInBuffer(), 0);

  // This brings the total to 70000 bytes, past the threshold of 64000.
  microphone.feed(silence.data(), 30000);
  ASSERT_TRUE(maintainUntil([&] { return !lengths.empty(); }));
  const int32_t markWord = sound.currentMarkInBuffer();
  // The span may be taken before the last burst arrives, so the mark is only known to be at least
  // 64000 bytes along, not exactly 70000.
  EXPECT_GE(markWord * 4, 64000);
  // The callback sees converted sound, one byte for each sample at 8000 Hz. A mark of 17500 words
  // is 17500 frames, which gives 17500 * 8000 / 44100 = 3174 samples. The tolerance of 2 allows
  // for rounding in the conversion.
  EXPECT_NEAR(lengths[0], markWord * 4 / 4 * 8000 / 44100, 2);

  // Near the end every span is taken as soon as it is seen.
  microphone.feed(silence.data(), 352800 - 70000);
  // The last feed makes the total exactly 352800 bytes, so the mark returns to 0. The second
  // condition requires that a further span was really taken on the way.
  ASSERT_TRUE(maintainUntil([&] { return sound.currentMarkInBuffer() == 0 && lengths.size() > 1; }));
}

TEST_F(SoundFixture, AHandheldViewerGetsPiecesOf1000Bytes) {
  std::vector<uint8_t> samples(2500, 140);
  link.palm = true;
  // Called directly, without opening the recorder, so the split depends only on the length and the
  // link.
  sound.sendRecordedDataI(samples.data(), 2500, 3);
  std::vector<int32_t> pieces;
  for (const auto& message : link.sentOn(soundChannel)) {
    std::vector<uint8_t> unpacked(soundBufferBytes);
    unpackedSound piece;
    ASSERT_TRUE(readSoundMessage(message.data(), static_cast<int32_t>(message.size()), unpacked.data(), piece));
    EXPECT_EQ(piece.level, 3);
    pieces.push_back(piece.length);
  }
  EXPECT_EQ(pieces, (std::vector<int32_t>{1000, 1000, 500}));

  // The same 2500 bytes leave as one message for a viewer that is not a handheld, and not at all
  // when the link is down.
  link.sent.clear();
  link.palm = false;
  sound.sendRecordedDataI(samples.data(), 2500, 3);
  EXPECT_EQ(link.sentOn(soundChannel).size(), 1u);
  link.sent.clear();
  link.connected = false;
  sound.sendRecordedDataI(samples.data(), 2500, 3);
  EXPECT_TRUE(link.sent.empty());
}

// The message is packed into a full-capacity buffer and then cut to the returned length. The
// sample count must be from 1 to soundBufferBytes: packing returns -1 otherwise, and the cast
// would turn that into an enormous size.
std::vector<uint8_t> soundMessage(size_t samples, uint8_t value, int32_t level) {
  std::vector<uint8_t> raw(samples, value), message(soundMessageCapacity);
  message.resize(static_cast<size_t>(packSoundMessage(message.data(), raw.data(), static_cast<int32_t>(samples), level)));
  return message;
}

TEST_F(SoundFixture, ReceivedSoundIsDelayedThenPlayedThroughTheFirstFreeBuffer) {
  ASSERT_EQ(sound.initSoundOut(), 0);
  sound.playSoundFromRemote = true;
  // With notices held, played buffers stay in use until finishPlaying, which lets the test run out
  // of them.
  speakers.holdNotices(true);
  const auto piece = soundMessage(400, 90, 4);
  // Collected for more than 8 ticks, then played as one buffer.
  for (int tick = 0; tick < 9; ++tick) {
    // The ninth call comes at tick 8, which is not yet more than 8 ticks, so nothing plays. The
    // tenth, after the loop, comes at tick 9 and releases all ten pieces together: 10 * 400 = 4000
    // bytes.
    sound.soundCallBack(piece.data(), static_cast<int32_t>(piece.size()));
    clock.advance(1);
  }
  EXPECT_EQ(speakers.buffersPlayed(), 0);
  EXPECT_EQ(sound.speakerLevel, 4);
  sound.soundCallBack(piece.data(), static_cast<int32_t>(piece.size()));
  EXPECT_EQ(speakers.buffersPlayed(), 1);
  EXPECT_EQ(speakers.played().size(), 4000u);
  EXPECT_EQ(sound.delayBufferPos(), 0);

  // Four buffers in use: the fifth sound is lost until one is free again.
  for (int round = 0; round < 4; ++round) {
    // Nine ticks make each single piece due at once. One buffer is already in use, so the first
    // three rounds take the other three and the fourth round finds none.
    clock.advance(9);
    sound.soundCallBack(piece.data(), static_cast<int32_t>(piece.size()));
  }
  EXPECT_EQ(speakers.buffersPlayed(), 4);
  EXPECT_EQ(sound.soundsLost(), 1);
  speakers.finishPlaying();
  clock.advance(9);
  sound.soundCallBack(piece.data(), static_cast<int32_t>(piece.size()));
  EXPECT_EQ(speakers.buffersPlayed(), 5);
  // The lost sound is not kept for a retry, since the count stays at 1 and only the new piece
  // plays.
  EXPECT_EQ(sound.soundsLost(), 1);
}

// The clock stands still, so nothing becomes due and the buffer can only grow. 10000 + 9999 =
// 19999 still fits, while one byte more would make 20000 and is dropped whole, leaving the
// position as it was.
TEST_F(SoundFixture, TheDelayBufferDropsWhatWouldFillItPast19999Bytes) {
  ASSERT_EQ(sound.initSoundOut(), 0);
  sound.playSoundFromRemote = true;
  const auto big = soundMessage(10000, 100, 1);
  sound.soundCallBack(big.data(), static_cast<int32_t>(big.size()));
  EXPECT_EQ(sound.delayBufferPos(), 10000);
  const auto rest = soundMessage(9999, 100, 1);
  sound.soundCallBack(rest.data(), static_cast<int32_t>(rest.size()));
  EXPECT_EQ(sound.delayBufferPos(), 19999);
  const auto one = soundMessage(1, 100, 1);
  sound.soundCallBack(one.data(), static_cast<int32_t>(one.size()));
  EXPECT_EQ(sound.delayBufferPos(), 19999);
}

// initSoundOut is not called, so the speakers are closed. Messages are still read, which is why
// the level follows them, but nothing collects in the delay buffer.
TEST_F(SoundFixture, WithTheSpeakersOffReceivedSoundIsUnpackedAndDiscarded) {
  sound.playSoundFromRemote = true;
  const auto piece = soundMessage(500, 60, 6);
  for (int round = 0; round < 3; ++round) {
    clock.advance(20);
    sound.soundCallBack(piece.data(), static_cast<int32_t>(piece.size()));
  }
  EXPECT_EQ(sound.speakerLevel, 6);
  EXPECT_EQ(sound.delayBufferPos(), 0);
  EXPECT_EQ(speakers.buffersPlayed(), 0);
  EXPECT_EQ(sound.messagesRefused(), 0);
  // The length field promises 50 packed bytes and only two bytes follow, so the message is refused
  // and counted.
  const uint8_t cut[] = {28, 0, 50, 1, 2};
  sound.soundCallBack(cut, sizeof cut);
  EXPECT_EQ(sound.messagesRefused(), 1);
}

// The device's own reason, "busy", does not reach the user: the microphone failure gives a fixed
// text.
TEST(SoundDevices, FailuresGiveTheirTexts) {
  manualTickClock clock;
  memorySoundSource microphone;
  memorySoundSink speakers;
  microphone.failOpen("busy");
  speakers.failOpen("busy");
  sessionSound sound(microphone, speakers, clock);
  EXPECT_EQ(sound.initSoundIn(), -1);
  EXPECT_EQ(sound.soundErrorString(), "Could not open microphone.");
  EXPECT_EQ(sound.initSoundOut(), -1);
  EXPECT_FALSE(sound.soundInitialized());
}

struct boxCase {
  soundBoxes in;
  soundBoxes out;
};

TEST(SoundBoxes, RulesBetweenTheBoxes) {
  auto boxes = [](bool microphone, bool speakers, bool playThrough, bool send, bool playReceived) {
    soundBoxes result;
    result.microphone = microphone;
    result.speakers = speakers;
    result.playThrough = playThrough;
    result.sendRecorded = send;
    result.playReceived = playReceived;
    return result;
  };
  // The first three flags say which boxes end up checked, the last three which ones can be used.
  struct expected {
    bool playThrough, send, playReceived, playThroughEnabled, sendEnabled, playReceivedEnabled;
  };
  // Sending needs the microphone, playing received sound needs the speakers, and play-through
  // needs both. Every row starts with the three dependent boxes checked, so a false in the first
  // half of a result means the rule unchecked that box.
  const std::pair<soundBoxes, expected> cases[] = {
      {boxes(true, true, true, true, true), {true, true, true, true, true, true}},
      // Unchecking the microphone unchecks and disables sending and the play-through test.
      {boxes(false, true, true, true, true), {false, false, true, false, false, true}},
      {boxes(true, false, true, true, true), {false, true, false, false, true, false}},
      {boxes(false, false, true, true, true), {false, false, false, false, false, false}},
  };
  for (const auto& [in, want] : cases) {
    const soundBoxes out = adjustSoundBoxes(in);
    EXPECT_EQ(out.playThrough, want.playThrough);
    EXPECT_EQ(out.sendRecorded, want.send);
    EXPECT_EQ(out.playReceived, want.playReceived);
    EXPECT_EQ(out.playThroughEnabled, want.playThroughEnabled);
    EXPECT_EQ(out.sendRecordedEnabled, want.sendEnabled);
    EXPECT_EQ(out.playReceivedEnabled, want.playReceivedEnabled);
  }
}

}  // namespace
}  // namespace pendrel
