#include <gtest/gtest.h>

#include "tests/stream/stream_fixture.h"

namespace pendrel {
namespace {

using testing::pattern;
using testing::streamPair;

TEST(streamServer, opensAnOfferAndCarriesMessagesBothWays) {
  streamPair pair;
  ASSERT_TRUE(pair.open());
  EXPECT_EQ(pair.establishedNames, std::vector<std::string>{"communication"});
  EXPECT_TRUE(pair.hostStream->negotiated);
  EXPECT_STREQ(pair.hostStream->streamName, "communication");

  const auto message = pattern(1000);
  ASSERT_EQ(pair.peer.sendMessageG(pair.peerStream, 3, 1000, message.data()), 0);
  ASSERT_EQ(pair.host.sendMessageG(pair.hostStream, 7, 5, "hello"), 0);
  ASSERT_TRUE(pair.pumpUntil([&] {
    return pair.hostRecorder.messages.size() == 1 && pair.peerRecorder.messages.size() == 1;
  }));
  EXPECT_EQ(pair.hostRecorder.messages[0].channel, 3);
  EXPECT_EQ(pair.hostRecorder.messages[0].data, message);
  EXPECT_EQ(pair.peerRecorder.messages[0].channel, 7);
  EXPECT_EQ(std::string(pair.peerRecorder.messages[0].data.begin(), pair.peerRecorder.messages[0].data.end()),
            "hello");
}

}  // namespace
}  // namespace pendrel
