// The viewer that fits its allowance to the link: no limit while its round trips stay short,
// the slow-link setting while they come back late, and the host's display allowance following.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include "platform/tcp_round_trip.h"
#include "tests/session/session_fixture.h"
#include "tools/viewer/link_pacing.h"

namespace pendrel::testing {
namespace {

using change = linkPacing::change;

struct sample {
  uint32_t tick;
  uint32_t roundTripMs;
  change expected;
};

TEST(LinkPacing, LateRoundTripsThatLastAskForTheSlowLinkAndInTimeOnesForNoLimit) {
  const sample samples[] = {
      {0, 40, change::none},      // a long link: 40 ms is its distance, not lateness
      {6, 45, change::none},
      {12, 200, change::none},    // late from here...
      {60, 190, change::none},
      {72, 180, change::toSlowLink},  // ...for a second
      {78, 300, change::none},
      {90, 50, change::none},     // in time from here...
      {200, 60, change::none},
      {260, 300, change::none},   // a burst starts the count again
      {266, 50, change::none},
      {440, 55, change::none},
      {446, 50, change::toNoLimit},  // ...for three seconds
      {452, 200, change::none},
  };
  linkPacing pacing;
  for (const sample& s : samples) {
    SCOPED_TRACE(::testing::Message() << "tick " << s.tick);
    EXPECT_EQ(pacing.note(s.roundTripMs * 1000, s.tick), s.expected);
  }
  EXPECT_FALSE(pacing.slowLink());
}

TEST(LinkPacing, AShortBurstChangesNothing) {
  linkPacing pacing;
  EXPECT_EQ(pacing.note(1000, 0), change::none);
  for (uint32_t tick = 6; tick < 60; tick += 6) EXPECT_EQ(pacing.note(400000, tick), change::none);
  EXPECT_EQ(pacing.note(1000, 60), change::none);
  EXPECT_EQ(pacing.note(400000, 66), change::none);
  EXPECT_FALSE(pacing.slowLink());
}

TEST(TcpRoundTrip, LoopbackGivesAFigureAndOtherSocketsNone) {
  sessionFixture fixture;
  ASSERT_TRUE(fixture.start());
  viewerSession& viewer = fixture.readyViewer();
  ASSERT_EQ(viewer.phase(), viewerPhase::ready);
  uint32_t microseconds = 0;
  EXPECT_TRUE(tcpRoundTripMicroseconds(viewer.stream()->socket, microseconds));
  EXPECT_LT(microseconds, 1000000u);
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_FALSE(tcpRoundTripMicroseconds(pair[0], microseconds));
  close(pair[0]);
  close(pair[1]);
  EXPECT_FALSE(tcpRoundTripMicroseconds(-1, microseconds));
}

TEST(ViewerPacing, TheHostsAllowanceFollowsTheLink) {
  sessionFixture fixture;
  ASSERT_TRUE(fixture.start());
  uint32_t roundTrip = 2000;
  viewerWishes wishes;
  wishes.maxOutstanding = 8;  // not used: the link decides
  wishes.fitAllowanceToLink = true;
  viewerSession& viewer = fixture.connectViewer("alice", "wonderland", wishes);
  viewer.setRoundTripSource([&](uint32_t& microseconds) {
    microseconds = roundTrip;
    return true;
  });
  ASSERT_TRUE(fixture.pumpUntil([&] { return fixture.host->state().viewingReady; }));
  auto hostAllowance = [&] {
    return fixture.host->state().commStream->outstandingAllowed[screenDisplayChannel];
  };
  EXPECT_EQ(hostAllowance(), 0) << "no limit on a fast link";

  auto run = [&](uint32_t ticks) {
    for (uint32_t tick = 0; tick < ticks; ++tick) {
      fixture.clock.advance(1);
      fixture.pump();
    }
  };
  run(120);
  EXPECT_EQ(hostAllowance(), 0);
  roundTrip = 250000;  // the acknowledgements come back late
  run(90);
  EXPECT_TRUE(viewer.onSlowLink());
  EXPECT_EQ(hostAllowance(), 2);
  roundTrip = 3000;
  run(120);
  EXPECT_EQ(hostAllowance(), 2) << "not yet in time long enough";
  run(120);
  EXPECT_FALSE(viewer.onSlowLink());
  EXPECT_EQ(hostAllowance(), 0);
}

}  // namespace
}  // namespace pendrel::testing
