/*
 * Pins down the byte layout of message fields: integers with the high byte first, a huge half as
 * eight bytes with its value in the last four, and strings ended by a NUL. Writers and readers
 * work at an offset which they advance past the field, and a null offset means the start of the
 * buffer. The calls pass no buffer size, so having enough room is up to the caller.
 */
#include "foundation/packing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace pendrel {
namespace {

std::vector<uint8_t> bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> out;
  for (int b : list) out.push_back(static_cast<uint8_t>(b));
  return out;
}

TEST(Packing, WritersProduceBigEndianBytes) {
  struct Case {
    const char* name;
    void (*write)(uint8_t*, int32_t*);
    std::vector<uint8_t> expected;
  };
  const Case cases[] = {
      {"long 258", [](uint8_t* b, int32_t* o) { stuffLong(b, o, 258); }, bytes({0, 0, 1, 2})},
      {"short -2", [](uint8_t* b, int32_t* o) { stuffShort(b, o, -2); }, bytes({0xFF, 0xFE})},
      {"char 200", [](uint8_t* b, int32_t* o) { stuffChar(b, o, 200); }, bytes({0xC8})},
      {"huge 2^32+2", [](uint8_t* b, int32_t* o) { stuffHuge(b, o, (1ull << 32) + 2); },
       bytes({0, 0, 0, 1, 0, 0, 0, 2})},
      {"huge half -1", [](uint8_t* b, int32_t* o) { stuffHugeHalf(b, o, -1); },
       bytes({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF})},
      {"empty string", [](uint8_t* b, int32_t* o) { stuffString(b, o, ""); }, bytes({0})},
      {"string ab", [](uint8_t* b, int32_t* o) { stuffString(b, o, "ab"); }, bytes({'a', 'b', 0})},
  };
  for (const Case& c : cases) {
    // The longest case fills 8 of the 16 bytes, so there is a byte after the field to look at; it
    // still holds 0xAA if the writer kept to its field.
    uint8_t buffer[16];
    std::memset(buffer, 0xAA, sizeof buffer);
    int32_t offset = 0;
    c.write(buffer, &offset);
    EXPECT_EQ(offset, static_cast<int32_t>(c.expected.size())) << c.name;
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + c.expected.size()), c.expected) << c.name;
    EXPECT_EQ(buffer[c.expected.size()], 0xAA) << c.name << " wrote past its field";
  }
}

TEST(Packing, ReadersSignExtend) {
  const uint8_t minusTwo[] = {0xFF, 0xFF, 0xFF, 0xFE};
  EXPECT_EQ(unStuffLong(minusTwo, nullptr), -2);
  // The last two bytes alone, 0xFFFE, are also -2 when taken as 16 bits.
  EXPECT_EQ(unStuffShort(minusTwo + 2, nullptr), -2);
  const uint8_t minShort[] = {0x80, 0x00};
  EXPECT_EQ(unStuffShort(minShort, nullptr), -32768);
  const uint8_t c8[] = {0xC8};
  // 0xC8 is 200, which as a signed byte is 200 - 256 = -56; masking with 255 brings the 200 back
  // for callers that want it unsigned.
  EXPECT_EQ(unStuffChar(c8, nullptr), -56);
  EXPECT_EQ(unStuffChar(c8, nullptr) & 255, 200);
}

TEST(Packing, HugeHalfRoundTripIgnoresHighHalf) {
  uint8_t buffer[8];
  // This writes four zero bytes and then four of 0xFF. The sign is not carried into the high half,
  // so a full 64-bit read would not give -1.
  stuffHugeHalf(buffer, nullptr, -1);
  EXPECT_EQ(unStuffHugeHalf(buffer, nullptr), -1);
  buffer[0] = 0x12;  // the high half is ignored on reading
  EXPECT_EQ(unStuffHugeHalf(buffer, nullptr), -1);
  stuffHuge(buffer, nullptr, 0x0102030405060708ull);
  EXPECT_EQ(unStuffHuge(buffer, nullptr), 0x0102030405060708ull);
}

TEST(Packing, SequenceAdvancesOffset) {
  uint8_t buffer[32];
  int32_t offset = 0;
  stuffChar(buffer, &offset, 1);
  stuffShort(buffer, &offset, 2);
  stuffLong(buffer, &offset, 3);
  stuffString(buffer, &offset, "ab");
  // 1 + 2 + 4 bytes, then three for "ab" with its NUL.
  EXPECT_EQ(offset, 10);

  int32_t read = 0;
  EXPECT_EQ(unStuffChar(buffer, &read), 1);
  EXPECT_EQ(unStuffShort(buffer, &read), 2);
  EXPECT_EQ(unStuffLong(buffer, &read), 3);
  char text[8];
  // No size is passed for the destination, so text must be large enough for the string and its
  // NUL.
  unStuffString(buffer, &read, text);
  EXPECT_STREQ(text, "ab");
  EXPECT_EQ(read, 10);
}

TEST(Packing, NullOffsetWritesAtStart) {
  uint8_t buffer[4] = {};
  stuffShort(buffer, nullptr, 0x0102);
  // The second write lands on the first one's two bytes, and the third byte stays zero.
  stuffShort(buffer, nullptr, 0x0304);
  EXPECT_EQ(buffer[0], 3);
  EXPECT_EQ(buffer[1], 4);
  EXPECT_EQ(buffer[2], 0);
}

TEST(Packing, MemoryCopiesRawBytes) {
  uint8_t buffer[8] = {};
  // Starting at 1 shows that the offset both picks the place and is advanced: 1 + 3 = 4.
  int32_t offset = 1;
  stuffMemory(buffer, &offset, "xyz", 3);
  EXPECT_EQ(offset, 4);
  uint8_t out[3];
  int32_t read = 1;
  unStuffMemory(buffer, &read, out, 3);
  EXPECT_EQ(std::memcmp(out, "xyz", 3), 0);
  EXPECT_EQ(read, 4);
}

}  // namespace
}  // namespace pendrel
