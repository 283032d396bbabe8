// Silencing and level, conversion from a recorder's format, and the channel-6 message read
// within its length.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "channels/sound_samples.h"
#include "foundation/packing.h"

namespace pendrel {
namespace {

// The mean is the average distance from 128, and the level is the number shown for it, at most 8.
// The silenced samples are what the call leaves in the buffer.
struct levelCase {
  std::vector<uint8_t> samples;
  int32_t level;
  std::vector<uint8_t> silenced;
  double mean;
};

// In the first case the distances 2, 1, 0, 1, 2 average 1.2. After silencing they would average
// 0.8, so the mean has to be measured on the samples as they came.
TEST(CutWhiteNoise, LevelsAndSilencing) {
  const levelCase cases[] = {
      {{126, 127, 128, 129, 130}, 1, {126, 128, 128, 128, 130}, 1.2},
      {{108, 148, 108, 148}, 8, {108, 148, 108, 148}, 20.0},  // mean deviation 20 shows 8
      {{120, 136}, 8, {120, 136}, 8.0},                       // exactly 8 is 8
      {{119, 137, 128}, 6, {119, 137, 128}, 6.0},
      {{128, 128}, 0, {128, 128}, 0.0},
      {{0, 255}, 8, {0, 255}, 127.5},
  };
  for (const levelCase& test : cases) {
    // The call changes samples in place, so it works on a copy and the table stays intact.
    std::vector<uint8_t> samples = test.samples;
    // A mean distance cannot be negative, so -1 would reveal a mean that was not written.
    double mean = -1;
    EXPECT_EQ(cutWhiteNoise(samples.data(), static_cast<int32_t>(samples.size()), &mean), test.level);
    EXPECT_EQ(samples, test.silenced);
    EXPECT_NEAR(mean, test.mean, 1e-9);
  }
}

TEST(SoundConverter, SessionFormatPassesUnchanged) {
  soundConverter converter;
  converter.begin(sessionSoundFormat);
  const uint8_t input[] = {1, 2, 3, 250, 128};
  uint8_t output[8];
  EXPECT_EQ(converter.convert(input, 5, output, 8), 5);
  EXPECT_EQ(std::vector<uint8_t>(output, output + 5), std::vector<uint8_t>(input, input + 5));
  // Nothing is held back when no conversion is needed, so there is nothing left to flush.
  EXPECT_EQ(converter.flush(output, 8), 0);
}

TEST(SoundConverter, SixteenBitStereoAt16000HzBecomesMonoAt8000) {
  soundConverter converter;
  converter.begin({16000, 2, 2});
  // Four frames: left and right of each pair of frames averaged into one sample.
  std::vector<uint8_t> input;
  // Appends one frame of 4 bytes, left before right and each with its low byte first.
  auto frame = [&](int16_t left, int16_t right) {
    for (int16_t value : {left, right}) {
      input.push_back(static_cast<uint8_t>(value & 0xFF));
      input.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
    }
  };
  frame(0, 0);
  frame(0, 0);
  frame(0x7F00, 0x7F00);
  frame(-0x8000, -0x8000);
  uint8_t output[4];
  // The input length counts frames, not bytes: the 16 bytes are passed as 4. Halving the rate
  // turns them into 2 samples.
  ASSERT_EQ(converter.convert(input.data(), 4, output, 4), 2);
  // Signed 16-bit silence is 0, which lands on 128, the middle of the unsigned 8-bit range.
  EXPECT_EQ(output[0], 128);
  EXPECT_EQ(output[1], (255 + 0) / 2);  // 0x7F00 -> 255, -0x8000 -> 0
}

// The input comes in ten spans of 4410 samples, each worth 4410 * 8000 / 44100 = 800. The
// converter must carry its position from one call to the next, and the tolerance of 1 allows for a
// sample still pending at the end.
TEST(SoundConverter, SpansJoinWithoutLosingSamples) {
  soundConverter converter;
  converter.begin({44100, 1, 1});
  std::vector<uint8_t> input(44100, 200);
  uint8_t output[20000];
  int32_t total = 0;
  for (int32_t offset = 0; offset < 44100; offset += 4410)
    total += converter.convert(input.data() + offset, 4410, output, 20000);
  EXPECT_NEAR(total, 8000, 1);
  // Each call writes from the start of output, so this is the first sample of the last span.
  // Averaging a constant 200 must give 200 there too, with no dip where two spans join.
  EXPECT_EQ(output[0], 200);
}

TEST(SoundMessage, PackAndReadBack) {
  std::vector<uint8_t> samples(2500);
  for (size_t index = 0; index < samples.size(); ++index)
    samples[index] = static_cast<uint8_t>(128 + 60 * std::sin(index * 0.3));
  std::vector<uint8_t> message(soundMessageCapacity);
  const int32_t length = packSoundMessage(message.data(), samples.data(), 2500, 5);
  // The type, the two-byte length and the level take 4 bytes, so a longer message has packed data
  // in it.
  ASSERT_GT(length, 4);
  EXPECT_EQ(message[0], soundMessageType);
  std::vector<uint8_t> unpacked(soundBufferBytes);
  unpackedSound sound;
  ASSERT_TRUE(readSoundMessage(message.data(), length, unpacked.data(), sound));
  EXPECT_EQ(sound.length, 2500);
  EXPECT_EQ(sound.level, 5);
  EXPECT_EQ(std::vector<uint8_t>(unpacked.begin(), unpacked.begin() + 2500), samples);
  // No samples at all, or one more than the buffer holds, gives -1 in place of a length.
  EXPECT_EQ(packSoundMessage(message.data(), samples.data(), 0, 1), -1);
  EXPECT_EQ(packSoundMessage(message.data(), samples.data(), soundBufferBytes + 1, 1), -1);
}

TEST(SoundMessage, MessagesThatDoNotReadAreRefused) {
  const uint8_t samples[40] = {128, 129, 130};
  std::vector<uint8_t> good(soundMessageCapacity);
  const int32_t length = packSoundMessage(good.data(), samples, 40, 3);
  // Cut to its real length, so the last byte is the level and size() is the true message length
  // for the cases below.
  good.resize(static_cast<size_t>(length));
  // Rewrites only the two length bytes after the type, so the rest of the message stays valid and
  // a refusal can only come from the length.
  auto withLength = [&](int32_t packed) {
    std::vector<uint8_t> message = good;
    int32_t offset = 1;
    stuffShort(message.data(), &offset, packed);
    return message;
  };
  const std::vector<std::vector<uint8_t>> refused = {
      {},
      {28},
      {28, 0},
      std::vector<uint8_t>(good.begin(), good.end() - 1),  // no level
      withLength(length),                                   // runs past the message
      withLength(0x7FFF),
      withLength(-2),
      withLength(0),
      {28, 0, 2, 0x40, 0x00, 4},                             // packed data cut inside its control word
  };
  std::vector<uint8_t> unpacked(soundBufferBytes);
  for (const auto& message : refused) {
    unpackedSound sound;
    EXPECT_FALSE(readSoundMessage(message.data(), static_cast<int32_t>(message.size()), unpacked.data(), sound))
        << "length " << message.size();
  }
  // A level outside 0 to 8 is taken as the nearest level.
  std::vector<uint8_t> loud = good;
  // The level is the last byte, and 100 is brought down to 8 without refusing the sound.
  loud.back() = 100;
  unpackedSound sound;
  ASSERT_TRUE(readSoundMessage(loud.data(), static_cast<int32_t>(loud.size()), unpacked.data(), sound));
  EXPECT_EQ(sound.level, 8);
}

}  // namespace
}  // namespace pendrel
