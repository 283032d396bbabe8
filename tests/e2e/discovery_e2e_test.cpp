// LAN discovery against the real pendrel: a viewer's broadcast on loopback is answered with
// where to connect and whether the host shares and is busy, and nothing answers when the
// share options switch the service off.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <memory>
#include <optional>

#include "tests/e2e/running_host.h"
#include "tests/e2e/viewer_run.h"
#include "tools/viewer/lan_search.h"

namespace pendrel::e2e {
namespace {

// Every host started by the tests of this machine answers a broadcast, so the search looks
// for its own host by name and listens on an address of its own (127.0.0.x stands for the
// viewer's computer; hosts answer to the address a request came from).
class DiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = "Lan" + std::to_string(getpid());
    viewerAddress_ = 0x7F000000u | (2 + getpid() % 250);
    ASSERT_TRUE(search_.open(lanDiscoveryPort, viewerAddress_)) << search_.error();
  }

  void startHost(bool autoShare, bool autoDetectLan) {
    hostOptions options;
    options.autoShare = autoShare;
    options.preferences = {{"computernameb", name_}, {"autodetectlan", autoDetectLan ? "1" : "0"}};
    ASSERT_TRUE(host_.start(PENDREL_HOST_PROGRAM, options)) << host_.hostOutput();
  }

  // Broadcasts on loopback until this test's host answers with the wanted state, or the
  // bound passes; the last answer from it either way.
  std::optional<shareAnnouncement> askUntil(bool listening, bool connected, int timeoutMs,
                                            viewerRun* keepServed = nullptr) {
    std::optional<shareAnnouncement> last;
    const double deadline = monotonicMs() + timeoutMs;
    while (monotonicMs() < deadline) {
      search_.forgetHosts();
      search_.sendRequestTo("127.255.255.255");
      for (int i = 0; i < 20; ++i) {
        if (keepServed) keepServed->pollFor(10);
        else pauseMs(10);
        search_.poll();
      }
      for (const foundHost& found : search_.hosts()) {
        if (found.host.computerName != name_) continue;
        last = found.host;
        if (found.host.listening == listening && found.host.connected == connected) return last;
      }
    }
    return last;
  }

  std::string name_;
  uint32_t viewerAddress_ = 0;
  lanSearch search_;
  runningHost host_;
};

TEST_F(DiscoveryTest, ASharingHostAnswersWhereToConnectAndWhetherAViewerIsConnected) {
  startHost(true, true);
  auto answer = askUntil(true, false, 10000);
  ASSERT_TRUE(answer) << "no answer from " << name_ << "\n" << host_.hostOutput();
  EXPECT_TRUE(answer->listening);
  EXPECT_FALSE(answer->connected);
  EXPECT_EQ(answer->port, host_.port());
  EXPECT_EQ(answer->firstUser, host_.options().user);
  in_addr parsed{};
  EXPECT_EQ(inet_pton(AF_INET, answer->address.c_str(), &parsed), 1) << answer->address;

  viewerRun viewer;
  viewerWishes wishes;
  ASSERT_TRUE(viewer.connect(host_.port(), host_.options().user, host_.options().password, wishes));
  ASSERT_TRUE(viewer.waitReady());
  answer = askUntil(true, true, 10000, &viewer);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->connected);
}

TEST_F(DiscoveryTest, AHostThatDoesNotShareAnswersWithListeningAndConnectedOff) {
  startHost(false, true);
  const auto answer = askUntil(false, false, 15000);
  ASSERT_TRUE(answer) << "no answer from " << name_ << "\n" << host_.hostOutput();
  EXPECT_FALSE(answer->listening);
  EXPECT_FALSE(answer->connected);
  EXPECT_EQ(answer->port, host_.port());
}

TEST_F(DiscoveryTest, WithAutoDetectionOffNothingAnswers) {
  startHost(true, false);
  EXPECT_FALSE(askUntil(true, false, 3000)) << host_.hostOutput();
}

}  // namespace
}  // namespace pendrel::e2e
