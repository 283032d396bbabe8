/*
 * Checks DES in ECB mode at three levels: whole messages through crypt_encode and crypt_decode,
 * single blocks through des_ecb_encrypt, and many blocks at once through desSlicedECB. A published
 * example fixes the single-block form and the message form to known bytes. The single-block form
 * then serves as the reference for the sliced form and for long messages. Each lower-level form
 * needs its own key setup first, des_set_key or desRoundKeysFor, while the message calls take the
 * raw 8-byte key. Data is transformed in place throughout.
 */
#include "security/des.h"
#include "security/des_sliced.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace pendrel {
namespace {

// Turns pairs of hex digits into bytes until it meets the terminator at an even position. The text
// must have an even number of digits, or the loop steps over its end, and out must have room for
// half as many bytes as there are digits.
void fromHex(const char* text, uint8_t* out) {
  for (size_t i = 0; text[2 * i]; ++i) {
    unsigned value = 0;
    std::sscanf(text + 2 * i, "%2x", &value);
    out[i] = static_cast<uint8_t>(value);
  }
}

// The ECB example of FIPS 81 (appendix B, table B1): "Now is the time for all " under
// key 0123456789abcdef.
TEST(DES, ReproducesTheFips81EcbExample) {
  uint8_t key[8];
  fromHex("0123456789abcdef", key);
  uint8_t data[24];
  // Copies exactly three blocks; the string's terminator stays behind, since a 25th byte would
  // break the multiple-of-8 rule.
  std::memcpy(data, "Now is the time for all ", 24);
  uint8_t expected[24];
  fromHex("3fa40e8a984d48156a271787ab8883f9893d51ec4b563b53", expected);

  ASSERT_TRUE(crypt_encode(data, 24, cryptMethodDES, key));
  EXPECT_EQ(std::memcmp(data, expected, 24), 0);
  ASSERT_TRUE(crypt_decode(data, 24, cryptMethodDES, key));
  EXPECT_EQ(std::memcmp(data, "Now is the time for all ", 24), 0);
}

TEST(DES, SingleBlockInterfaceMatchesAndWorksInPlace) {
  uint8_t key[8];
  fromHex("0123456789abcdef", key);
  des_ks_struct schedule;
  des_set_key(key, &schedule);
  uint8_t block[8];
  std::memcpy(block, "Now is t", 8);
  // The last argument picks the direction, 1 to encipher and 0 to decipher, with the same schedule
  // serving both. Input and output are the same block, so the function must read it fully before
  // writing.
  des_ecb_encrypt(block, block, &schedule, 1);
  uint8_t expected[8];
  fromHex("3fa40e8a984d4815", expected);
  EXPECT_EQ(std::memcmp(block, expected, 8), 0);
  des_ecb_encrypt(block, block, &schedule, 0);
  EXPECT_EQ(std::memcmp(block, "Now is t", 8), 0);
}

TEST(DES, ParityBitsAreIgnored) {
  uint8_t key[8];
  fromHex("0123456789abcdef", key);
  uint8_t flipped[8];
  // Flips the lowest bit of each key byte, for example 0x23 to 0x22. DES uses only the other 56
  // bits, so both keys must give the same ciphertext.
  for (int i = 0; i < 8; ++i) flipped[i] = key[i] ^ 1;
  uint8_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  crypt_encode(a, 8, cryptMethodDES, key);
  crypt_encode(b, 8, cryptMethodDES, flipped);
  EXPECT_EQ(std::memcmp(a, b, 8), 0);
}

TEST(DES, BlockRules) {
  const uint8_t key[8] = {'Q', 'O', 'W', 'L', 'T', 'R', 'I', 'X'};
  uint8_t twelve[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  uint8_t copy[12];
  std::memcpy(copy, twelve, 12);
  // Twelve bytes are one and a half blocks. The length has to be checked before any work, or the
  // first block would already be enciphered when the call fails.
  EXPECT_FALSE(crypt_encode(twelve, 12, cryptMethodDES, key));
  EXPECT_EQ(std::memcmp(twelve, copy, 12), 0) << "a refused call changes nothing";
  // Zero bytes is a valid message of no blocks, so the call succeeds and touches nothing.
  EXPECT_TRUE(crypt_encode(twelve, 0, cryptMethodDES, key));
  EXPECT_EQ(std::memcmp(twelve, copy, 12), 0);
  EXPECT_FALSE(crypt_encode(twelve, 8, 1, key)) << "unknown method";

  uint8_t twoEqual[16] = {9, 8, 7, 6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
  ASSERT_TRUE(crypt_encode(twoEqual, 16, cryptMethodDES, key));
  EXPECT_EQ(std::memcmp(twoEqual, twoEqual + 8, 8), 0) << "ECB has no chaining";
}

// The sliced form against the one-block-at-a-time form, both ways, for keys with odd parity
// and without, the weak key, and counts around a batch.
TEST(DES, SlicedBlocksEqualTheBlockAtATimeTransform) {
  // The fixed seed gives the same keys and data on every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::vector<std::vector<uint8_t>> keys = {{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef},
                                            {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01},
                                            {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
                                            {'r', 'a', 'v', 'e', 'l', 0, 0, 0}};
  for (int i = 0; i < 4; ++i) {
    std::vector<uint8_t> key(8);
    for (uint8_t& byte : key) byte = static_cast<uint8_t>(random());
    keys.push_back(key);
  }
  for (const std::vector<uint8_t>& key : keys) {
    des_ks_struct schedule;
    des_set_key(key.data(), &schedule);
    desRoundKeys roundKeys;
    desRoundKeysFor(key.data(), roundKeys);
    // The counts sit on and beside 64 and 256, so full groups, a lone leftover block and nearly
    // full groups are all met. 700 is two groups of 256 and 188 more.
    for (size_t blocks : {size_t{1}, size_t{2}, size_t{63}, size_t{64}, size_t{65}, size_t{255}, size_t{256},
                          size_t{257}, size_t{700}}) {
      std::vector<uint8_t> plain(blocks * 8);
      for (uint8_t& byte : plain) byte = static_cast<uint8_t>(random());
      std::vector<uint8_t> expected = plain;
      for (size_t b = 0; b < blocks; ++b) des_ecb_encrypt(&expected[b * 8], &expected[b * 8], &schedule, 1);
      std::vector<uint8_t> sliced = plain;
      desSlicedECB(sliced.data(), blocks, roundKeys, true);
      ASSERT_EQ(sliced, expected) << blocks << " blocks, key byte 0 = " << int{key[0]};
      // Deciphers the output of the call above with the same round keys; only the flag changes.
      desSlicedECB(sliced.data(), blocks, roundKeys, false);
      ASSERT_EQ(sliced, plain) << blocks << " blocks deciphered";
    }
  }
}

// A message is cut into whole sliced batches, a sliced last part when it is long enough, and
// single blocks otherwise: every cut gives the same bytes as single blocks throughout.
TEST(DES, MessagesOfEveryLengthEqualTheBlockAtATimeTransform) {
  const uint8_t key[8] = {'Q', 'O', 'W', 'L', 'T', 'R', 'I', 'X'};
  des_ks_struct schedule;
  des_set_key(key, &schedule);
  std::mt19937 random(11);
  // All lengths are multiples of 8. 312 and 320 bytes are 39 and 40 blocks, and 2360 and 2368 are
  // the same two counts after 256 blocks, so the choice for the last part is tested alone and
  // behind a full batch. 65528 is the largest multiple of 8 that fits the 16-bit length.
  for (uint16_t length : {8, 312, 320, 2048, 2056, 2360, 2368, 10240, 65528}) {
    std::vector<uint8_t> plain(length);
    for (uint8_t& byte : plain) byte = static_cast<uint8_t>(random());
    std::vector<uint8_t> expected = plain;
    for (size_t at = 0; at < length; at += 8) des_ecb_encrypt(&expected[at], &expected[at], &schedule, 1);
    std::vector<uint8_t> message = plain;
    ASSERT_TRUE(crypt_encode(message.data(), length, cryptMethodDES, key));
    ASSERT_EQ(message, expected) << length << " bytes";
    ASSERT_TRUE(crypt_decode(message.data(), length, cryptMethodDES, key));
    ASSERT_EQ(message, plain) << length << " bytes deciphered";
  }
}

}  // namespace
}  // namespace pendrel
