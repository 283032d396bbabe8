// The frame layout, built independently here from MD5 and DES and compared byte for byte.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "security/des.h"
#include "security/md5.h"
#include "security/protection.h"
#include "stream/stream_frame.h"
#include "tests/stream/stream_fixture.h"

namespace pendrel {
namespace {

using testing::pattern;
using testing::streamKey;

// Each of the first three bytes is widened to uint32_t before it is shifted. A bare uint8_t would
// be promoted to signed int, where a byte of 0x80 or more shifted left by 24 does not fit.
uint32_t bigEndian(const uint8_t* at) {
  return (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) | at[3];
}

// Returns the sixteen key bytes and drops the seventeenth of the buffer. A short text such as
// "secret" therefore still adds sixteen bytes to whatever is hashed with it.
std::vector<uint8_t> keyBytes(const char* text) {
  char key[17];
  fillStreamKey(key, text);
  return std::vector<uint8_t>(key, key + 16);
}

struct lengthCase {
  int32_t length;
  bool digest;
  // The value of the four-byte prefix, which does not count itself: the whole frame is this plus
  // 4.
  uint32_t lengthField;
};

// The frame is prefix 4, channel and two flags 3, digest 16 if asked for, data length 4, then data
// and fill. For 13 bytes without a digest that is 4 + 3 + 4 + 13 + 3 = 27, so the prefix holds 23.
TEST(streamFrame, lengthFieldAndFillFollowTheRoundingRule) {
  const lengthCase cases[] = {
      {0, false, 15}, {0, true, 31}, {7, false, 15}, {8, false, 23}, {9, false, 23},
      {16, true, 47}, {13, false, 23}, {199999, true, 200023}, {200000, true, 200031},
  };
  MD5_CTX context;
  const streamKey ravel("ravel");
  for (const lengthCase& c : cases) {
    SCOPED_TRACE(c.length);
    const auto data = pattern(c.length);
    // Sixteen spare bytes of 0xEE follow the frame, so the last check of the loop can read the
    // byte just past it and see whether it was touched.
    std::vector<uint8_t> frame(static_cast<size_t>(frameSize(c.length, c.digest)) + 16, 0xEE);
    const int32_t size = buildFrame(frame.data(), 9, data.data(), c.length, c.digest, 0, ravel, context);
    ASSERT_EQ(size, static_cast<int32_t>(c.lengthField) + 4);
    EXPECT_EQ(bigEndian(frame.data()), c.lengthField);
    EXPECT_EQ(frame[4], 9);
    EXPECT_EQ(frame[5], c.digest ? 1 : 0);
    EXPECT_EQ(frame[6], 0);
    // The data length follows the seven leading bytes directly, or comes after the sixteen digest
    // bytes, at 7 + 16 = 23.
    const size_t lengthAt = c.digest ? 23 : 7;
    EXPECT_EQ(bigEndian(&frame[lengthAt]), static_cast<uint32_t>(c.length));
    const size_t dataAt = lengthAt + 4;
    // An empty vector may return a null pointer, which memcmp must not be given even for zero
    // bytes.
    if (!data.empty()) {
      EXPECT_EQ(0, std::memcmp(&frame[dataAt], data.data(), data.size()));
    }
    // The fill is 1 to 8 bytes and never 0: 13 bytes take 3, while 16 bytes, already a multiple of
    // 8, take a full 8.
    const size_t fill = 8 - static_cast<size_t>(c.length % 8);
    ASSERT_EQ(dataAt + data.size() + fill, static_cast<size_t>(size));
    for (size_t i = 0; i < fill; ++i) EXPECT_EQ(frame[dataAt + data.size() + i], 0) << "fill byte " << i;
    EXPECT_EQ(frame[static_cast<size_t>(size)], 0xEE) << "wrote past the frame";
  }
}

TEST(streamFrame, digestIsMd5OfPlainDataAndTheWholeSixteenByteKey) {
  const auto data = pattern(21);
  auto salted = data;
  const auto key = keyBytes("secret");
  // The key goes after the data, and all sixteen bytes of it are hashed, not just the six letters
  // of the text.
  salted.insert(salted.end(), key.begin(), key.end());
  uint8_t expected[16];
  md5Digest(salted.data(), static_cast<uint32_t>(salted.size()), expected);

  MD5_CTX context;
  std::vector<uint8_t> frame(static_cast<size_t>(frameSize(21, true)));
  char fullKey[17];
  fillStreamKey(fullKey, "secret");
  // The digest is taken before enciphering, so it is the same with the cipher on.
  for (int32_t encrypt : {0, 1}) {
    ASSERT_GT(buildFrame(frame.data(), 1, data.data(), 21, 1, encrypt, fullKey, context), 0);
    // Only the digest at offsets 7 to 22 is compared. It must match in both rounds, although the
    // data behind it differs once it is enciphered.
    EXPECT_EQ(0, std::memcmp(&frame[7], expected, 16)) << "encrypt " << encrypt;
  }
}

struct cipherCase {
  int32_t length;
  int32_t enciphered;  // bytes from the start of the data that the cipher covers
};

// The cipher count is the length of data plus fill, kept to sixteen bits. 13 bytes fill up to 16
// and all 16 are covered; 65540 fill up to 65544, which leaves a count of 8.
TEST(streamFrame, cipherCoversDataAndFillCountedInSixteenBits) {
  const cipherCase cases[] = {{0, 8}, {13, 16}, {16, 24}, {65527, 65528}, {65528, 0}, {65540, 8}};
  char key[17];
  fillStreamKey(key, "ravel");
  MD5_CTX context;
  for (const cipherCase& c : cases) {
    SCOPED_TRACE(c.length);
    const auto data = pattern(c.length, 5);
    std::vector<uint8_t> plainArea(data);
    // Rounds up to the next multiple of 8, adding a full block when the length already is one: 13
    // - 5 + 8 = 16, and 16 - 0 + 8 = 24.
    plainArea.resize(static_cast<size_t>(c.length - c.length % 8 + 8), 0);
    std::vector<uint8_t> expected(plainArea);
    // Enciphers in place and only over the expected count. The bytes behind it stay plain in the
    // expected area, so the later comparison also proves where the cipher stops.
    ASSERT_TRUE(crypt_encode(expected.data(), static_cast<uint16_t>(c.enciphered), cryptMethodDES, key));

    std::vector<uint8_t> frame(static_cast<size_t>(frameSize(c.length, false)));
    const int32_t size = buildFrame(frame.data(), 2, data.data(), c.length, 0, 1, key, context);
    ASSERT_EQ(size, frameSize(c.length, false));
    EXPECT_EQ(frame[6], 1);
    EXPECT_EQ(bigEndian(&frame[7]), static_cast<uint32_t>(c.length)) << "the data length stays plain";
    EXPECT_EQ(0, std::memcmp(&frame[11], expected.data(), expected.size()));
  }
}

// Opens what buildFrame made, for every combination of sent and demanded protection.
TEST(streamFrame, openingReversesBuildingUnderEveryProtection) {
  // The text has seventeen characters, one more than the sixteen that the key keeps.
  char key[17];
  fillStreamKey(key, "a key of sixteen!");
  MD5_CTX context;
  // The same two flags build and open each frame. Cases where the two sides disagree are left to
  // receiverChecksInTheirOrder.
  for (int32_t verify : {0, 1})
    for (int32_t encrypt : {0, 1})
      for (int32_t length : {0, 1, 8, 100, 1023}) {
        SCOPED_TRACE(::testing::Message() << verify << encrypt << " L=" << length);
        const auto data = pattern(length, 3);
        std::vector<uint8_t> frame(static_cast<size_t>(frameSize(length, verify)));
        const int32_t size = buildFrame(frame.data(), 42, data.data(), length, verify, encrypt, key, context);
        openedFrame opened;
        // openFrame takes the body only, so the four prefix bytes are skipped and taken off the
        // size.
        ASSERT_EQ(openFrame(frame.data() + 4, size - 4, verify, encrypt, key, context, &opened),
                  frameCheck::passed);
        EXPECT_EQ(opened.channel, 42);
        ASSERT_EQ(opened.length, length);
        if (length > 0) {
          EXPECT_EQ(0, std::memcmp(opened.data, data.data(), data.size()));
        }
      }
}

struct checkCase {
  const char* name;
  int32_t verifyOut, encryptOut;  // what the sender applied
  int32_t verifyIn, encryptIn;    // what the receiver demands
  const char* receiverKey;
  // Body offsets are frame offsets less 4. With a digest, 3 to 18 is the digest and data starts at
  // 23, so 5 hits the digest, 24 the second data byte and 30 the last byte of the first enciphered
  // block.
  int tamperAt;  // body offset of a flipped byte, -1 none
  frameCheck expected;
};

// The order is digest present, cipher present, digest correct. The flags in the frame decide what
// is undone and verified, while the receiver's demands only decide what may not be absent.
TEST(streamFrame, receiverChecksInTheirOrder) {
  const checkCase cases[] = {
      {"plain, nothing demanded", 0, 0, 0, 0, "ravel", -1, frameCheck::passed},
      {"digest demanded, none sent", 0, 1, 1, 1, "ravel", -1, frameCheck::missingDigest},
      {"missing digest is found before missing cipher", 0, 0, 1, 1, "ravel", -1, frameCheck::missingDigest},
      {"cipher demanded, plain sent", 1, 0, 1, 1, "ravel", -1, frameCheck::missingEncryption},
      {"undemanded digest still verified", 1, 0, 0, 0, "other", -1, frameCheck::digestMismatch},
      {"undemanded cipher still undone", 0, 1, 0, 0, "ravel", -1, frameCheck::passed},
      {"wrong key under digest and cipher", 1, 1, 1, 1, "other", -1, frameCheck::digestMismatch},
      {"tampered data byte", 1, 0, 1, 0, "ravel", 24, frameCheck::digestMismatch},
      {"tampered enciphered byte", 1, 1, 1, 1, "ravel", 30, frameCheck::digestMismatch},
      {"tampered digest byte", 1, 1, 1, 1, "ravel", 5, frameCheck::digestMismatch},
  };
  for (const checkCase& c : cases) {
    SCOPED_TRACE(c.name);
    char sendKey[17], receiveKey[17];
    fillStreamKey(sendKey, "ravel");
    fillStreamKey(receiveKey, c.receiverKey);
    MD5_CTX context;
    const auto data = pattern(40);
    // Sized for a digest in every case. That is the larger layout, so frames without one fit too,
    // and the size returned by buildFrame tells how much is used.
    std::vector<uint8_t> frame(static_cast<size_t>(frameSize(40, true)));
    const int32_t size = buildFrame(frame.data(), 3, data.data(), 40, c.verifyOut, c.encryptOut, sendKey, context);
    uint8_t* body = frame.data() + 4;
    if (c.tamperAt >= 0) body[c.tamperAt] ^= 0x10;
    openedFrame opened;
    EXPECT_EQ(openFrame(body, size - 4, c.verifyIn, c.encryptIn, receiveKey, context, &opened), c.expected);
  }
}

TEST(streamFrame, dataLengthThatDoesNotFitTheBodyIsMalformed) {
  MD5_CTX context;
  const streamKey ravel("ravel");
  const auto data = pattern(16);
  // The body has 24 bytes behind the data length: 16 of data and 8 of fill. Claiming 24 leaves no
  // room for the fill of at least one byte, so even that is refused. The last value would overflow
  // a signed sum if anything were added to it.
  for (int32_t lie : {24, 1000, -1, 0x7FFFFFFF}) {
    SCOPED_TRACE(lie);
    std::vector<uint8_t> frame(static_cast<size_t>(frameSize(16, false)));
    const int32_t size = buildFrame(frame.data(), 3, data.data(), 16, 0, 0, ravel, context);
    // Without a digest the data length sits at frame offsets 7 to 10, high byte first.
    frame[7] = static_cast<uint8_t>(lie >> 24);
    frame[8] = static_cast<uint8_t>(lie >> 16);
    frame[9] = static_cast<uint8_t>(lie >> 8);
    frame[10] = static_cast<uint8_t>(lie);
    openedFrame opened;
    EXPECT_EQ(openFrame(frame.data() + 4, size - 4, 0, 0, ravel, context, &opened), frameCheck::malformed);
  }
  // Three leading bytes and a four-byte data length need at least 7, so a body of 5 ends inside
  // the data length.
  uint8_t tooShort[5] = {3, 0, 0, 0, 0};
  openedFrame opened;
  EXPECT_EQ(openFrame(tooShort, 5, 0, 0, ravel, context, &opened), frameCheck::malformed);
}

}  // namespace
}  // namespace pendrel
