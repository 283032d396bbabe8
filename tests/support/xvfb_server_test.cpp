#include <gtest/gtest.h>

#include "tests/support/xvfb_server.h"

// Xlib after gtest: its macros (None, Bool, Status) would break gtest's headers.
#include <X11/Xlib.h>

namespace pendrel::testsupport {
namespace {

TEST(XvfbServer, TwoPrivateServersWithTheirOwnSizes) {
  xvfbServer small;
  xvfbServer large;
  ASSERT_TRUE(small.start({.width = 640, .height = 480, .depth = 16, .withMitShm = true, .withWindowManager = false, .extraArguments = {}}));
  ASSERT_TRUE(large.start({.width = 1920, .height = 1080, .depth = 24, .withMitShm = true, .withWindowManager = true, .extraArguments = {}}));
  EXPECT_NE(small.display(), large.display());

  Display* connection = XOpenDisplay(small.display().c_str());
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(DisplayWidth(connection, 0), 640);
  EXPECT_EQ(DefaultDepth(connection, 0), 16);
  XCloseDisplay(connection);

  connection = XOpenDisplay(large.display().c_str());
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(DisplayHeight(connection, 0), 1080);
  XCloseDisplay(connection);

  const std::string gone = small.display();
  small.stop();
  // Another test's server may take the freed display number at once; whatever answers
  // there now must not be the stopped 640 x 480 x 16 server.
  if (Display* again = XOpenDisplay(gone.c_str())) {
    EXPECT_FALSE(DisplayWidth(again, 0) == 640 && DisplayHeight(again, 0) == 480 && DefaultDepth(again, 0) == 16);
    XCloseDisplay(again);
  }
}

}  // namespace
}  // namespace pendrel::testsupport
