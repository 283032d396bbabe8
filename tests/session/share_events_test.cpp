// The lines the session writes to the alert log about viewers: who connected from where, a
// second viewer turned away, a viewer the host disconnected, each with the time text. The
// viewer is told (disconnect request) whenever the host ends its session.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/session/session_fixture.h"

namespace pendrel::testing {
namespace {

// "Fri Dec 18 15:09:45 2026"
const std::string timePattern = R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4})";

// The event list only grows, so each stage checks its size and then reads the newest line by
// index: 0 for the login, 1 for the second viewer, 2 for the host's disconnect. A stage that wrote
// two lines would fail the next size check.
TEST(ShareEvents, ALoginASecondViewerAndAHostDisconnectEachWriteOneLine) {
  sessionFixture fixture;
  ASSERT_TRUE(fixture.start());
  viewerSession& first = fixture.readyViewer();
  ASSERT_EQ(first.phase(), viewerPhase::ready);
  ASSERT_EQ(fixture.hostReports.events.size(), 1u);
  // regex_match has to cover the whole line, so extra text before or after the sentence fails too.
  // The dots of the address are escaped, or they would match any character.
  EXPECT_TRUE(std::regex_match(fixture.hostReports.events[0],
                               std::regex("The remote user \"alice\" connected from 127\\.0\\.0\\.1 on " + timePattern +
                                          "\\.")))
      << fixture.hostReports.events[0];
  EXPECT_EQ(fixture.host->connectedUserName(), "alice");
  EXPECT_EQ(fixture.host->viewerAddress(), "127.0.0.1");

  viewerSession& second = fixture.addViewer();
  // These credentials log in when the place is free, so the refusal comes from the first viewer's
  // session and not from the password.
  second.connect("127.0.0.1", fixture.host->listeningPort(), "bob", "builder", {});
  ASSERT_TRUE(fixture.pumpUntil([&] { return second.phase() == viewerPhase::ended; }));
  ASSERT_EQ(fixture.hostReports.events.size(), 2u);
  EXPECT_TRUE(std::regex_match(fixture.hostReports.events[1],
                               std::regex("A second viewer from 127\\.0\\.0\\.1 was turned away on " + timePattern +
                                          ": a viewer is already connected\\.")))
      << fixture.hostReports.events[1];

  fixture.host->disconnectViewer();
  ASSERT_TRUE(fixture.pumpUntil([&] { return first.phase() == viewerPhase::ended; }));
  EXPECT_EQ(first.endReason(), hostEndedSessionText);
  ASSERT_EQ(fixture.hostReports.events.size(), 3u);
  EXPECT_TRUE(std::regex_match(fixture.hostReports.events[2],
                               std::regex("The remote user \"alice\" was disconnected by this computer on " +
                                          timePattern + "\\.")))
      << fixture.hostReports.events[2];
  // A disconnect made by the host is an event and not an alert; alerts are where a viewer's own
  // departure is reported.
  EXPECT_TRUE(fixture.hostReports.alerts.empty());
  EXPECT_TRUE(fixture.host->areWeListening());
  EXPECT_EQ(fixture.host->connectedUserName(), "");
}

TEST(ShareEvents, StoppingTheShareTellsTheViewer) {
  sessionFixture fixture;
  ASSERT_TRUE(fixture.start());
  viewerSession& viewer = fixture.readyViewer();
  ASSERT_EQ(viewer.phase(), viewerPhase::ready);
  fixture.host->stopSharing();
  ASSERT_TRUE(fixture.pumpUntil([&] { return viewer.phase() == viewerPhase::ended; }));
  // The phase alone would not say why the session ended, so the reason text is compared as well.
  EXPECT_EQ(viewer.endReason(), hostEndedSessionText);
  EXPECT_FALSE(fixture.host->areWeListening());
}

TEST(ShareEvents, AViewerThatNeverLogsInWritesNoConnectionLine) {
  sessionFixture fixture;
  // The pair names what the viewer will answer with. It does not add a user, so the login still
  // fails.
  ASSERT_TRUE(fixture.start({{"alice", "not-her-password"}}));
  viewerSession& viewer = fixture.connectViewer("alice", "not-her-password");
  // The right outcome is that nothing is written, which cannot be waited for, so a fixed number of
  // rounds runs instead.
  fixture.pumpTimes(30);
  EXPECT_NE(viewer.phase(), viewerPhase::ready);
  EXPECT_TRUE(fixture.hostReports.events.empty());
  EXPECT_EQ(fixture.host->connectedUserName(), "");
}

}  // namespace
}  // namespace pendrel::testing
