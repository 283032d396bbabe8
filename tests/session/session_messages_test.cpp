/*
 * Checks the session message format from both sides without running a session: pack functions are
 * compared with literal bytes, and readers are fed hand-written ones. A pack function writes into
 * the caller's buffer and returns the length used. A reader works through a byteReader standing
 * after the type byte, fills the caller's variable and returns false when a needed field is
 * missing. Optional last fields, overlong texts and channel allowances are covered too.
 */
#include "session/session_messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace pendrel {
namespace {

using bytes = std::vector<uint8_t>;

// Keeps only as many bytes as the pack function says it wrote, so a wrong returned length fails
// the comparison just as a wrong byte does, and leftover buffer contents never reach it.
template <typename Pack>
bytes build(Pack pack) {
  uint8_t out[sessionMessageCapacity];
  const int32_t length = pack(out);
  return bytes(out, out + length);
}

// Two-byte numbers travel high byte first: width 640 is 0x0280 and goes out as 2, 0x80, and
// pointer position 300 is 1 * 256 + 44, so 1, 44. Modifiers add two bytes to a mouse message and
// are left out entirely without the flag.
TEST(SessionMessages, PackedLayoutsAreTheWireForm) {
  securityFeaturesMessage features{1, 0, 1, 0, true};
  viewerReadyMessage ready;
  ready.width = 1024;
  // A negative value pins the sign handling: -1 must go out as 0xFF, 0xFF.
  ready.height = -1;
  ready.resolution = 16;
  ready.maxOutstanding = 3;
  std::strcpy(ready.machineType, "MACX");
  // The flag decides whether smallSections is sent as one more byte after the machine type's
  // terminator; here it is the final 1.
  ready.hasSmallSections = true;
  ready.smallSections = 1;
  // The zero in third place matters: a response travels as a zero-terminated text, so only 0x41,
  // 0x42 and the terminator follow the type byte and 0x43 is not sent.
  const uint8_t digest[16] = {0x41, 0x42, 0, 0x43};
  struct row {
    const char* name;
    bytes got;
    bytes want;
  } rows[] = {
      {"ack", build([](uint8_t* o) { return packAck(o, 11); }), {0, 11}},
      {"user message", build([](uint8_t* o) { return packUserMessage(o, "Hi", 1); }),
       {1, 'H', 'i', 0, 0, 0, 0, 1}},
      {"challenge", build([](uint8_t* o) { return packPassWordChallenge(o, "ab"); }), {2, 'a', 'b', 0}},
      {"response cut at zero", build([&](uint8_t* o) { return packPassWordResponse(o, digest); }),
       {3, 0x41, 0x42, 0}},
      {"status", build([](uint8_t* o) { return packPassWordStatus(o, true); }), {4, 1}},
      {"employ", build([](uint8_t* o) { return packPassWordEmploy(o, false); }), {5, 0}},
      {"features with activate", build([&](uint8_t* o) { return packSecurityFeatures(o, features); }),
       {6, 1, 0, 1, 0, 1}},
      {"dimensions", build([](uint8_t* o) { return packScreenDimensions(o, 640, 480, "MACX"); }),
       {7, 2, 0x80, 1, 0xE0, 'M', 'A', 'C', 'X', 0}},
      {"viewer ready", build([&](uint8_t* o) { return packViewerReady(o, ready); }),
       {8, 4, 0, 0xFF, 0xFF, 0, 16, 0, 3, 'M', 'A', 'C', 'X', 0, 1}},
      {"refresh", build([](uint8_t* o) { return packRefreshRectangle(o, {-4, 8, 100, 50}); }),
       {13, 0xFF, 0xFC, 0, 8, 0, 100, 0, 50}},
      {"resolution", build([](uint8_t* o) { return packResolution(o, {24, 1}); }), {31, 0, 24, 0, 1}},
      {"pointer", build([](uint8_t* o) { return packPointerPosition(o, 300, 2); }), {36, 1, 44, 0, 2}},
      {"disconnect", build([](uint8_t* o) { return packDisconnectRequest(o); }), {17}},
      {"mouse with modifiers", build([](uint8_t* o) { return packMouse(o, 10, 20, 5, true, 8); }),
       {0, 0, 10, 0, 20, 5, 0, 8}},
      {"mouse plain", build([](uint8_t* o) { return packMouse(o, 1, 2, 0, false, 0); }), {0, 0, 1, 0, 2, 0}},
      {"key character", build([](uint8_t* o) { return packKey(o, 'A', 0, true, 1); }), {0, 'A', 0, 1}},
      {"key special", build([](uint8_t* o) { return packKey(o, 0, 0x2772, false, 0); }), {0, 0, 0x27, 0x72}},
      {"wheel", build([](uint8_t* o) { return packWheel(o, -3); }), {0, 0xFF, 0xFD}},
      {"reset of video", build([](uint8_t* o) { return packResetOfVideo(o); }), bytes(10, 0)},
  };
  for (const row& r : rows) EXPECT_EQ(r.got, r.want) << r.name;
}

TEST(SessionMessages, ReadersStopAtTheMessageEnd) {
  // Every multi-field reader refuses a message cut one byte short of its fields.
  struct row {
    const char* name;
    bytes message;  // after the type byte
    // Lambdas without captures convert to this plain pointer, so each row can declare its own
    // output type; only the returned false is checked.
    bool (*read)(byteReader&);
  } rows[] = {
      {"refresh", {0, 1, 0, 2, 0, 3, 0},
       [](byteReader& r) { refreshRectangleMessage a; return readRefreshRectangle(r, a); }},
      {"resolution", {0, 8, 0},
       [](byteReader& r) { resolutionMessage a; return readResolution(r, a); }},
      {"features", {1, 1, 1},
       [](byteReader& r) { securityFeaturesMessage a; return readSecurityFeatures(r, a); }},
      {"ready without machine terminator", {0, 0, 0, 0, 0, 8, 0, 1, 'M', 'A'},
       [](byteReader& r) { viewerReadyMessage a; return readViewerReady(r, a); }},
      {"challenge unterminated", {'a', 'b'},
       [](byteReader& r) { char c[challengeCapacity]; return readPassWordChallenge(r, c); }},
      {"status empty", {}, [](byteReader& r) { int32_t v; return readPassWordStatus(r, v); }},
      {"dimensions", {0, 1, 0},
       [](byteReader& r) { screenDimensionsMessage d; return readScreenDimensions(r, d); }},
  };
  for (const row& r : rows) {
    // The reader gets the exact size, so running out has to be noticed from the length alone; the
    // empty status row has no byte to read at all.
    byteReader reader(r.message.data(), static_cast<int32_t>(r.message.size()));
    EXPECT_FALSE(r.read(reader)) << r.name;
  }
}

TEST(SessionMessages, OptionalTrailingFields) {
  {
    // Type byte and four flags, without the activation byte; six differs only by having it. The
    // short form must still read as valid, with willActivate false.
    const uint8_t five[] = {6, 1, 0, 0, 1};
    const uint8_t six[] = {6, 1, 0, 0, 1, 1};
    securityFeaturesMessage a, b;
    byteReader r5(five, 5), r6(six, 6);
    EXPECT_EQ(readStartType(r5), securityFeaturesType);
    EXPECT_EQ(readStartType(r6), securityFeaturesType);
    ASSERT_TRUE(readSecurityFeatures(r5, a));
    ASSERT_TRUE(readSecurityFeatures(r6, b));
    EXPECT_FALSE(a.willActivate);
    EXPECT_TRUE(b.willActivate);
    EXPECT_EQ(a.verifyOut, 1);
    EXPECT_EQ(a.encryptIn, 1);
  }
  {
    const uint8_t noFlag[] = {'o', 'k', 0};
    userMessageText m;
    byteReader r(noFlag, 3);
    ASSERT_TRUE(readUserMessage(r, m));
    EXPECT_STREQ(m.text, "ok");
    EXPECT_FALSE(m.hasFlag);
  }
  {
    // Four two-byte numbers and the terminated machine type; ending there is complete, with the
    // small sections byte simply absent.
    const uint8_t ready[] = {0, 10, 0, 20, 0, 0, 0, 2, 'P', 'A', 'L', 'M', 0};
    viewerReadyMessage v;
    byteReader r(ready, sizeof ready);
    ASSERT_TRUE(readViewerReady(r, v));
    EXPECT_EQ(v.width, 10);
    EXPECT_EQ(v.maxOutstanding, 2);
    EXPECT_STREQ(v.machineType, "PALM");
    EXPECT_FALSE(v.hasSmallSections);
  }
}

TEST(SessionMessages, LongTextsAreCut) {
  const std::string longText(6000, 'x');
  uint8_t out[sessionMessageCapacity];
  const int32_t length = packCopiedText(out, longText.c_str());
  EXPECT_EQ(length, 1 + copiedTextLimit + 1);
  char copied[copiedTextLimit + 1];
  byteReader r(out + 1, length - 1);
  ASSERT_TRUE(readCopiedText(r, copied));
  EXPECT_EQ(std::strlen(copied), static_cast<size_t>(copiedTextLimit));

  // A received paste text longer than the clipboard buffer keeps its first 5119 characters.
  std::vector<uint8_t> paste(longText.begin(), longText.end());
  paste.push_back(0);
  char clip[clipBoardCapacity];
  byteReader rp(paste.data(), static_cast<int32_t>(paste.size()));
  ASSERT_TRUE(readPasteText(rp, clip));
  EXPECT_EQ(std::strlen(clip), static_cast<size_t>(clipBoardCapacity - 1));

  // A challenge longer than 255 characters is refused rather than answered wrongly.
  std::vector<uint8_t> challenge(300, 'c');
  // With the terminator in place, only the length of 300 can be the reason for the refusal.
  challenge.push_back(0);
  char c[challengeCapacity];
  byteReader rc(challenge.data(), static_cast<int32_t>(challenge.size()));
  EXPECT_FALSE(readPassWordChallenge(rc, c));
}

TEST(SessionMessages, AllowancesAndTypeByte) {
  for (int channel = firstSessionChannel; channel <= lastSessionChannel; ++channel) {
    const int32_t want = channel == 4 || channel == 11 ? 1 : channel == 5 ? 5 : 0;
    EXPECT_EQ(channelAllowance(channel), want) << channel;
  }
  // 234 is above 127, so a signed byte would come back as -22; keeping types non-negative leaves
  // -1 free to mean an empty message.
  const uint8_t high[] = {234};
  byteReader r(high, 1);
  EXPECT_EQ(readStartType(r), 234);
  byteReader empty(nullptr, 0);
  EXPECT_EQ(readStartType(empty), -1);
  uint8_t reset[10] = {};
  EXPECT_TRUE(isResetOfVideo(reset, 10));
  // One non-zero byte among the ten is enough to make it something other than a reset.
  reset[3] = 1;
  EXPECT_FALSE(isResetOfVideo(reset, 10));
}

}  // namespace
}  // namespace pendrel
