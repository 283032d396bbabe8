#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "platform/x11_clipboard.h"
#include "platform/x11_front_window.h"
#include "tests/session/session_fixture.h"
#include "tests/support/xvfb_server.h"

// Xlib after gtest: its macros would break gtest's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace pendrel::testing {
namespace {

constexpr long editorPid = 777;

// A desktop with a window manager, an editor (another process's window, with its own
// clipboard connection) and a window of this process, the host's.
class X11ClipboardFlows : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start({.width = 640, .height = 480, .depth = 24, .withMitShm = true,
                              .withWindowManager = true, .extraArguments = {}}));
    connection = XOpenDisplay(server.display().c_str());
    ASSERT_NE(connection, nullptr);
    ASSERT_TRUE(hostClipboard.open(server.display().c_str()));
    ASSERT_TRUE(editorClipboard.open(server.display().c_str()));
    ASSERT_TRUE(hostFront.open(server.display().c_str()));
    ASSERT_TRUE(clientListHolds(0, 10000));
    editorWindow = makeWindow(editorPid, 1);
    hostWindow = makeWindow(0, 2);
    ASSERT_TRUE(bringAndWait({static_cast<int32_t>(editorPid), editorWindow}, editorPid));
    fixture = std::make_unique<sessionFixture>(96, 64, 4, &hostClipboard, &hostFront);
    ASSERT_TRUE(fixture->start());
    viewer = &fixture->connectViewer("alice", "wonderland");
    viewer->setEvents({nullptr, nullptr, [this](const char* text) { copied.push_back(text); }, nullptr});
    ASSERT_TRUE(fixture->pumpUntil([&] { return fixture->host->state().viewingReady; }));
    fixture->pumpTimes(5);
    fixture->input.clear();
  }
  void TearDown() override {
    fixture.reset();
    if (connection) XCloseDisplay(connection);
  }

  // Whether the manager lists count windows, waiting at most waitMs for it.
  bool clientListHolds(unsigned long count, int waitMs) {
    const Atom clientList = XInternAtom(connection, "_NET_CLIENT_LIST", False);
    for (int waited = 0; waited < waitMs; waited += 20) {
      Atom type = None;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      XGetWindowProperty(connection, DefaultRootWindow(connection), clientList, 0, 64, False, AnyPropertyType, &type,
                         &format, &items, &after, &data);
      if (data) XFree(data);
      if (type != None && items >= count) return true;
      usleep(20000);
    }
    return false;
  }

  Window makeWindow(long pid, unsigned long count) {
    Window window = XCreateSimpleWindow(connection, DefaultRootWindow(connection), 10, 10, 200, 150, 0, 0, 0);
    XSync(connection, False);
    if (pid == 0) {
      EXPECT_TRUE(hostFront.markWindowAsOurs(window));
    } else {
      XChangeProperty(connection, window, XInternAtom(connection, "_NET_WM_PID", False), XA_CARDINAL, 32,
                      PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    }
    XMapWindow(connection, window);
    XSync(connection, False);
    // Map again until the manager has it: a map it missed while starting stays unmanaged.
    for (int attempt = 0; attempt < 5 && !clientListHolds(count, 1000); ++attempt) {
      XUnmapWindow(connection, window);
      XMapWindow(connection, window);
      XSync(connection, False);
    }
    return window;
  }

  bool frontIs(long pid) {
    frontProcess now;
    return hostFront.currentFront(now) && now.pid == pid;
  }

  bool bringAndWait(const frontProcess& which, long pid) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      hostFront.bringToFront(which);
      for (int waited = 0; waited < 1000; waited += 20) {
        if (frontIs(pid)) return true;
        XSync(connection, False);
        usleep(20000);
      }
    }
    return false;
  }

  // Runs the session and the editor's clipboard, with real time passing for the window
  // manager, until done holds (at most about ten seconds).
  bool runUntil(const std::function<bool()>& done) {
    for (int round = 0; round < 2000; ++round) {
      if (done()) return true;
      fixture->pump();
      editorClipboard.serviceRequests();
      XSync(connection, False);
      usleep(5000);
    }
    return done();
  }

  testsupport::xvfbServer server;
  Display* connection = nullptr;
  x11Clipboard hostClipboard;
  x11Clipboard editorClipboard;
  x11FrontWindow hostFront;
  Window editorWindow = 0;
  Window hostWindow = 0;
  std::unique_ptr<sessionFixture> fixture;
  viewerSession* viewer = nullptr;
  std::vector<std::string> copied;
};

TEST_F(X11ClipboardFlows, CopyBringsTheEditorsSelectionToTheViewer) {
  const std::string selection = "selected in the editor";
  ASSERT_TRUE(editorClipboard.setText(selection.data(), selection.size()));
  viewer->sendCopyRequest();
  fixture->pumpTimes(5);
  fixture->clock.advance(121);
  ASSERT_TRUE(runUntil([&] { return !copied.empty(); }));
  EXPECT_EQ(copied, std::vector<std::string>{selection});
  // The shortcut went to the editor; the editor is in front again.
  const std::vector<std::string> commandC = {"key 55 down (0)", "key 8 down (99)", "key 8 up (99)", "key 55 up (0)"};
  EXPECT_EQ(fixture->input.texts(), commandC);
  EXPECT_TRUE(runUntil([&] { return frontIs(editorPid); }));
}

TEST_F(X11ClipboardFlows, PasteLeavesTheViewersTextOnTheClipboardForTheEditor) {
  viewer->sendPaste("for the editor");
  ASSERT_TRUE(runUntil([&] { return !fixture->input.texts().empty(); }));
  EXPECT_TRUE(frontIs(editorPid));
  const std::vector<std::string> commandV = {"key 55 down (0)", "key 9 down (118)", "key 9 up (118)", "key 55 up (0)"};
  EXPECT_EQ(fixture->input.texts(), commandV);
  // What the editor pastes is the viewer's text, served by the host.
  ASSERT_TRUE(editorClipboard.requestText());
  std::string text;
  ASSERT_TRUE(runUntil([&] { return editorClipboard.takeText(text) == clipboardReply::ready; }));
  EXPECT_EQ(text, "for the editor");
}

}  // namespace
}  // namespace pendrel::testing
