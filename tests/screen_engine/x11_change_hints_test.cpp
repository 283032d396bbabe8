// The change hints of a real X server: what is drawn on the root window or in a window on it
// is reported, a still screen reports nothing, and a server without DAMAGE offers no hints.

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/x11_display_change_hints.h"
#include "tests/support/xvfb_server.h"

// Last: Xlib's macros collide with names in the headers above.
#include <X11/Xlib.h>

namespace pendrel {
namespace {

testsupport::xvfbOptions serverOptions(bool damage) {
  testsupport::xvfbOptions options;
  options.width = 400;
  options.height = 300;
  if (!damage) options.extraArguments = {"-extension", "DAMAGE"};
  return options;
}

void fill(Display* display, Drawable where, int x, int y, int width, int height) {
  GC gc = XCreateGC(display, where, 0, nullptr);
  XSetForeground(display, gc, 0x123456);
  XFillRectangle(display, where, gc, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XFreeGC(display, gc);
  XSync(display, False);
}

// The areas of one collect, as the one area that bounds them (empty when none).
displayArea collectedBounds(x11DisplayChangeHints& hints, bool& ok) {
  changedAreas areas;
  ok = hints.collect(areas);
  if (areas.count == 0) return {};
  uint32_t left = UINT32_MAX, top = UINT32_MAX, right = 0, bottom = 0;
  for (uint32_t i = 0; i < areas.count; ++i) {
    const displayArea& a = areas.areas[i];
    left = std::min(left, a.x);
    top = std::min(top, a.y);
    right = std::max(right, a.x + a.width);
    bottom = std::max(bottom, a.y + a.height);
  }
  return {left, top, right - left, bottom - top};
}

TEST(X11ChangeHints, DrawingOnTheRootAndInWindowsIsReportedAndAStillScreenIsNot) {
  testsupport::xvfbServer server;
  ASSERT_TRUE(server.start(serverOptions(true)));
  Display* painter = XOpenDisplay(server.display().c_str());
  ASSERT_NE(painter, nullptr);
  x11DisplayChangeHints hints(server.display());
  ASSERT_TRUE(hints.start());
  bool ok = false;
  // The server counts a new damage object's whole drawable as damaged.
  const displayArea first = collectedBounds(hints, ok);
  EXPECT_TRUE(first == displayArea{} || first == (displayArea{0, 0, 400, 300}));
  EXPECT_TRUE(ok);
  EXPECT_EQ(collectedBounds(hints, ok), displayArea{});

  fill(painter, DefaultRootWindow(painter), 20, 30, 50, 40);
  EXPECT_EQ(collectedBounds(hints, ok), (displayArea{20, 30, 50, 40}));
  EXPECT_TRUE(ok);
  EXPECT_EQ(collectedBounds(hints, ok), displayArea{}) << "reported once";

  // A window: mapping it paints its background, drawing in it paints its own coordinates.
  XSetWindowAttributes attributes{};
  attributes.background_pixel = 0xFF00FF;
  attributes.override_redirect = True;
  const Window window = XCreateWindow(painter, DefaultRootWindow(painter), 100, 120, 80, 60, 0, CopyFromParent,
                                      InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
  XMapRaised(painter, window);
  XSync(painter, False);
  EXPECT_EQ(collectedBounds(hints, ok), (displayArea{100, 120, 80, 60}));
  fill(painter, window, 5, 6, 7, 8);
  EXPECT_EQ(collectedBounds(hints, ok), (displayArea{105, 126, 7, 8}));
  XUnmapWindow(painter, window);
  XSync(painter, False);
  EXPECT_EQ(collectedBounds(hints, ok), (displayArea{100, 120, 80, 60}));
  EXPECT_TRUE(ok);

  // Stopped, the hints report themselves lost; started again, they report from then on.
  hints.stop();
  EXPECT_EQ(collectedBounds(hints, ok), displayArea{});
  EXPECT_FALSE(ok);
  fill(painter, DefaultRootWindow(painter), 0, 0, 10, 10);
  ASSERT_TRUE(hints.start());
  collectedBounds(hints, ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(collectedBounds(hints, ok), displayArea{});
  fill(painter, DefaultRootWindow(painter), 300, 200, 100, 100);
  EXPECT_EQ(collectedBounds(hints, ok), (displayArea{300, 200, 100, 100}));
  XCloseDisplay(painter);
}

TEST(X11ChangeHints, AServerWithoutDamageOffersNone) {
  testsupport::xvfbServer server;
  ASSERT_TRUE(server.start(serverOptions(false)));
  x11DisplayChangeHints hints(server.display());
  EXPECT_FALSE(hints.start());
  changedAreas areas;
  EXPECT_FALSE(hints.collect(areas));
  EXPECT_EQ(areas.count, 0u);
}

}  // namespace
}  // namespace pendrel
