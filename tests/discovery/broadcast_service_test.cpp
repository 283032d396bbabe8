/*
 * Runs the discovery service over real loopback UDP sockets. A test sets the facts to announce,
 * sends raw datagrams from the viewer socket, polls the service by hand and collects what comes
 * back. The service does its work only when polled, so tests can count answers per poll. Short
 * sleeps between sending and polling let the datagrams arrive.
 */
#include "discovery/broadcast_service.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace pendrel {
namespace {

// The service listens on 127.0.0.1 and the asking viewer sits on 127.0.0.2 at the same
// port, since answers go back to the sender's address at the service's own port.
constexpr uint32_t serviceAddress = 0x7F000001;
constexpr uint32_t viewerAddress = 0x7F000002;

// Binds to port 0 so that the system picks an unused port, reads the number back and closes the
// probe, leaving the port for the service to bind.
uint16_t freeUdpPort() {
  const int probe = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(serviceAddress);
  bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  close(probe);
  return ntohs(address.sin_port);
}

// Takes host and port in host byte order and returns -1 if the address is taken. The caller owns
// the descriptor and must close it.
int boundUdpSocket(uint32_t host, uint16_t port) {
  const int descriptor = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(host);
  if (bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(descriptor);
    return -1;
  }
  return descriptor;
}

struct broadcastServiceTest : ::testing::Test {
  void SetUp() override {
    service.startBroadcastService();
    ASSERT_TRUE(service.running()) << (report.modals.empty() ? "" : report.modals.front());
    // The viewer can bind the port number the service already holds because the two addresses
    // differ.
    viewer = boundUdpSocket(viewerAddress, port);
    ASSERT_GE(viewer, 0);
  }
  void TearDown() override {
    if (viewer >= 0) close(viewer);
  }

  void send(std::vector<uint8_t> datagram) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = htonl(serviceAddress);
    ASSERT_EQ(sendto(viewer, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&target), sizeof target),
              static_cast<ssize_t>(datagram.size()));
  }
  void pollService(int times) {
    for (int i = 0; i < times; ++i) service.broadcastServicePeriodic();
  }
  // Waits up to waitMs for the first datagram, then 50 ms for each further one, and returns once
  // the socket stays quiet. An empty result therefore costs the full wait.
  std::vector<std::vector<uint8_t>> answers(int waitMs = 200) {
    std::vector<std::vector<uint8_t>> received;
    pollfd ready{viewer, POLLIN, 0};
    while (poll(&ready, 1, waitMs) > 0) {
      std::vector<uint8_t> buffer(udpBufferSize);
      const ssize_t got = recv(viewer, buffer.data(), buffer.size(), 0);
      if (got < 0) break;
      buffer.resize(got);
      received.push_back(buffer);
      waitMs = 50;
    }
    return received;
  }

  collectingReporter report;
  shareAnnouncement facts{"127.0.0.1", 7000, "Office", "", false, false};
  uint16_t port = freeUdpPort();
  // Declared after facts and port because it is built from them. The lambda reads facts at each
  // call, so a test can change them while the service runs.
  broadcastService service{report, [this] { return facts; }, port, serviceAddress};
  int viewer = -1;
};

TEST_F(broadcastServiceTest, ARequestGetsTheAnswerWithTheStateOfTheMomentItArrives) {
  struct moment {
    bool listening, connected;
  };
  // The service is not restarted between the rounds, so an announcement kept from an earlier round
  // would fail the second or third one.
  for (moment now : {moment{false, false}, moment{true, false}, moment{true, true}}) {
    facts.listening = now.listening;
    facts.connected = now.connected;
    send({0, lanRequestKind});
    usleep(20000);
    pollService(1);
    const auto received = answers();
    ASSERT_EQ(received.size(), 1u);
    const auto answer = readShareResponse(received[0].data(), static_cast<int32_t>(received[0].size()));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->host.listening, now.listening);
    EXPECT_EQ(answer->host.connected, now.connected);
    EXPECT_EQ(answer->host.port, 7000);
    EXPECT_EQ(answer->host.computerName, "Office");
  }
}

TEST_F(broadcastServiceTest, AnswersOfOtherHostsAndShortDatagramsGetNothing) {
  send({0, lanAnswerKind});
  send({0});
  send({0, 9, 1, 1});
  usleep(20000);
  // Five polls for three datagrams: each poll takes one, so all of them have been handled before
  // the silence is checked.
  pollService(5);
  EXPECT_TRUE(answers(100).empty());
  EXPECT_EQ(service.answersSent(), 0u);
}

TEST_F(broadcastServiceTest, OnePollHandlesOneDatagram) {
  for (int i = 0; i < 3; ++i) send({0, lanRequestKind});
  usleep(20000);
  // All three requests are waiting by now; one poll must answer just one and leave two queued for
  // the polls below.
  pollService(1);
  EXPECT_EQ(answers().size(), 1u);
  pollService(2);
  EXPECT_EQ(answers().size(), 2u);
}

TEST_F(broadcastServiceTest, AStoppedServiceAnswersNothing) {
  service.stopBroadcastService();
  EXPECT_FALSE(service.running());
  send({0, lanRequestKind});
  usleep(20000);
  pollService(3);
  EXPECT_TRUE(answers(100).empty());
  service.startBroadcastService();
  EXPECT_TRUE(service.running());
}

TEST(BroadcastService, APortHeldWithoutSharingLeavesTheServiceStoppedWithTheReason) {
  const uint16_t port = freeUdpPort();
  // A plain socket without address reuse, so the service's own bind to the same address and port
  // must fail.
  const int holder = boundUdpSocket(serviceAddress, port);
  ASSERT_GE(holder, 0);
  collectingReporter report;
  broadcastService service(report, [] { return shareAnnouncement{}; }, port, serviceAddress);
  service.startBroadcastService();
  EXPECT_FALSE(service.running());
  ASSERT_EQ(report.modals.size(), 2u);
  EXPECT_EQ(report.modals[0], "bind socket error");
  // 98 is EADDRINUSE on Linux.
  EXPECT_EQ(report.modals[1], "Error 98 occured\n");
  close(holder);
  // A failed start must leave the object usable: once the holder is closed, the same service
  // starts.
  service.startBroadcastService();
  EXPECT_TRUE(service.running());
}

}  // namespace
}  // namespace pendrel
