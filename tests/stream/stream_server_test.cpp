// Two servers in one process on loopback: opening, protection, limits, liveness, closing.

#include <gtest/gtest.h>

#include <cstring>

#include "tests/stream/stream_fixture.h"

namespace pendrel {
namespace {

using testing::frameBytes;
using testing::openingRequest;
using testing::pattern;
using testing::rawPeer;
using testing::streamPair;

std::string text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Runs the plain course from opening to acknowledgement. The opening request is handled before any
// channel counting, so the peer's counters start at 0 and later show only the test's own message.
TEST(streamServer, opensAnOfferAndCarriesMessagesBothWays) {
  streamPair pair;
  ASSERT_TRUE(pair.open());
  EXPECT_EQ(pair.establishedNames, std::vector<std::string>{"communication"});
  EXPECT_TRUE(pair.hostStream->negotiated);
  EXPECT_STREQ(pair.hostStream->streamName, "communication");
  EXPECT_EQ(pair.hostStream->sendLimit, 200025);
  EXPECT_EQ(pair.peerStream->outstanding[0], 0) << "the opening request is not outstanding";

  const auto message = pattern(1000);
  ASSERT_EQ(pair.peer.sendMessageG(pair.peerStream, 3, 1000, message.data()), 0);
  ASSERT_EQ(pair.host.sendMessageG(pair.hostStream, 7, 5, "hello"), 0);
  // Both directions are awaited together, since each server moves on only when it is pumped.
  ASSERT_TRUE(pair.pumpUntil([&] {
    return pair.hostRecorder.messages.size() == 1 && pair.peerRecorder.messages.size() == 1;
  }));
  EXPECT_EQ(pair.hostRecorder.messages[0].channel, 3);
  EXPECT_EQ(pair.hostRecorder.messages[0].data, message);
  EXPECT_EQ(pair.peerRecorder.messages[0].channel, 7);
  EXPECT_EQ(text(pair.peerRecorder.messages[0].data), "hello");
  // Each accepted send raises its channel's count by one. Delivery at the host does not lower it;
  // only messageAck on the sending side does.
  EXPECT_EQ(pair.peerStream->outstanding[3], 1);
  pair.peer.messageAck(pair.peerStream, 3);
  EXPECT_EQ(pair.peerStream->outstanding[3], 0);
}

// Each direction picks digest and cipher on its own; the receiver demands what it gets.
class protectionCombination : public ::testing::TestWithParam<int> {};

TEST_P(protectionCombination, messagesOnSeveralChannelsArriveIntact) {
  const int combination = GetParam();
  // The four low bits of the parameter each switch one protection. Combination 6, binary 0110,
  // gives the peer's direction the cipher only and the host's direction the digest only.
  const int32_t peerVerify = combination & 1, peerEncrypt = (combination >> 1) & 1;
  const int32_t hostVerify = (combination >> 2) & 1, hostEncrypt = (combination >> 3) & 1;
  streamPair pair;
  ASSERT_TRUE(pair.open());
  streamInfo* peer = pair.peerStream;
  streamInfo* host = pair.hostStream;
  // The sender's Out flag and the receiver's In flag are set as a pair, with no message sent in
  // between. A demand for a digest or cipher that the sender leaves out would end the stream.
  peer->verifyPacketsOut = host->verifyPacketsIn = peerVerify;
  peer->useEncryptionOut = host->useEncryptionIn = peerEncrypt;
  host->verifyPacketsOut = peer->verifyPacketsIn = hostVerify;
  host->useEncryptionOut = peer->useEncryptionIn = hostEncrypt;

  // The lengths lie on both sides of the 8-byte block, and 70000 goes past what a sixteen-bit
  // cipher count can hold, so sender and receiver must arrive at the same count.
  const int32_t lengths[] = {0, 1, 7, 8, 1000, 70000};
  int channel = 1;
  for (int32_t length : lengths) {
    const auto data = pattern(length, static_cast<uint8_t>(channel));
    ASSERT_EQ(pair.peer.sendMessageG(peer, channel, length, data.data()), 0);
    // Waits until the sender has handed everything on before the other side sends, so no message
    // is queued behind a large one that is still going out.
    ASSERT_TRUE(pair.pumpUntil([&] { return peer->pendingSendBytes == 0; }));
    // Channels run 1 to 6 towards the host and 11 down to 6 towards the peer, so only the last
    // message uses the same channel both ways.
    ASSERT_EQ(pair.host.sendMessageG(host, 12 - channel, length, data.data()), 0);
    ASSERT_TRUE(pair.pumpUntil([&] { return host->pendingSendBytes == 0; }));
    ++channel;
  }
  ASSERT_TRUE(pair.pumpUntil([&] {
    return pair.hostRecorder.messages.size() == 6 && pair.peerRecorder.messages.size() == 6;
  }));
  // Message i was sent with channel and pattern seed i + 1, so a swapped, lost or repeated message
  // fails on its content as well as on its channel. Towards the peer the channel is 12 - (i + 1) =
  // 11 - i.
  for (size_t i = 0; i < 6; ++i) {
    const auto expected = pattern(lengths[i], static_cast<uint8_t>(i + 1));
    EXPECT_EQ(pair.hostRecorder.messages[i].channel, static_cast<int>(i + 1));
    EXPECT_EQ(pair.hostRecorder.messages[i].data, expected) << "to host, length " << lengths[i];
    EXPECT_EQ(pair.peerRecorder.messages[i].channel, static_cast<int>(11 - i));
    EXPECT_EQ(pair.peerRecorder.messages[i].data, expected) << "to peer, length " << lengths[i];
  }
  EXPECT_FALSE(host->failures.any());
  EXPECT_FALSE(peer->failures.any());
}

// The range excludes its end, so the parameter runs from 0 to 15, one value for each setting of
// the four bits.
INSTANTIATE_TEST_SUITE_P(everyDigestAndCipherPerDirection, protectionCombination, ::testing::Range(0, 16));

TEST(streamServer, keySwitchTakesEffectFromTheNextFrame) {
  streamPair pair;
  ASSERT_TRUE(pair.open());
  streamInfo* peer = pair.peerStream;
  streamInfo* host = pair.hostStream;
  // This frame is already built under the old key when the call returns. Changing the sending key
  // on the next line does not touch it, and the host can still open it with the key it has.
  ASSERT_EQ(pair.peer.sendMessageG(peer, 1, 6, "before"), 0);
  pair.peer.setPassWordS(peer, "session password longer than sixteen");
  // Only the first sixteen characters of the longer text are kept. That is why the host can later
  // set just "session password", which is exactly sixteen long, and hold the same key.
  EXPECT_EQ(0, std::memcmp(pair.peer.getPassWordS(peer), "session password", 16));
  EXPECT_EQ(pair.peer.getPassWordS(peer)[16], '\0');
  ASSERT_TRUE(pair.pumpUntil([&] { return pair.hostRecorder.messages.size() == 1; }));
  // The receiver switches once it has read the last frame under the old key.
  pair.host.setPassWordR(host, "session password");
  ASSERT_EQ(pair.peer.sendMessageG(peer, 1, 5, "after"), 0);
  ASSERT_TRUE(pair.pumpUntil([&] { return pair.hostRecorder.messages.size() == 2; }));
  EXPECT_EQ(text(pair.hostRecorder.messages[1].data), "after");

  // A sender that switches alone is caught by the digest.
  pair.peer.setPassWordS(peer, "another");
  ASSERT_EQ(pair.peer.sendMessageG(peer, 1, 4, "lost"), 0);
  ASSERT_TRUE(pair.pumpUntil([&] { return host->remoteDisconnected == 1; }));
  EXPECT_EQ(host->failures.digestMismatch, 1);
  // The count stays at two: the frame with the wrong digest ended the stream and never reached the
  // channel function.
  EXPECT_EQ(pair.hostRecorder.messages.size(), 2u);
}

TEST(streamServer, emptyKeyIsSixteenZeroBytes) {
  streamPair pair;
  ASSERT_TRUE(pair.open());
  pair.peer.setPassWordS(pair.peerStream, "");
  pair.host.setPassWordR(pair.hostStream, nullptr);
  ASSERT_EQ(pair.peer.sendMessageG(pair.peerStream, 2, 3, "abc"), 0);
  ASSERT_TRUE(pair.pumpUntil([&] { return pair.hostRecorder.messages.size() == 1; }));
  EXPECT_FALSE(pair.hostStream->failures.any());
}

// The two sides measure different things: the sender compares the data length with its limit, the
// receiver the prefix of the whole frame. One more byte of data lifts the prefix from 200023 to
// 200031, because the fill jumps from 1 to 8 bytes.
TEST(streamServer, largestMessageArrivesAndOneMoreDropsTheReceiver) {
  streamPair pair;
  ASSERT_TRUE(pair.open());
  const auto largest = pattern(199999);
  ASSERT_EQ(pair.peer.sendMessageG(pair.peerStream, 4, 199999, largest.data()), 0);
  ASSERT_TRUE(pair.pumpUntil([&] { return pair.hostRecorder.messages.size() == 1; }));
  EXPECT_EQ(pair.hostRecorder.messages[0].data, largest);

  // 200000 bytes still fit the sender's limit of 200025, but the frame length 200031 does
  // not fit the receiver's.
  const auto tooLong = pattern(200000);
  // The sender takes the message and returns 0. It learns of the refusal only through the lost
  // connection.
  ASSERT_EQ(pair.peer.sendMessageG(pair.peerStream, 4, 200000, tooLong.data()), 0);
  ASSERT_TRUE(pair.pumpUntil([&] { return pair.hostStream->remoteDisconnected == 1; }));
  EXPECT_EQ(pair.hostStream->failures.frameTooLong, 1);
  EXPECT_EQ(pair.hostRecorder.messages.size(), 1u);
  // The list must hold exactly this one text, so no second failure flag may be set along with it.
  EXPECT_EQ(protectionFailureTexts(pair.hostStream),
            std::vector<const char*>{protectionFailureText(protectionFailure::frameTooLong)});
}

// Nothing is pumped after opening, so only the sender's own checks are at work here. The limit is
// the requested size plus 21, and a message of exactly that length is still accepted.
TEST(streamServer, messageAboveTheSendLimitIsRefusedAndNotCounted) {
  streamPair pair(100, 100);  // limits 121
  ASSERT_TRUE(pair.open());
  const auto data = pattern(122);
  EXPECT_EQ(pair.peer.sendMessageG(pair.peerStream, 4, 122, data.data()), -1);
  // A refused message must leave the count alone, since no acknowledgement will ever come to lower
  // it again.
  EXPECT_EQ(pair.peerStream->outstanding[4], 0);
  EXPECT_EQ(pair.peer.sendMessageG(pair.peerStream, 4, 121, data.data()), 0);
  EXPECT_EQ(pair.peerStream->outstanding[4], 1);
  // 250 is already outside the channel range, whatever the length. The next two calls show a
  // negative length and a null stream refused with the same -1.
  EXPECT_EQ(pair.peer.sendMessageG(pair.peerStream, 250, 1, data.data()), -1);
  EXPECT_EQ(pair.peer.sendMessageG(pair.peerStream, 4, -1, data.data()), -1);
  EXPECT_EQ(pair.peer.sendMessageG(nullptr, 4, 1, data.data()), -1);
}

TEST(streamServer, laterOfferOfTheSameNameIsOpened) {
  streamPair pair;
  ASSERT_TRUE(pair.listen());
  // The later offer gets its own recorder, so the test can tell which offer's channel function
  // received the message.
  testing::recorder second;
  std::string openedBy;
  // Both offers carry the same name. The one registered last must win, together with its own
  // sizes, callback and channel functions.
  streamOffer* later = pair.host.streamListen("communication", 500, 500,
                                              [&](streamInfo*, const char*) { openedBy = "later"; });
  pair.host.streamOfferChannel(later, 1, second.function(), 0);
  // Returns before the host has accepted anything, so the test must pump until the later offer's
  // callback has run.
  ASSERT_TRUE(pair.peerStream = pair.peer.connectToStreamNoWait("communication", "127.0.0.1",
                                                                pair.host.listeningPort(), 500, 500));
  ASSERT_TRUE(pair.pumpUntil([&] { return !openedBy.empty(); }));
  ASSERT_EQ(pair.host.streamCount(), 1);
  streamInfo* opened = pair.host.allStreams()[0];
  // 500 requested plus 21 gives 521, which shows that the stream took its limit from the later
  // offer.
  EXPECT_EQ(opened->receiveLimit, 521);
  ASSERT_EQ(pair.peer.sendMessageG(pair.peerStream, 1, 2, "hi"), 0);
  ASSERT_TRUE(pair.pumpUntil([&] { return second.messages.size() == 1; }));
  EXPECT_TRUE(pair.hostRecorder.messages.empty());
}

TEST(streamServer, unknownOfferLeavesTheStreamWaitingForAnotherRequest) {
  streamPair pair;
  ASSERT_TRUE(pair.listen());
  rawPeer raw(pair.host.listeningPort());
  ASSERT_TRUE(raw.connected());
  // Names must match in full and in case: one differs only in its capital, one is unknown, and one
  // merely begins with an offered name.
  const char* refused[] = {"Communication", "nothing here", "communication plus"};
  for (const char* name : refused) ASSERT_TRUE(raw.write(openingRequest(name)));
  // A request for a twenty-character name never matches, even if an offer carries it.
  pair.host.streamListen("twentycharactername_", 100, 100, nullptr);
  ASSERT_TRUE(raw.write(openingRequest("twentycharactername_")));
  // A fixed number of polls is used because success here means that nothing happens, so there is
  // no condition to wait for.
  pair.pumpTimes(50);
  ASSERT_EQ(pair.host.streamCount(), 1);
  streamInfo* waiting = pair.host.allStreams()[0];
  EXPECT_FALSE(waiting->negotiated);
  EXPECT_FALSE(waiting->failures.any());
  EXPECT_TRUE(pair.establishedNames.empty());

  ASSERT_TRUE(raw.write(openingRequest("communication")));
  ASSERT_TRUE(pair.pumpUntil([&] { return pair.hostStream != nullptr; }));
  // The pointer is the same as before. The refused requests neither closed the connection nor made
  // the host build a new stream for it.
  EXPECT_EQ(pair.hostStream, waiting);
  ASSERT_TRUE(raw.write(frameBytes(5, pattern(30))));
  ASSERT_TRUE(pair.pumpUntil([&] { return pair.hostRecorder.messages.size() == 1; }));
  EXPECT_EQ(pair.hostRecorder.messages[0].data, pattern(30));
}

// Frames that reach an opened stream from a plain socket, each with the flag it must set.
struct receiveCase {
  const char* name;
  std::vector<uint8_t> frame;
  // Counts only the case's own frame. The follow-up frame, sent in every case, is added separately
  // in the check.
  int delivered;
  // Read only when failed is true; the rows without a failure flag leave it value-initialised.
  protectionFailure failure;
  bool failed;  // false: no failure flag, the stream stays open
  bool closes;  // peerClosed set
};

// Overwrites the data length and leaves all else as it was. The digest flag at offset 5 tells
// whether the field lies at 23 or at 7, and the shifts 24, 16, 8 and 0 write it high byte first.
std::vector<uint8_t> withDataLength(std::vector<uint8_t> frame, uint32_t length) {
  const size_t at = frame[5] ? 23 : 7;
  for (int i = 0; i < 4; ++i) frame[at + static_cast<size_t>(i)] = static_cast<uint8_t>(length >> (24 - 8 * i));
  return frame;
}

// Flipping one bit always changes the byte, whatever its value. The offset counts from the start
// of the frame: with a digest the data begins at 27, so 30 is inside its first 8-byte block.
std::vector<uint8_t> tampered(std::vector<uint8_t> frame, size_t at) {
  frame[at] ^= 0x01;
  return frame;
}

// A wrong data length closes the stream without setting a flag. It must therefore be checked
// before the digest, which would otherwise be computed over the wrong bytes and reported as a
// mismatch.
TEST(streamServer, receivedFramesAreCheckedBeforeDelivery) {
  const auto data = pattern(20);
  const std::vector<receiveCase> cases = {
      {"protected frame", frameBytes(3, data), 1, {}, false, false},
      {"channel 250 passes and is dropped", frameBytes(250, data), 0, {}, false, false},
      {"no digest", frameBytes(3, data, 0, 1), 0, protectionFailure::missingDigest, true, true},
      {"no cipher", frameBytes(3, data, 1, 0), 0, protectionFailure::missingEncryption, true, true},
      {"tampered data", tampered(frameBytes(3, data), 30), 0, protectionFailure::digestMismatch, true, true},
      {"other key", frameBytes(3, data, 1, 1, "other"), 0, protectionFailure::digestMismatch, true, true},
      {"data length beyond the body", withDataLength(frameBytes(3, data), 40), 0, {}, false, true},
      {"negative data length", withDataLength(frameBytes(3, data), 0xFFFFFFF0u), 0, {}, false, true},
  };
  // Every case gets new servers and a new connection, since a failed stream reads nothing more and
  // its flags would carry over.
  for (const receiveCase& c : cases) {
    SCOPED_TRACE(c.name);
    streamPair pair;
    ASSERT_TRUE(pair.listen());
    rawPeer raw(pair.host.listeningPort());
    ASSERT_TRUE(raw.write(openingRequest("communication")));
    ASSERT_TRUE(pair.pumpUntil([&] { return pair.hostStream != nullptr; }));
    ASSERT_TRUE(raw.write(c.frame));
    ASSERT_TRUE(raw.write(frameBytes(4, data)));  // never read after a failure
    pair.pumpTimes(30);
    streamInfo* stream = pair.hostStream;
    // A stream that stays open also delivers the follow-up frame on channel 4. The protected frame
    // therefore gives 1 + 1 = 2, channel 250 gives 0 + 1 = 1, and a closed stream gives 0.
    EXPECT_EQ(static_cast<int>(pair.hostRecorder.messages.size()), c.delivered + (c.closes ? 0 : 1));
    EXPECT_EQ(stream->peerClosed, c.closes ? 1 : 0);
    EXPECT_EQ(stream->remoteDisconnected, c.closes ? 1 : 0);
    if (c.failed) {
      EXPECT_EQ(protectionFailureTexts(stream), std::vector<const char*>{protectionFailureText(c.failure)});
    } else {
      EXPECT_FALSE(stream->failures.any());
    }
  }
}

TEST(streamServer, failedStreamIsClosedWhenTheServerAnnouncesDisconnects) {
  streamPair pair;
  // With this switch on, the host removes a failed stream itself. With it off, as in the cases
  // above, the record stays and can still be examined.
  pair.host.announceDisconnects = 1;
  ASSERT_TRUE(pair.listen());
  rawPeer raw(pair.host.listeningPort());
  ASSERT_TRUE(raw.write(openingRequest("communication")));
  ASSERT_TRUE(pair.pumpUntil([&] { return pair.hostStream != nullptr; }));
  int deleted = 0;
  // The failure flag is checked inside the callback because the record is gone once the stream is
  // closed. After that the test looks only at the stream count and its own counter.
  pair.host.setDeleteCallBack(pair.hostStream, [&](streamInfo* stream) {
    ++deleted;
    EXPECT_EQ(stream->failures.digestMismatch, 1) << "the record is intact during the call";
  });
  ASSERT_TRUE(raw.write(tampered(frameBytes(3, pattern(20)), 30)));
  ASSERT_TRUE(pair.pumpUntil([&] { return pair.host.streamCount() == 0; }));
  EXPECT_EQ(deleted, 1);
  EXPECT_TRUE(pair.hostRecorder.messages.empty());
}

TEST(streamServer, frameFedOneBytePerPollIsDeliveredOnceAndIntact) {
  streamPair pair;
  ASSERT_TRUE(pair.listen());
  rawPeer raw(pair.host.listeningPort());
  std::vector<uint8_t> bytes = openingRequest("communication");
  const auto data = pattern(300);
  const auto frame = frameBytes(6, data);
  bytes.insert(bytes.end(), frame.begin(), frame.end());
  // Each byte is followed by two polls, so the reader has to stop and resume at every position:
  // inside a prefix, inside a body, and on the border between the opening request and the first
  // message.
  for (size_t i = 0; i < bytes.size(); ++i) {
    ASSERT_TRUE(raw.write(&bytes[i], 1));
    pair.pumpTimes(2);
    // The last byte is left out because the message may rightly arrive during the polls that
    // follow it.
    if (i + 1 < bytes.size()) {
      ASSERT_TRUE(pair.hostRecorder.messages.empty()) << "after byte " << i;
    }
  }
  ASSERT_TRUE(pair.pumpUntil([&] { return !pair.hostRecorder.messages.empty(); }));
  // These extra polls would bring out a second delivery of the same frame.
  pair.pumpTimes(20);
  ASSERT_EQ(pair.hostRecorder.messages.size(), 1u);
  EXPECT_EQ(pair.hostRecorder.messages[0].channel, 6);
  EXPECT_EQ(pair.hostRecorder.messages[0].data, data);
  // The counter covers all that came over the wire, including the opening request and the length
  // prefixes, not just message data.
  EXPECT_EQ(pair.hostStream->bytesRead, bytes.size());
}

TEST(streamServer, overLongFrameBeforeNegotiationClosesTheStream) {
  streamPair pair;
  ASSERT_TRUE(pair.listen());
  rawPeer raw(pair.host.listeningPort());
  // Announces 201 bytes, already too many for a stream that has not been matched to an offer. The
  // prefix alone is enough to be refused, so no body is sent.
  const uint8_t prefix[4] = {0, 0, 0, 201};
  ASSERT_TRUE(raw.write(prefix, 4));
  // Accepted only: the poll's negotiation pass would read the prefix at once.
  pair.host.checkForIncomingConnection();
  ASSERT_EQ(pair.host.streamCount(), 1);
  streamInfo* stream = pair.host.allStreams()[0];
  int deleted = 0;
  // Set between accepting and reading, while the stream still exists. This is the test's only
  // chance to see the flags, as the record is removed along with the stream.
  pair.host.setDeleteCallBack(stream, [&](streamInfo* closing) {
    ++deleted;
    EXPECT_EQ(closing->failures.frameTooLong, 1);
    EXPECT_EQ(closing->peerClosed, 0) << "closed by the need-to-close pass";
  });
  ASSERT_TRUE(pair.pumpUntil([&] { return pair.host.streamCount() == 0; }));
  EXPECT_EQ(deleted, 1);
}

TEST(streamServer, overLongFrameAfterNegotiationDropsTheStream) {
  // The first length is one above the limit of 200025. The second has its top bit set and would be
  // negative as a signed number, so a signed comparison with the limit alone would let it through.
  for (uint32_t length : {200026u, 0x80000010u}) {
    SCOPED_TRACE(length);
    streamPair pair;
    ASSERT_TRUE(pair.listen());
    rawPeer raw(pair.host.listeningPort());
    ASSERT_TRUE(raw.write(openingRequest("communication")));
    ASSERT_TRUE(pair.pumpUntil([&] { return pair.hostStream != nullptr; }));
    const uint8_t prefix[4] = {static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
                               static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
    ASSERT_TRUE(raw.write(prefix, 4));
    ASSERT_TRUE(pair.pumpUntil([&] { return pair.hostStream->remoteDisconnected == 1; }));
    EXPECT_EQ(pair.hostStream->failures.frameTooLong, 1);
    // Unlike before negotiation, the record stays after the failure, so its flags can be read
    // directly.
    EXPECT_EQ(pair.hostStream->peerClosed, 1);
  }
}

TEST(streamServer, peerVanishingMidFrameDeliversNothing) {
  for (int announce : {0, 1}) {
    SCOPED_TRACE(announce);
    streamPair pair;
    pair.host.announceDisconnects = announce;
    ASSERT_TRUE(pair.listen());
    rawPeer raw(pair.host.listeningPort());
    ASSERT_TRUE(raw.write(openingRequest("communication")));
    ASSERT_TRUE(pair.pumpUntil([&] { return pair.hostStream != nullptr; }));
    const auto frame = frameBytes(3, pattern(100));
    ASSERT_TRUE(raw.write(frame.data(), frame.size() / 2));
    // Lets the host read the first half before the socket closes, so the loss really falls in the
    // middle of a frame.
    pair.pumpTimes(5);
    raw.close();
    // Whether the host removes the stream or only marks it depends on the announcing switch. In
    // both cases the half-read frame must be dropped.
    if (announce) {
      ASSERT_TRUE(pair.pumpUntil([&] { return pair.host.streamCount() == 0; }));
    } else {
      ASSERT_TRUE(pair.pumpUntil([&] { return pair.hostStream->remoteDisconnected == 1; }));
      EXPECT_EQ(pair.hostStream->peerClosed, 1);
      EXPECT_EQ(pair.host.streamCount(), 1) << "left to its owner";
    }
    EXPECT_TRUE(pair.hostRecorder.messages.empty());
  }
}

TEST(streamServer, heartbeatsKeepAQuietStreamAliveAndSilenceEndsIt) {
  streamPair pair;
  ASSERT_TRUE(pair.open());
  // An hour of quiet in steps of 10 s: each side beats once 15 s have passed since it last
  // sent, so every 20 s here, and neither goes silent.
  for (int step = 0; step < 360; ++step) {
    // 600 ticks are 10 s, so a second has 60 ticks. Both servers follow this one clock, and the
    // three polls per step let a heartbeat be sent and then read.
    pair.clock.advance(600);
    pair.pumpTimes(3);
  }
  EXPECT_EQ(pair.hostStream->remoteDisconnected, 0);
  EXPECT_EQ(pair.peerStream->remoteDisconnected, 0);
  EXPECT_TRUE(pair.hostRecorder.messages.empty()) << "heartbeats reach no channel function";
  // One beat every 20 s makes 180 in an hour, and one is allowed to be missing at the end. An
  // empty frame with a digest has 4 + 3 + 16 + 4 + 8 = 35 bytes.
  EXPECT_GE(pair.hostStream->bytesRead, 179u * 35u);

  // The peer stops polling: 30 s later the host takes it as gone, not a tick before.
  const uint32_t lastHeard = pair.hostStream->lastReceiveTick;
  // The clock is set from the tick of the last receipt, so the limit is met exactly: a silence of
  // 1800 ticks is still accepted and 1801 is not.
  pair.clock.set(lastHeard + 1800);
  pair.host.poll();
  EXPECT_EQ(pair.hostStream->remoteDisconnected, 0);
  pair.clock.set(lastHeard + 1801);
  pair.host.poll();
  EXPECT_EQ(pair.hostStream->remoteDisconnected, 1);
  // The host only marks the stream and keeps the record, as it does not announce disconnects.
  EXPECT_EQ(pair.host.streamCount(), 1);

  pair.peer.announceDisconnects = 1;
  pair.peer.poll();
  EXPECT_EQ(pair.peer.streamCount(), 0) << "the announcing side closes at once";
}

TEST(streamServer, fastHeartbeatWhileTheTestHolds) {
  streamPair pair;
  ASSERT_TRUE(pair.open());
  bool fast = false;
  // The test captures the flag by reference, so a later change to it takes effect at the next poll
  // without setting the function again.
  pair.peer.setFastHeartbeatTest([&] { return fast; });
  const uint32_t before = pair.peerStream->bytesSent;
  // 31 ticks are far below the 900 of the normal heartbeat, so the first poll sends nothing. Once
  // the function returns true, the same wait is long enough.
  pair.clock.advance(31);
  pair.peer.poll();
  EXPECT_EQ(pair.peerStream->bytesSent, before);
  fast = true;
  pair.peer.poll();
  EXPECT_EQ(pair.peerStream->bytesSent, before + 35u) << "one protected heartbeat frame";
}

TEST(streamServer, connectionThatNeverOpensIsClosedAtTheInactivityLimit) {
  streamPair pair;  // the host does not announce disconnects
  ASSERT_TRUE(pair.listen());
  rawPeer silent(pair.host.listeningPort());
  rawPeer opened(pair.host.listeningPort());
  ASSERT_TRUE(opened.write(openingRequest("communication")));
  // Both connections must have been accepted before the clock moves, or the silent one could be
  // accepted afterwards and start with a fresh limit.
  ASSERT_TRUE(pair.pumpUntil([&] { return pair.hostStream != nullptr && pair.host.streamCount() == 2; }));
  pair.clock.advance(1801);
  pair.host.poll();
  ASSERT_EQ(pair.host.streamCount(), 1);
  // Both streams have been quiet for equally long. Only the one that never opened is removed,
  // since no owner has been told of it who could close it.
  EXPECT_EQ(pair.host.allStreams()[0], pair.hostStream);
  EXPECT_EQ(pair.hostStream->remoteDisconnected, 1) << "the opened one is left to its owner";
}

TEST(streamServer, delayedCloseWaitsAndCanBeCancelled) {
  streamPair pair;
  ASSERT_TRUE(pair.open());
  pair.host.setNeedToCloseLater(pair.hostStream, 5);
  // A delay of 0 cancels the pending close. The 600 ticks that follow are more than the 500 the
  // first call would have waited.
  pair.host.setNeedToCloseLater(pair.hostStream, 0);
  pair.clock.advance(600);
  pair.host.poll();
  ASSERT_EQ(pair.host.streamCount(), 1);

  pair.host.setNeedToCloseLater(pair.hostStream, 5);
  // A delay of 5 runs out after 500 ticks: at 499 the stream is still there, and one tick later it
  // is gone. The test has moved the clock by 1100 ticks in all, below the 1800 of silence allowed,
  // so inactivity cannot be what closes it.
  pair.clock.advance(499);
  pair.host.poll();
  ASSERT_EQ(pair.host.streamCount(), 1);
  pair.clock.advance(1);
  pair.host.poll();
  EXPECT_EQ(pair.host.streamCount(), 0);
  // The peer sees the close as a dropped connection.
  ASSERT_TRUE(pair.pumpUntil([&] { return pair.peerStream->remoteDisconnected == 1; }));
}

// The closing happens inside a channel function, while the server is still reading that stream and
// walking the others. Neither the current stream nor any later one may be used for delivery
// afterwards.
TEST(streamServer, handlersMayCloseStreamsDuringAWalk) {
  streamPair pair;
  ASSERT_TRUE(pair.listen());
  std::vector<streamInfo*> opened;
  streamOffer* offer = pair.host.streamListen("closing", 1000, 1000,
                                              [&](streamInfo* stream, const char*) { opened.push_back(stream); });
  int calls = 0;
  // The first message closes its own stream and every other one.
  pair.host.streamOfferChannel(offer, 1, [&](streamInfo* stream, int, const uint8_t*, int32_t) {
    ++calls;
    pair.host.closeEndpoint(stream);
    for (streamInfo* other : pair.host.allStreams()) pair.host.disconnectNCloseEndpoint(other);
  }, 0);
  // Keeps every socket open until the end of the test, so the streams end through the handler and
  // not because a peer has left.
  std::vector<std::unique_ptr<rawPeer>> peers;
  for (int i = 0; i < 4; ++i) {
    peers.push_back(std::make_unique<rawPeer>(pair.host.listeningPort()));
    ASSERT_TRUE(peers.back()->write(openingRequest("closing")));
  }
  // All four must be open before the first message goes out; otherwise a late one would escape the
  // handler that closes the rest.
  ASSERT_TRUE(pair.pumpUntil([&] { return opened.size() == 4; }));
  // Two frames from each of four peers leave eight to be read. The call count of 1 shows that
  // neither the second frame on the same stream nor those on the others are still delivered.
  for (auto& raw : peers) {
    ASSERT_TRUE(raw->write(frameBytes(1, pattern(5))));
    ASSERT_TRUE(raw->write(frameBytes(1, pattern(5))));
  }
  pair.pumpTimes(10);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(pair.host.streamCount(), 0);
}

// A peer sends its opening request as soon as it is connected; the negotiation pass right
// after the accept opens the stream, so the layers above answer on the same poll. A connection
// whose request has not come yet is only accepted, and opened once a readiness walk saw its bytes.
TEST(streamServer, openingRequestThatCameWithTheConnectionOpensOnTheAcceptingPoll) {
  streamPair pair;
  ASSERT_TRUE(pair.listen());
  rawPeer prompt(pair.host.listeningPort());
  ASSERT_TRUE(prompt.write(openingRequest("communication")));
  // The two passes are called one by one instead of through poll, so it is certain that no
  // readiness walk took part in opening the stream.
  pair.host.checkForIncomingConnection();
  pair.host.checkAllStreamsForDataNegotiation();
  ASSERT_NE(pair.hostStream, nullptr);
  EXPECT_EQ(pair.establishedNames, std::vector<std::string>{"communication"});

  rawPeer slow(pair.host.listeningPort());
  pair.host.checkForIncomingConnection();
  // Nothing has arrived on the slow connection yet, so this pass must leave it accepted but
  // unopened and must not wait for it.
  pair.host.checkAllStreamsForDataNegotiation();
  EXPECT_EQ(pair.host.streamCount(), 2);
  EXPECT_EQ(pair.establishedNames.size(), 1u);
  ASSERT_TRUE(slow.write(openingRequest("communication")));
  // This walk has to come first, as it notes that bytes have arrived. The negotiation pass after
  // it then reads the request and opens the stream.
  pair.host.maintain();
  pair.host.checkAllStreamsForDataNegotiation();
  EXPECT_EQ(pair.establishedNames.size(), 2u);
  EXPECT_EQ(pair.host.streamCount(), 2);
}

TEST(streamServer, twentyReadsPerPassBoundOneCall) {
  streamPair pair;
  ASSERT_TRUE(pair.listen());
  rawPeer raw(pair.host.listeningPort());
  ASSERT_TRUE(raw.write(openingRequest("communication")));
  ASSERT_TRUE(pair.pumpUntil([&] { return pair.hostStream != nullptr; }));
  std::vector<uint8_t> burst;
  for (int i = 0; i < 30; ++i) {
    // The loop number seeds the data, so the check at the end proves that the order survived as
    // well as the count.
    const auto frame = frameBytes(2, pattern(3, static_cast<uint8_t>(i)));
    burst.insert(burst.end(), frame.begin(), frame.end());
  }
  ASSERT_TRUE(raw.write(burst));
  // Loopback has queued the whole burst once write returns; one call reads it partly.
  pair.hostStream->dataWaiting = 0;
  EXPECT_EQ(pair.host.readAllData(pair.hostStream), 1);
  // Each frame takes two reads, one for its prefix and one for its body, so twenty reads make ten
  // messages and leave twenty frames for later passes.
  EXPECT_EQ(pair.hostRecorder.messages.size(), 10u);
  // The test cleared this flag just before the call, so it was the call itself that set it on
  // reaching its bound.
  EXPECT_EQ(pair.hostStream->dataWaiting, 1) << "the rest waits for the next pass";
  ASSERT_TRUE(pair.pumpUntil([&] { return pair.hostRecorder.messages.size() == 30; }));
  for (int i = 0; i < 30; ++i)
    EXPECT_EQ(pair.hostRecorder.messages[static_cast<size_t>(i)].data, pattern(3, static_cast<uint8_t>(i)));
}

TEST(streamServer, byteCountersPerStreamAndServer) {
  streamPair pair;
  ASSERT_TRUE(pair.open());
  // Opening the stream has already moved bytes, so the counters are compared by difference from
  // here on.
  const uint32_t sentBefore = pair.peer.getTotalBytesSent(pair.peerStream);
  const uint32_t readBefore = pair.host.getTotalBytesRead(pair.hostStream);
  const auto data = pattern(100);
  ASSERT_EQ(pair.peer.sendMessageG(pair.peerStream, 1, 100, data.data()), 0);
  ASSERT_TRUE(pair.pumpUntil([&] { return pair.hostRecorder.messages.size() == 1; }));
  // 100 bytes with a digest make 4 + 3 + 16 + 4 + 100 + 4 = 131. The counters include the prefix
  // and the fill, not only the data.
  const uint32_t frame = static_cast<uint32_t>(frameSize(100, true));
  EXPECT_EQ(pair.peer.getTotalBytesSent(pair.peerStream) - sentBefore, frame);
  EXPECT_EQ(pair.host.getTotalBytesRead(pair.hostStream) - readBefore, frame);
  // Each server has a single stream, so its total over all streams must equal that stream's own
  // counter.
  EXPECT_EQ(pair.peer.getTotalBytesSentAllStreams(), pair.peer.getTotalBytesSent(pair.peerStream));
  EXPECT_EQ(pair.host.getTotalBytesReadAllStreams(), pair.host.getTotalBytesRead(pair.hostStream));
}

}  // namespace
}  // namespace pendrel
