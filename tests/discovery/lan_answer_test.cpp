/*
 * Checks the bytes of the LAN discovery request and answer without any socket. One test pins the
 * exact layout, another writes an answer and reads it back, and the rest cover overlong strings,
 * damaged answers and the recognition of requests. Most go through answerBytes, which yields just
 * the bytes the writer reports as used.
 */
#include "discovery/lan_answer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pendrel {
namespace {

// Writes into a full-size datagram buffer, then cuts it to the offset the writer advanced, so the
// result's size is the answer's length.
std::vector<uint8_t> answerBytes(const shareAnnouncement& announcement) {
  std::vector<uint8_t> buffer(udpBufferSize);
  int32_t offset = 0;
  stuffShareResponse(buffer.data(), &offset, announcement);
  buffer.resize(offset);
  return buffer;
}

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

TEST(LanAnswer, OfficeOnPort7000WithNoUsersIsTheWorkedExample) {
  shareAnnouncement office{"192.168.1.20", 7000, "Office", "", true, false};
  // The address starts at byte 9, and the strings end in NUL. Port 7000 is 0x1B58, high byte
  // first. After Office and its NUL, the empty user is a lone NUL, followed by listening 1 and
  // connected 0.
  std::vector<uint8_t> expected{0x00, 0x02, 0xFA, 0xBF, 0xAB, 0x88, 0x01, 0x00, 0x51};
  for (uint8_t byte : bytesOf("192.168.1.20")) expected.push_back(byte);
  expected.insert(expected.end(), {0x00, 0x1B, 0x58, 0x00});
  for (uint8_t byte : bytesOf("Office")) expected.push_back(byte);
  expected.insert(expected.end(), {0x00, 0x00, 0x01, 0x00, 0x04});
  EXPECT_EQ(answerBytes(office), expected);
}

TEST(LanAnswer, ReadsBackWhatItWrote) {
  // Both flags are the reverse of the example above, so swapped flags would show, and 65000 does
  // not fit a signed 16-bit port.
  const shareAnnouncement sent{"10.0.0.7", 65000, "Studio", "alice", false, true};
  const std::vector<uint8_t> bytes = answerBytes(sent);
  const auto answer = readShareResponse(bytes.data(), static_cast<int32_t>(bytes.size()));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->format, lanAnswerFormat);
  EXPECT_EQ(answer->version, lanAnswerVersion);
  EXPECT_EQ(answer->host.address, "10.0.0.7");
  EXPECT_EQ(answer->host.port, 65000);
  EXPECT_EQ(answer->host.computerName, "Studio");
  EXPECT_EQ(answer->host.firstUser, "alice");
  EXPECT_FALSE(answer->host.listening);
  EXPECT_TRUE(answer->host.connected);
  EXPECT_EQ(answer->machineType, lanMachineType);
}

TEST(LanAnswer, ReceiversKeepFiftyCharactersOfEachString) {
  const std::string longName(80, 'n');
  // The user follows the 80-character name, so it reads correctly only if the 30 dropped
  // characters are not taken for the start of the next string.
  const std::vector<uint8_t> bytes = answerBytes({"127.0.0.1", 7000, longName, std::string(300, 'u'), true, true});
  const auto answer = readShareResponse(bytes.data(), static_cast<int32_t>(bytes.size()));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->host.computerName, std::string(50, 'n'));
  EXPECT_EQ(answer->host.firstUser, std::string(50, 'u'));
}

TEST(LanAnswer, OverlongStringsStillFitTheDatagram) {
  const std::string huge(5000, 'x');
  const std::vector<uint8_t> bytes = answerBytes({huge, 7000, huge, huge, true, true});
  EXPECT_LE(bytes.size(), static_cast<size_t>(udpBufferSize));
}

TEST(LanAnswer, WhatIsNotAnAnswerIsRefused) {
  const std::vector<uint8_t> good = answerBytes({"127.0.0.1", 7000, "Office", "", true, false});
  struct damage {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<damage> cases;
  // Tries each proper prefix, from no bytes to all but the last, so a cut inside any field must be
  // refused.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    cases.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.begin() + cut)});
  }
  auto wrongKind = good;
  wrongKind[1] = lanRequestKind;
  cases.push_back({"request kind", wrongKind});
  auto wrongTag = good;
  wrongTag[5] = 0x89;
  cases.push_back({"tag", wrongTag});
  auto noTerminator = good;
  // Keeps the 9 bytes before the address and its first four characters, "127.", so the reader must
  // stop at the end of the data while looking for the NUL.
  noTerminator.resize(9 + 4);  // the address string is cut before its NUL
  cases.push_back({"string without its end", noTerminator});
  for (const damage& c : cases) {
    EXPECT_FALSE(readShareResponse(c.bytes.data(), static_cast<int32_t>(c.bytes.size())))
        << c.what << " (" << c.bytes.size() << " bytes)";
  }
}

TEST(LanAnswer, OnlyTheSecondByteMakesARequest) {
  uint8_t request[2];
  ASSERT_EQ(stuffShareRequest(request), 2);
  EXPECT_TRUE(isShareRequest(request, 2));
  // Neither an unusual first byte nor extra bytes after the second stop it from being a request.
  const uint8_t anyFirstByte[] = {0x7F, 0x01, 0x55, 0x66};
  EXPECT_TRUE(isShareRequest(anyFirstByte, 4));
  const uint8_t answerKind[] = {0x00, 0x02};
  EXPECT_FALSE(isShareRequest(answerKind, 2));
  // With one byte the kind is missing, so the length must be checked first, even though the buffer
  // behind it holds a valid request.
  EXPECT_FALSE(isShareRequest(request, 1));
  EXPECT_FALSE(isShareRequest(request, 0));
}

}  // namespace
}  // namespace pendrel
