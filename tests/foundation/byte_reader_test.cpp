/*
 * Checks the bounds-checked reading of a packed message against the stuff writers, which fill a
 * buffer through one running offset. Fields carry no type tags, so a reader has to ask for them in
 * the order they were written. A read that does not fit is expected to give zero or an empty
 * string, leave the offset where it was and make the reader refuse what follows.
 */
#include "foundation/byte_reader.h"

#include <gtest/gtest.h>

#include "foundation/packing.h"

namespace pendrel {
namespace {

TEST(ByteReader, ReadsWhatTheWritersWrote) {
  uint8_t buffer[64];
  int32_t offset = 0;
  stuffChar(buffer, &offset, -3);
  stuffShort(buffer, &offset, -32768);
  stuffLong(buffer, &offset, 123456789);
  stuffHuge(buffer, &offset, 0xFEDCBA9876543210ull);
  stuffHugeHalf(buffer, &offset, -7);
  stuffString(buffer, &offset, "name");
  stuffMemory(buffer, &offset, "raw", 3);

  // The string takes five bytes with its NUL, so offset is 1 + 2 + 4 + 8 + 8 + 5 + 3 = 31 of the
  // 64. The reader is given just that length, which is what makes atEnd() tell something below.
  byteReader reader(buffer, offset);
  EXPECT_EQ(reader.readChar(), -3);
  EXPECT_EQ(reader.readShort(), -32768);
  EXPECT_EQ(reader.readLong(), 123456789);
  EXPECT_EQ(reader.readHuge(), 0xFEDCBA9876543210ull);
  EXPECT_EQ(reader.readHugeHalf(), -7);
  char name[8];
  EXPECT_TRUE(reader.readString(name, sizeof name));
  EXPECT_STREQ(name, "name");
  char raw[3];
  EXPECT_TRUE(reader.readMemory(raw, 3));
  EXPECT_TRUE(reader.ok());
  EXPECT_TRUE(reader.atEnd());
}

TEST(ByteReader, ShortMessageFailsWithoutReadingPastTheEnd) {
  // Three bytes are one short of the smallest fixed field tried here, and none of them is zero, so
  // the string case finds no terminator either.
  const uint8_t three[] = {1, 2, 3};
  struct Case {
    const char* name;
    bool (*read)(byteReader&);
  };
  const Case cases[] = {
      {"long", [](byteReader& r) { return r.readLong() == 0; }},
      {"huge", [](byteReader& r) { return r.readHuge() == 0; }},
      {"huge half", [](byteReader& r) { return r.readHugeHalf() == 0; }},
      {"memory", [](byteReader& r) { char m[4]; return !r.readMemory(m, 4); }},
      {"negative memory", [](byteReader& r) { char m[4]; return !r.readMemory(m, -1); }},
      {"unterminated string", [](byteReader& r) { char s[8]; return !r.readString(s, sizeof s) && s[0] == 0; }},
      {"skip", [](byteReader& r) { return !r.skip(4); }},
  };
  for (const Case& c : cases) {
    // Each case needs its own reader: failure sticks, so a shared one would let later cases pass
    // without testing their own bounds.
    byteReader reader(three, sizeof three);
    EXPECT_TRUE(c.read(reader)) << c.name;
    EXPECT_FALSE(reader.ok()) << c.name;
    EXPECT_EQ(reader.offset(), 0) << c.name;
  }
}

TEST(ByteReader, FailureIsSticky) {
  const uint8_t data[] = {0, 5, 0, 0, 0, 9};
  byteReader reader(data, sizeof data);
  EXPECT_EQ(reader.readShort(), 5);
  EXPECT_EQ(reader.readHuge(), 0u);  // only 4 left
  EXPECT_EQ(reader.readShort(), 0);  // would fit, but the reader already failed
  EXPECT_FALSE(reader.ok());
}

TEST(ByteReader, StringLongerThanDestinationFails) {
  // The text takes seven bytes with its NUL. A destination of 4 gets an empty string rather than a
  // cut "abc", and one of exactly 7 is enough.
  const char data[] = "abcdef";
  byteReader reader(data, sizeof data);
  char small[4];
  EXPECT_FALSE(reader.readString(small, sizeof small));
  EXPECT_STREQ(small, "");
  EXPECT_FALSE(reader.ok());

  byteReader exact(data, sizeof data);
  char fits[7];
  EXPECT_TRUE(exact.readString(fits, sizeof fits));
  EXPECT_STREQ(fits, "abcdef");
}

TEST(ByteReader, StringInPlaceStopsAtTheMessageEnd) {
  const char data[] = {'a', 0, 'b', 'c'};  // the second string has no NUL inside the message
  byteReader reader(data, sizeof data);
  EXPECT_STREQ(reader.readStringInPlace(), "a");
  EXPECT_STREQ(reader.readStringInPlace(), "");
  EXPECT_FALSE(reader.ok());
}

TEST(ByteReader, EmptyMessage) {
  byteReader reader(nullptr, 0);
  EXPECT_TRUE(reader.atEnd());
  // Moving by nothing at the end is no failure; asking for one byte is.
  EXPECT_TRUE(reader.skip(0));
  EXPECT_TRUE(reader.ok());
  EXPECT_EQ(reader.readChar(), 0);
  EXPECT_FALSE(reader.ok());
}

TEST(ByteReader, StringFromAnEmptyOrNullMessageFails) {
  const char byte = 'a';
  const struct {
    const char* name;
    const void* data;
    int32_t length;
  } cases[] = {{"null data", nullptr, 0}, {"null data with a length", nullptr, 4}, {"no bytes", &byte, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    byteReader inPlace(c.data, c.length);
    EXPECT_STREQ(inPlace.readStringInPlace(), "");
    EXPECT_FALSE(inPlace.ok());
    byteReader copied(c.data, c.length);
    // The "x" shows that a failed read still writes a terminator and does not leave the old text
    // behind.
    char text[8] = "x";
    EXPECT_FALSE(copied.readString(text, sizeof text));
    EXPECT_STREQ(text, "");
  }
}

}  // namespace
}  // namespace pendrel
