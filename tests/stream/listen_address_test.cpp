// Where a server listens: every local address by default (IPv6 and IPv4 on one socket), or
// only the address it is given, IPv4 or IPv6; and how the peer's address reads back.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "tests/stream/stream_fixture.h"

namespace pendrel {
namespace {

using testing::streamPair;

// The machine has IPv6 loopback (containers sometimes have none).
bool haveIpv6Loopback() {
  const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

TEST(ListenAddress, EveryAddressByDefaultOrOnlyTheOneGiven) {
  const struct {
    const char* listenHost;  // "" for every address
    const char* connectTo;
    bool connects;
    const char* peerAddress;
    bool needsIpv6;
  } cases[] = {
      {"", "127.0.0.1", true, "127.0.0.1", false}, {"", "::1", true, "::1", true},
      {"127.0.0.1", "127.0.0.1", true, "127.0.0.1", false}, {"127.0.0.1", "::1", false, "", true},
      {"::1", "::1", true, "::1", true},           {"::1", "127.0.0.1", false, "", true},
  };
  const bool ipv6 = haveIpv6Loopback();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("listen on '") + c.listenHost + "', connect to " + c.connectTo);
    if (c.needsIpv6 && !ipv6) continue;
    streamPair pair;
    pair.host.setListenHost(c.listenHost);
    ASSERT_TRUE(pair.listen());
    const int port = pair.host.listeningPort();
    ASSERT_GT(port, 0);
    pair.peerStream = pair.peer.connectToStreamNoWait("communication", c.connectTo, port, 1000, 1000);
    ASSERT_NE(pair.peerStream, nullptr);
    const bool opened = pair.pumpUntil([&] { return pair.hostStream != nullptr; }, 300);
    EXPECT_EQ(opened, c.connects);
    if (opened) EXPECT_EQ(pair.host.peerAddressText(pair.hostStream), c.peerAddress);
  }
  if (!ipv6) GTEST_SKIP() << "no IPv6 loopback here: only the IPv4 cases ran";
}

TEST(ListenAddress, APortTakenOnTheOneAddressIsReportedAsInUse) {
  streamPair first;
  first.host.setListenHost("127.0.0.1");
  ASSERT_TRUE(first.listen());
  streamPair second;
  second.host.setListenHost("127.0.0.1");
  EXPECT_EQ(second.host.startServer(first.host.listeningPort()), -1);
  EXPECT_EQ(second.hostReports.alerts, std::vector<std::string>{"The specified address is already in use."});
}

}  // namespace
}  // namespace pendrel
