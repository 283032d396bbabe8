// The connect dialog's list of hosts on the network: a host's answer becomes a plain-text
// line, and picking it hands over where to connect.
#include "tools/varrow/lan_host_list.h"

#include <FL/Fl.H>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <FL/Fl_Window.H>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <optional>

#include "discovery/broadcast_service.h"
#include "tests/support/xvfb_server.h"

namespace pendrel {
namespace {

TEST(LanHostLine, SaysWhereAndInWhatStateAHostIs) {
  struct row {
    shareAnnouncement host;
    const char* line;
  };
  const row rows[] = {
      {{"192.168.1.20", 7000, "Office", "", true, false}, "Office  192.168.1.20:7000"},
      {{"192.168.1.20", 7000, "Office", "alice", true, true}, "Office  192.168.1.20:7000  (busy)  user alice"},
      {{"192.168.1.21", 0, "Den", "", false, false}, "Den  192.168.1.21:0  (not sharing)"},
      {{"", 7001, "", "", true, false}, "(unnamed)  10.0.0.9:7001"},
      {{"0.0.0.0", 7001, "@C1Red", "", true, false}, "@C1Red  10.0.0.9:7001"},
  };
  for (const row& r : rows) EXPECT_EQ(lanHostLine({"10.0.0.9", r.host}), r.line);
}

TEST(LanHostList, AnAnsweringHostIsListedAndPickingItGivesItsAddress) {
  testsupport::xvfbServer server;
  ASSERT_TRUE(server.start());
  Fl::display(server.display().c_str());

  // A host on 127.0.0.1 and this viewer on 127.0.0.2 of the same free port.
  const int probe = socket(AF_INET, SOCK_DGRAM, 0);
  // Zeroed, so the port asked for is 0 and bind picks a free one; getsockname then reads back
  // which one it was.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(0x7F000001);
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  // Closed before the service and the list start, since both are to use this port number.
  close(probe);
  const uint16_t port = ntohs(address.sin_port);
  collectingReporter report;
  broadcastService host(report, [] { return shareAnnouncement{"127.0.0.1", 7005, "@bOffice", "tester", true, false}; },
                        port, 0x7F000001);
  host.startBroadcastService();
  ASSERT_TRUE(host.running());

  // Declared before the window, so it outlives the list whose callback writes to it.
  std::optional<foundHost> picked;
  Fl_Window window(400, 200);
  // Made between the window's constructor and end(), so the window becomes its parent and deletes
  // it.
  auto* list = new lanHostList(10, 10, 380, 180, [&](const foundHost& found) { picked = found; });
  window.end();
  window.show();
  ASSERT_TRUE(list->startSearch(port, 0x7F000002, "127.0.0.1")) << list->search().error();
  // The host runs in this same thread and answers only when its periodic call is made, so each
  // round serves the host and then lets FLTK handle events. With waits of up to 10 ms, 200 rounds
  // give up after about two seconds.
  for (int i = 0; i < 200 && list->browser().size() == 0; ++i) {
    host.broadcastServicePeriodic();
    Fl::wait(0.01);
  }
  ASSERT_EQ(list->browser().size(), 1);
  EXPECT_STREQ(list->browser().text(1), "@bOffice  127.0.0.1:7005  user tester");
  // Selecting a line from code does not run the callback, so the test calls it as a click would.
  list->browser().select(1);
  list->browser().do_callback();
  ASSERT_TRUE(picked);
  EXPECT_EQ(lanHostAddress(*picked), "127.0.0.1");
  EXPECT_EQ(picked->host.port, 7005);
  EXPECT_EQ(picked->host.firstUser, "tester");
}

}  // namespace
}  // namespace pendrel
