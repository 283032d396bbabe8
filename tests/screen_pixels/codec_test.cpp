/*
 * Checks the change streams, the equal-pixel streams and the block and RLE codecs against byte
 * strings written out by hand, then by round trips over generated data, and last with damaged or
 * oversized input. Small helpers size the output buffers with the bound functions, call the
 * encoder and cut the result to the reported length, so that the tests can compare whole vectors.
 * The hand-written strings pin the format itself; a round trip alone would still pass if packer
 * and unpacker changed in the same way.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "screen/block_codec.h"
#include "screen/pixel_streams.h"
#include "screen/rle_codec.h"

namespace pendrel {
namespace {

using bytes = std::vector<uint8_t>;

bytes commandBytes(int32_t count, int32_t type) {
  // Three bytes hold the longest form: one lead byte and a 16-bit count.
  uint8_t buffer[3];
  int32_t position = 0;
  appendCommand(buffer, &position, count, type);
  return bytes(buffer, buffer + position);
}

TEST(pixelStreamTest, CommandForms) {
  // The low two bits of the first byte choose the form and bit 2 is the type. Counts to 32 fit in
  // one byte as (count - 1) << 3, so 32 gives 0xF8. Counts to 8191 put their high bits above the
  // type and set bit 0: 300 is 0x12C, so with type 4 the bytes are 0x08 + 4 + 1 = 0x0D and 0x2C.
  // Larger counts follow a lead byte with bit 1 set, high byte first.
  struct { int32_t count, type; bytes expected; } cases[] = {
      {1, 0, {0x00}},          {1, 4, {0x04}},          {32, 0, {0xF8}},         {32, 4, {0xFC}},
      {33, 0, {0x01, 33}},     {33, 4, {0x05, 33}},     {8191, 0, {0xF9, 0xFF}}, {8191, 4, {0xFD, 0xFF}},
      {8192, 0, {0x02, 0x20, 0x00}}, {65535, 4, {0x06, 0xFF, 0xFF}}, {300, 4, {0x0D, 0x2C}},
  };
  for (const auto& c : cases) EXPECT_EQ(commandBytes(c.count, c.type), c.expected) << c.count;
}

TEST(pixelStreamTest, EveryCommandReadsBack) {
  for (int32_t type : {0, 4}) {
    // Covers the full range of a count, and with it both changes of form, at 33 and at 8192.
    for (int32_t count = 1; count <= 65535; count++) {
      const bytes b = commandBytes(count, type);
      byteReader reader(b.data(), static_cast<int32_t>(b.size()));
      int32_t readCount = 0, readType = -1;
      ASSERT_TRUE(readCommand(reader, &readCount, &readType)) << count;
      ASSERT_EQ(readCount, count);
      ASSERT_EQ(readType, type);
      // A reader that took too few bytes would return the right count here and then misread the
      // next command of a real stream.
      ASSERT_TRUE(reader.atEnd());
    }
  }
}

TEST(pixelStreamTest, MalformedCommandsFail) {
  // In order: both low bits set, which is no form, with either type; a two-byte and a three-byte
  // form cut short; a count of zero in each of the long forms; and no data at all. The one-byte
  // form cannot express zero, since it stores count - 1.
  const bytes cases[] = {{0x03}, {0x07, 0x10}, {0x01}, {0x02, 0x20}, {0x01, 0x00}, {0x02, 0x00, 0x00}, {}};
  for (const bytes& b : cases) {
    byteReader reader(b.data(), static_cast<int32_t>(b.size()));
    int32_t count, type;
    EXPECT_FALSE(readCommand(reader, &count, &type)) << (b.empty() ? -1 : b[0]);
    // The failure must also stay visible in the reader, not only in the return value.
    EXPECT_FALSE(reader.ok());
  }
}

// Pixels of both depths are held as 16-bit values, so the expectations can be written in the same
// way for each.
struct changeResult {
  bytes commands;
  std::vector<uint16_t> changed;
};

changeResult change8(const bytes& newPixels, const bytes& oldPixels) {
  const int32_t n = static_cast<int32_t>(newPixels.size());
  bytes commands(changeStreamBound(n)), changed(n + 1);
  int32_t commandLength = 0, changedCount = 0;
  // The changed pixels are read through the returned pointer, not from the buffer passed in. They
  // are copied into the result here, before the local buffers go away.
  const uint8_t* result = compactUnchangedPixels8(n, newPixels.data(), oldPixels.data(), commands.data(),
                                                  changed.data(), &commandLength, &changedCount);
  return {bytes(commands.begin(), commands.begin() + commandLength),
          std::vector<uint16_t>(result, result + changedCount)};
}

changeResult change16(const std::vector<uint16_t>& newPixels, const std::vector<uint16_t>& oldPixels) {
  const int32_t n = static_cast<int32_t>(newPixels.size());
  bytes commands(changeStreamBound(n));
  std::vector<uint16_t> changed(n + 1);
  int32_t commandLength = 0, changedBytes = 0;
  const uint16_t* result = compactUnchangedPixels16(n, newPixels.data(), oldPixels.data(), commands.data(),
                                                    changed.data(), &commandLength, &changedBytes);
  // At depth 16 the size of the changed pixels comes back in bytes, at depth 8 as a number of
  // pixels, hence the division by 2.
  return {bytes(commands.begin(), commands.begin() + commandLength),
          std::vector<uint16_t>(result, result + changedBytes / 2)};
}

TEST(pixelStreamTest, ChangeStreamsAtBothDepths) {
  // In the commands type 0 counts unchanged pixels and type 4 changed ones. For the third row 0x08
  // is 2 unchanged, 0x0C is 2 changed and 0x00 is 1 unchanged. In the last row the first pixel
  // joins the change at depth 8, giving 2 changed, but the final one stays unchanged because no
  // change follows it.
  struct {
    bytes oldPixels, newPixels;
    bytes commands8;
    std::vector<uint16_t> changed8;
    bytes commands16;
    std::vector<uint16_t> changed16;
  } cases[] = {
      // A lone unchanged pixel between changed ones travels as changed at depth 8 only.
      {{1, 1, 1}, {2, 1, 2}, {0x14}, {2, 1, 2}, {0x04, 0x00, 0x04}, {2, 2}},
      {{1, 1, 1, 1}, {1, 1, 1, 1}, {0x18}, {}, {0x18}, {}},
      {{0, 0, 0, 0, 0}, {0, 0, 9, 9, 0}, {0x08, 0x0C, 0x00}, {9, 9}, {0x08, 0x0C, 0x00}, {9, 9}},
      // A first unchanged pixel joins a following change at depth 8.
      {{5, 5, 5}, {5, 6, 6}, {0x14}, {5, 6, 6}, {0x00, 0x0C}, {6, 6}},
      {{1, 2, 3}, {1, 9, 3}, {0x0C, 0x00}, {1, 9}, {0x00, 0x04, 0x00}, {9}},
  };
  for (const auto& c : cases) {
    const changeResult r8 = change8(c.newPixels, c.oldPixels);
    EXPECT_EQ(r8.commands, c.commands8);
    EXPECT_EQ(r8.changed, c.changed8);
    // The same values are widened, so any difference between the two results comes from the rules
    // of the depth and not from the data.
    const std::vector<uint16_t> new16(c.newPixels.begin(), c.newPixels.end());
    const std::vector<uint16_t> old16(c.oldPixels.begin(), c.oldPixels.end());
    const changeResult r16 = change16(new16, old16);
    EXPECT_EQ(r16.commands, c.commands16);
    EXPECT_EQ(r16.changed, c.changed16);
  }
}

TEST(pixelStreamTest, PixelStreamsAtBothDepths) {
  // Here type 4 is a repeat followed by one pixel, and type 0 a count of literals. The shortest
  // repeat is 3 pixels at depth 8 and 2 at depth 16: {7, 7, 9} is three literals (0x10) in the
  // first case, but a repeat of 2 (0x0C) and one literal in the second.
  struct { std::vector<uint16_t> pixels; bytes stream8, stream16; } cases[] = {
      {{7, 7, 7, 7, 9}, {0x1C, 7, 0x00, 9}, {0x1C, 0, 7, 0x00, 0, 9}},
      {{7, 7, 9}, {0x10, 7, 7, 9}, {0x0C, 0, 7, 0x00, 0, 9}},
      {{1, 2, 3}, {0x10, 1, 2, 3}, {0x10, 0, 1, 0, 2, 0, 3}},
      {{}, {}, {}},
      {{4, 4, 4}, {0x14, 4}, {0x14, 0, 4}},
  };
  for (const auto& c : cases) {
    const int32_t n = static_cast<int32_t>(c.pixels.size());
    bytes p8(c.pixels.begin(), c.pixels.end()), out(pixelStreamBound(n, 2));
    int32_t length = -1;
    compressEqualPixels8(p8.data(), n, out.data(), &length);
    EXPECT_EQ(bytes(out.begin(), out.begin() + length), c.stream8);
    // The 16-bit form takes its input length in bytes, hence 2 * n.
    compressEqualPixels16(c.pixels.data(), 2 * n, out.data(), &length);
    EXPECT_EQ(bytes(out.begin(), out.begin() + length), c.stream16);
  }
  // High byte first at depth 16.
  const uint16_t wide[1] = {0x1234};
  bytes out(16);
  int32_t length = 0;
  compressEqualPixels16(wide, 2, out.data(), &length);
  EXPECT_EQ(bytes(out.begin(), out.begin() + length), (bytes{0x00, 0x12, 0x34}));
}

// Streams longer than one command's count reach split into several commands and read back.
TEST(pixelStreamTest, LongStreamsRoundTrip) {
  const int32_t n = 140000;
  bytes oldPixels(n, 0), newPixels(n, 0);
  // Each pixel from 70000 on is nonzero and so differs from the old picture. The values run 2, 3,
  // 1, 3, 3, 1 and so on, never three alike, so the pixel stream consists of literals. Both the
  // unchanged and the changed stretch are 70000 long, beyond the 65535 of one command.
  for (int32_t i = 70000; i < n; i++) newPixels[i] = static_cast<uint8_t>(i % 3 == 0 ? 1 : 2 + (i / 70001));
  bytes commands(changeStreamBound(n)), changed(n);
  int32_t commandLength = 0, changedCount = 0;
  const uint8_t* changedPixels = compactUnchangedPixels8(n, newPixels.data(), oldPixels.data(), commands.data(),
                                                         changed.data(), &commandLength, &changedCount);
  bytes stream(pixelStreamBound(changedCount, 1));
  int32_t streamLength = 0;
  compressEqualPixels8(changedPixels, changedCount, stream.data(), &streamLength);
  bytes unpacked(changedCount);
  ASSERT_EQ(expandEqualPixels8(stream.data(), streamLength, unpacked.data(), changedCount), changedCount);
  // Starts from the old picture because the callback gets changed runs only; whatever the commands
  // call unchanged has to be there already.
  bytes picture = oldPixels;
  ASSERT_TRUE(applyChangeStream(commands.data(), commandLength, n, unpacked.data(), changedCount,
                                [&](int32_t first, const uint8_t* run, int32_t count) {
                                  std::copy(run, run + count, picture.begin() + first);
                                }));
  EXPECT_EQ(picture, newPixels);
}

TEST(pixelStreamTest, InconsistentStreamsAreRefused) {
  uint8_t pixels[8] = {};
  const bytes tooManyPixels = {0x1C, 7};  // (4, 4) 7 into room for 3
  EXPECT_EQ(expandEqualPixels8(tooManyPixels.data(), 2, pixels, 3), -1);
  const bytes missingLiteral = {0x08, 7};  // (2, 0) with one pixel
  EXPECT_EQ(expandEqualPixels8(missingLiteral.data(), 2, pixels, 8), -1);
  const bytes missingHalf = {0x04, 0x12};  // a 16-bit repeat with one byte
  uint16_t wide[8];
  EXPECT_EQ(expandEqualPixels16(missingHalf.data(), 2, wide, 8), -1);

  // The callback does nothing, since only the verdict counts here. The commands must cover exactly
  // pixelCount pixels and use up exactly changedCount changed ones.
  auto apply = [&](const bytes& commands, int32_t pixelCount, int32_t changedCount) {
    return applyChangeStream(commands.data(), static_cast<int32_t>(commands.size()), pixelCount, pixels,
                             changedCount, [](int32_t, const uint8_t*, int32_t) {});
  };
  // The consistent case, 2 changed and 1 unchanged pixels; the refusals below each alter the
  // commands or the counts.
  EXPECT_TRUE(apply({0x0C, 0x00}, 3, 2));
  EXPECT_FALSE(apply({0x0C, 0x00}, 4, 2));  // covers too few pixels
  EXPECT_FALSE(apply({0x0C, 0x08}, 3, 2));  // covers too many
  EXPECT_FALSE(apply({0x0C, 0x00}, 3, 1));  // takes more changed pixels than there are
  EXPECT_FALSE(apply({0x04, 0x00}, 2, 2));  // leaves changed pixels unused
  EXPECT_FALSE(apply({0x03}, 1, 0));
}

bytes pack(int32_t (*codec)(const uint8_t*, uint8_t*, int32_t), const bytes& input, int32_t bound) {
  bytes out(bound);
  const int32_t length = codec(input.data(), out.data(), static_cast<int32_t>(input.size()));
  // This cannot be an ASSERT, which returns without a value and so does not compile in a function
  // that returns bytes. The test goes on after a failure, and the resize below turns a negative
  // length into an empty result.
  EXPECT_GE(length, 0);
  out.resize(length < 0 ? 0 : length);
  return out;
}
bytes block(const bytes& input) { return pack(compress_block, input, compressBlockBound(static_cast<int32_t>(input.size()))); }
bytes rle(const bytes& input) { return pack(compress_rle, input, compressRleBound(static_cast<int32_t>(input.size()))); }
bytes text(const std::string& s) { return bytes(s.begin(), s.end()); }

TEST(blockCodecTest, KnownOutputs) {
  bytes incompressible(40);
  // 37 is odd, so i * 37 + 11 takes 256 different values modulo 256 before it repeats. Forty of
  // them hold neither a run nor a match, and the input is stored behind 0x80.
  for (int i = 0; i < 40; i++) incompressible[i] = static_cast<uint8_t>(i * 37 + 11);
  bytes stored = {0x80};
  stored.insert(stored.end(), incompressible.begin(), incompressible.end());
  // A run is written as a zero byte, its length less 16 in two bytes, and the value. The longest
  // run is 4095, and 4095 - 16 = 0x0FEF; the 4096th zero is left over as a literal.
  bytes zeros4096Out = {0x40, 0x80, 0x00, 0, 0x0F, 0xEF, 0, 0};
  bytes seventeenThenRun = text("abcdefghijklmnopq");
  seventeenThenRun.insert(seventeenThenRun.end(), 100, 'z');
  bytes seventeenThenRunOut = {0x40, 0x00, 0x00};
  seventeenThenRunOut.insert(seventeenThenRunOut.end(), seventeenThenRun.begin(), seventeenThenRun.begin() + 16);
  // The run of 100 is stored as 100 - 16 = 84.
  seventeenThenRunOut.insert(seventeenThenRunOut.end(), {0x40, 0x00, 'q', 0, 0, 84, 'z'});
  bytes cycleTwice(512);
  for (int i = 0; i < 512; i++) cycleTwice[i] = static_cast<uint8_t>(i * 37 + 11);
  bytes cycleTwiceOut = {0x40};
  for (int group = 0; group < 16; group++) {
    cycleTwiceOut.insert(cycleTwiceOut.end(), {0x00, 0x00});
    cycleTwiceOut.insert(cycleTwiceOut.end(), cycleTwice.begin() + 16 * group, cycleTwice.begin() + 16 * group + 16);
  }
  // The second 256 bytes take 14 matches of 18 and one of 4, since 14 * 18 + 4 = 256. These 15
  // items set 15 bits, moved up by one to fill the word: 0xFFFE. A match holds its distance in the
  // upper 12 bits and its length less 3 in the lower 4, so 256 back for 18 bytes is 0x100F.
  cycleTwiceOut.insert(cycleTwiceOut.end(), {0xFF, 0xFE});
  for (int match = 0; match < 14; match++) cycleTwiceOut.insert(cycleTwiceOut.end(), {0x10, 0x0F});
  cycleTwiceOut.insert(cycleTwiceOut.end(), {0x10, 0x01});
  // A packed block starts with 0x40, then each control word, high byte first, describes up to 16
  // items from bit 15 down; a set bit means a run or a match. In "abcabcabcabc" three literals
  // precede the match, so bit 12 is set (0x1000), and 9 bytes from 3 back give 3 * 16 + 6 = 0x36.
  struct { bytes input, expected; } cases[] = {
      {bytes(100, 0), {0x40, 0x80, 0x00, 0, 0, 84, 0}},
      {incompressible, stored},
      {{}, {0x80}},
      {text("abcabcabcabc"), {0x40, 0x10, 0x00, 'a', 'b', 'c', 0x00, 0x36}},
      {bytes(4096, 0), zeros4096Out},  // the longest run, then one literal
      {text("ab"), {0x80, 'a', 'b'}},
      // Seventeen literals fill the first group; the second control word is reserved behind
      // them and carries the last literal and the run, shifted up to bit 15.
      {seventeenThenRun, seventeenThenRunOut},
      // A byte cycle of 256 repeated: 16 groups of literals, then matches 256 back (b0 0x10,
      // b1 high nibble 0) of 18 bytes each and a last one of 4.
      {cycleTwice, cycleTwiceOut},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(block(c.input), c.expected) << c.input.size();
    // The unpacker reads the hand-written form back, not only its own packer's output.
    bytes out(c.input.size() + 1);
    // The capacity is one byte more than needed, so an unpacker that writes too much shows it in
    // the returned length.
    EXPECT_EQ(expand_block(c.expected.data(), static_cast<int32_t>(c.expected.size()), out.data(),
                           static_cast<int32_t>(out.size())),
              static_cast<int32_t>(c.input.size()));
    out.resize(c.input.size());
    EXPECT_EQ(out, c.input);
  }
}

TEST(rleCodecTest, KnownOutputs) {
  bytes literals128(128);
  for (int i = 0; i < 128; i++) literals128[i] = static_cast<uint8_t>(i * 2 + 1);
  // One literal code covers at most 127 bytes, so 128 different bytes need a second code for the
  // last one.
  bytes literalsOut = {127};
  literalsOut.insert(literalsOut.end(), literals128.begin(), literals128.begin() + 127);
  literalsOut.push_back(1);
  literalsOut.push_back(literals128[127]);
  // Codes 1 to 127 announce that many literals. Runs start at 3 bytes: 0x80 + n up to 127, 0x80
  // with a count byte up to 255, and 0x81 with a two-byte count beyond that, low byte first, so
  // 300 is 0x2C, 0x01. Zeros (0x00) and spaces (0x82) have codes without a value byte, but only
  // below 256; 256 zeros use 0x81.
  struct { bytes input, expected; } cases[] = {
      {bytes(300, 0x41), {0x81, 0x2C, 0x01, 0x41}},
      {text("ab"), {2, 'a', 'b'}},
      {text("     "), {0x82, 5}},
      {bytes(200, 0), {0x00, 200}},
      {bytes(256, 0), {0x81, 0x00, 0x01, 0x00}},
      {bytes(130, 'x'), {0x80, 130, 'x'}},
      {bytes(127, 'x'), {0xFF, 'x'}},
      {text("aaab"), {0x83, 'a', 1, 'b'}},
      {text("abbb"), {1, 'a', 0x83, 'b'}},
      {text("aab"), {3, 'a', 'a', 'b'}},
      {literals128, literalsOut},
      {{}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rle(c.input), c.expected) << c.input.size();
    bytes out(c.input.size() + 1);
    EXPECT_EQ(expand_rle(c.expected.data(), static_cast<int32_t>(c.expected.size()), out.data(),
                         static_cast<int32_t>(out.size())),
              static_cast<int32_t>(c.input.size()));
    out.resize(c.input.size());
    EXPECT_EQ(out, c.input);
  }
}

// Codes the packer never writes for these counts still unpack by the code table.
TEST(rleCodecTest, UnpacksEveryCodeForm) {
  bytes literals = {127};
  literals.insert(literals.end(), 127, 'l');
  bytes zerosThenX(256, 0);
  zerosThenX.push_back('x');
  // The packer would write 5 times 'v' as 0x85, and three spaces as 0x82 with a count rather than
  // 0x83, 0x20. The third row shows the byte order of the long count: 0x01, 0x02 is 0x0201 = 513.
  struct { bytes packed, expected; } cases[] = {
      {{0x80, 5, 'v'}, bytes(5, 'v')},
      {{0x81, 3, 0, 'w'}, bytes(3, 'w')},
      {{0x81, 0x01, 0x02, 'w'}, bytes(513, 'w')},
      {{0x00, 1, 0x82, 2, 0x83, 0x20}, {0, 0x20, 0x20, 0x20, 0x20, 0x20}},
      {{0x81, 0x00, 0x01, 0x00, 1, 'x'}, zerosThenX},
      {literals, bytes(127, 'l')},
  };
  for (const auto& c : cases) {
    bytes out(600);
    const int32_t length = expand_rle(c.packed.data(), static_cast<int32_t>(c.packed.size()), out.data(), 600);
    ASSERT_EQ(length, static_cast<int32_t>(c.expected.size()));
    out.resize(length);
    EXPECT_EQ(out, c.expected);
  }
}

// Inputs of the kinds the screen, sound and camera produce.
std::vector<bytes> sampleInputs() {
  std::vector<bytes> inputs;
  uint32_t seed = 12345;
  // The fixed seed makes the inputs the same on each run, so a failure can be repeated. Adding a
  // call in the middle changes the data of the inputs after it.
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  bytes random(5000);
  // Takes the top byte because the low bits of such a generator repeat after short periods.
  for (uint8_t& b : random) b = static_cast<uint8_t>(next() >> 24);
  inputs.push_back(random);
  bytes textLike;
  const std::string line = "The quick brown fox jumps over the lazy dog; File  Edit  View  ";
  while (textLike.size() < 20000) {
    for (char ch : line) textLike.push_back(static_cast<uint8_t>((next() % 17 == 0) ? ' ' : ch));
    textLike.insert(textLike.end(), next() % 40, 0x20);
  }
  inputs.push_back(textLike);
  bytes gradient(26896);
  // A ramp from 0 to 255 over each row of 164 pixels, repeated for 164 rows.
  for (size_t i = 0; i < gradient.size(); i++) gradient[i] = static_cast<uint8_t>((i % 164) * 255 / 163);
  inputs.push_back(gradient);
  bytes flat(53792, 0xEE);
  // Breaks the flat area with single bytes 997 apart, so long runs alternate with lone literals.
  for (size_t i = 0; i < flat.size(); i += 997) flat[i] = static_cast<uint8_t>(i);
  inputs.push_back(flat);
  inputs.push_back(bytes(65535, 0));
  bytes randomMax(65535);
  for (uint8_t& b : randomMax) b = static_cast<uint8_t>(next() >> 24);
  inputs.push_back(randomMax);
  // Every length from 0 to 39, with only three byte values so that short repeats occur often and
  // fall close to the end.
  for (int32_t n = 0; n < 40; n++) {
    bytes small(n);
    for (uint8_t& b : small) b = static_cast<uint8_t>(next() % 3);
    inputs.push_back(small);
  }
  // Repeats further back than the 32768 positions the hash table keeps.
  bytes far(60000);
  for (size_t i = 0; i < far.size(); i++) far[i] = static_cast<uint8_t>((i * 7) % 251 ^ (i / 3000));
  inputs.push_back(far);
  return inputs;
}

TEST(blockCodecTest, RoundTripsAndNeverGrowsByMoreThanOneByte) {
  for (const bytes& input : sampleInputs()) {
    const bytes packed = block(input);
    // Storing the input costs just the flag byte, which sets this limit.
    ASSERT_LE(packed.size(), input.size() + 1);
    // The fill differs from the zeros that some inputs consist of, so a byte the unpacker skipped
    // would show up as a difference. The capacity passed below is the exact size, without the
    // spare byte.
    bytes out(input.size() + 1, 0xAA);
    const int32_t length = expand_block(packed.data(), static_cast<int32_t>(packed.size()), out.data(),
                                        static_cast<int32_t>(input.size()));
    ASSERT_EQ(length, static_cast<int32_t>(input.size()));
    out.resize(length);
    ASSERT_EQ(out, input) << input.size();
  }
}

TEST(rleCodecTest, RoundTripsWithinItsBound) {
  for (const bytes& input : sampleInputs()) {
    const bytes packed = rle(input);
    ASSERT_LE(static_cast<int32_t>(packed.size()), compressRleBound(static_cast<int32_t>(input.size())));
    bytes out(input.size());
    const int32_t length = expand_rle(packed.data(), static_cast<int32_t>(packed.size()), out.data(),
                                      static_cast<int32_t>(input.size()));
    ASSERT_EQ(length, static_cast<int32_t>(input.size()));
    ASSERT_EQ(out, input) << input.size();
  }
}

TEST(blockCodecTest, MalformedInputIsRefused) {
  struct { bytes input; int32_t capacity; } cases[] = {
      {{}, 10},                                 // no flag byte
      {{0x40, 0x80}, 10},                       // half a control word
      {{0x40, 0x80, 0x00, 0x00}, 10},           // half a match
      {{0x40, 0x80, 0x00, 0x00, 0x30}, 10},     // offset 3 with nothing written yet
      {{0x40, 0x40, 0x00, 'a', 0x00, 0x2F}, 40},  // offset 2 after one byte
      {{0x40, 0x80, 0x00, 0x00, 0x00, 5}, 40},    // run without its value
      {{0x40, 0x80, 0x00, 0x00, 0x0F, 0xEF, 1}, 4094},  // run of 4095 into 4094
      {{0x40, 0x00, 0x00, 'a', 'b', 'c'}, 2},     // literals past the capacity
      {{0x80, 1, 2, 3}, 2},                       // stored data past the capacity
      {{0x40, 0x40, 0x00, 'a', 0x00, 0x1F}, 17},  // match of 18 into room for 16 more
  };
  for (const auto& c : cases) {
    // The 16 marked bytes behind the capacity reveal a write past it, even when the call correctly
    // returns -1.
    bytes out(c.capacity + 16, 0x5A);
    EXPECT_EQ(expand_block(c.input.data(), static_cast<int32_t>(c.input.size()), out.data(), c.capacity), -1)
        << c.input.size();
    for (size_t i = c.capacity; i < out.size(); i++) ASSERT_EQ(out[i], 0x5A) << "wrote past the capacity";
  }
  // The counterpart of the last refused case, now with room for all 1 + 18 bytes. The match
  // reaches 1 back for 18 bytes and so reads bytes it has just written itself; copying the source
  // as one block beforehand would not give 19 times 'a'.
  const bytes good = {0x40, 0x40, 0x00, 'a', 0x00, 0x1F};
  uint8_t out[19];
  EXPECT_EQ(expand_block(good.data(), 6, out, 19), 19);
  EXPECT_EQ(std::string(out, out + 19), std::string(19, 'a'));
}

TEST(rleCodecTest, MalformedInputIsRefused) {
  // Codes that lack literals, a count or a value come first; then output one byte too long for its
  // capacity, such as a run of 0x012C = 300 into 299.
  struct { bytes input; int32_t capacity; } cases[] = {
      {{5, 'a', 'b'}, 10},  {{0x00}, 10},        {{0x82}, 10},          {{0x80, 4}, 10},
      {{0x81, 1, 0}, 300},  {{0x85}, 10},        {{0x85, 'x'}, 4},      {{0x81, 0x2C, 0x01, 0}, 299},
      {{3, 'a', 'b', 'c'}, 2},
  };
  for (const auto& c : cases) {
    bytes out(c.capacity + 16, 0x5A);
    EXPECT_EQ(expand_rle(c.input.data(), static_cast<int32_t>(c.input.size()), out.data(), c.capacity), -1)
        << static_cast<int>(c.input[0]);
    for (size_t i = c.capacity; i < out.size(); i++) ASSERT_EQ(out[i], 0x5A) << "wrote past the capacity";
  }
}

TEST(rleCodecTest, ZeroCountRunsWriteNothing) {
  // All four forms with an explicit count, each set to zero. Unlike a pixel command with count
  // zero, they are valid, and with no capacity the output pointer may be null.
  const bytes empty = {0x00, 0x00, 0x82, 0x00, 0x80, 0x00, 'v', 0x81, 0x00, 0x00, 'w'};
  EXPECT_EQ(expand_rle(empty.data(), static_cast<int32_t>(empty.size()), nullptr, 0), 0);
}

TEST(blockCodecTest, OutOfRangeLengthsAreRefused) {
  bytes out(16);
  // The codecs take 0 to 65535 bytes. The buffer has only 16, so the length must be refused before
  // any data is read.
  EXPECT_EQ(compress_block(out.data(), out.data(), -1), -1);
  EXPECT_EQ(compress_rle(out.data(), out.data(), 65536), -1);
}

}  // namespace
}  // namespace pendrel
