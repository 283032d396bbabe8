#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/x11_front_window.h"
#include "tests/support/xvfb_server.h"

// Xlib after gtest: its macros would break gtest's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace pendrel {
namespace {

class X11FrontWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start({.width = 800, .height = 600, .depth = 24, .withMitShm = true,
                              .withWindowManager = true, .extraArguments = {}}));
    connection = XOpenDisplay(server.display().c_str());
    ASSERT_NE(connection, nullptr);
    ASSERT_TRUE(front.open(server.display().c_str()));
    ASSERT_TRUE(managerStarted());
  }

  // The manager owns its selection a while before it takes windows on (windows mapped in
  // between stay unmanaged); it has finished starting once it has put up its client list.
  bool managerStarted() {
    const Atom clientList = XInternAtom(connection, "_NET_CLIENT_LIST", False);
    for (int waited = 0; waited < 10000; waited += 20) {
      Atom type = None;
      int format = 0;
      unsigned long items = 0;
      unsigned long after = 0;
      unsigned char* data = nullptr;
      XGetWindowProperty(connection, DefaultRootWindow(connection), clientList, 0, 1, False, AnyPropertyType, &type,
                         &format, &items, &after, &data);
      if (data) XFree(data);
      if (type != None) return true;
      usleep(20000);
    }
    return false;
  }
  void TearDown() override {
    if (connection) XCloseDisplay(connection);
  }

  // A managed top-level window claiming to belong to process pid (0: this process).
  Window makeWindow(long pid) {
    Window window = XCreateSimpleWindow(connection, DefaultRootWindow(connection), 10, 10, 200, 150, 0, 0, 0);
    XSync(connection, False);
    if (pid == 0) {
      EXPECT_TRUE(front.markWindowAsOurs(window));
    } else {
      XChangeProperty(connection, window, XInternAtom(connection, "_NET_WM_PID", False), XA_CARDINAL, 32,
                      PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    }
    ++windows;
    // Map again until the manager has it: a map it missed while starting stays unmanaged.
    for (int attempt = 0; attempt < 5 && !managed(windows); ++attempt) {
      XUnmapWindow(connection, window);
      XMapWindow(connection, window);
      XSync(connection, False);
    }
    EXPECT_TRUE(managed(windows));
    return window;
  }

  bool frontBecomes(int32_t pid) {
    for (int waited = 0; waited < 2000; waited += 20) {
      frontProcess now;
      if (front.currentFront(now) && now.pid == pid) return true;
      // Our windows' connection answers nothing, but the manager may wait on its events.
      XSync(connection, False);
      usleep(20000);
    }
    return false;
  }
  // Waits until the manager has taken count windows on: it ignores requests for windows it
  // does not manage yet.
  bool managed(unsigned long count) {
    const Atom clientList = XInternAtom(connection, "_NET_CLIENT_LIST", False);
    for (int waited = 0; waited < 1000; waited += 20) {
      Atom type = None;
      int format = 0;
      unsigned long items = 0;
      unsigned long after = 0;
      unsigned char* data = nullptr;
      XGetWindowProperty(connection, DefaultRootWindow(connection), clientList, 0, 64, False, XA_WINDOW, &type,
                         &format, &items, &after, &data);
      if (data) XFree(data);
      if (items >= count) return true;
      usleep(20000);
    }
    return false;
  }
  // Asks until the manager has taken the window on and activates it.
  bool bringAndWait(const frontProcess& which, int32_t pid) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      front.bringToFront(which);
      if (frontBecomes(pid)) return true;
    }
    return false;
  }

  testsupport::xvfbServer server;
  Display* connection = nullptr;
  x11FrontWindow front;
  unsigned long windows = 0;
};

TEST_F(X11FrontWindowTest, BringsProcessesForwardAndBack) {
  makeWindow(4242);
  makeWindow(4343);
  makeWindow(0);
  // The manager gives a new window the focus; let that happen before we ask for any.
  frontBecomes(getpid());

  ASSERT_TRUE(bringAndWait({4242, 0}, 4242));
  ASSERT_TRUE(bringAndWait({4343, 0}, 4343));
  EXPECT_FALSE(front.isProcessInFront(getpid()));

  // The copy flow: remember who is in front, come forward, then give the front back.
  frontProcess previous;
  ASSERT_TRUE(front.currentFront(previous));
  EXPECT_EQ(previous.pid, 4343);
  ASSERT_TRUE(bringAndWait({getpid(), 0}, getpid()));
  EXPECT_TRUE(front.isProcessInFront(getpid()));
  ASSERT_TRUE(bringAndWait(previous, 4343));
  EXPECT_FALSE(front.isProcessInFront(getpid()));
}

TEST_F(X11FrontWindowTest, ProcessWithoutAWindowCannotComeForward) {
  makeWindow(4242);
  EXPECT_FALSE(front.bringToFront({999999, 0}));
}

TEST(X11FrontWindowWithoutManager, NoActiveWindowMeansNoFrontProcess) {
  testsupport::xvfbServer server;
  ASSERT_TRUE(server.start({.width = 320, .height = 200, .depth = 24, .withMitShm = true,
                            .withWindowManager = false, .extraArguments = {}}));
  x11FrontWindow front;
  ASSERT_TRUE(front.open(server.display().c_str()));
  frontProcess now;
  EXPECT_FALSE(front.currentFront(now));
  EXPECT_FALSE(front.isProcessInFront(getpid()));
}

}  // namespace
}  // namespace pendrel
