// The engine over a real X server: what is drawn on the root window reaches the viewer's
// picture, at the depths the server can have, with the server's change hints and without
// them (a server started without DAMAGE).

#include <gtest/gtest.h>

#include "platform/x11_display_change_hints.h"
#include "platform/x11_frame_buffer.h"
#include "tests/screen_engine/engine_fixture.h"
#include "tests/support/xvfb_server.h"

// Last: Xlib's macros collide with names in the headers above.
#include <X11/Xlib.h>

namespace pendrel::enginetest {
namespace {

void fillRoot(Display* display, int x, int y, int width, int height, unsigned long pixel) {
  Window root = DefaultRootWindow(display);
  GC gc = XCreateGC(display, root, 0, nullptr);
  XSetForeground(display, gc, pixel);
  XFillRectangle(display, root, gc, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XFreeGC(display, gc);
  XSync(display, False);
}

testsupport::xvfbOptions serverOptions(int depth, bool damage) {
  testsupport::xvfbOptions options;
  options.width = 400;
  options.height = 300;
  options.depth = depth;
  if (!damage) options.extraArguments = {"-extension", "DAMAGE"};
  return options;
}

// The engine follows the server's change hints when the server has DAMAGE.
class X11Engine : public ::testing::TestWithParam<bool> {};

struct x11Case {
  int serverDepth;
  int32_t sendingDepth;
};

TEST_P(X11Engine, DrawnScreenReachesTheViewer) {
  for (x11Case c : {x11Case{24, 8}, x11Case{24, 24}, x11Case{16, 16}}) {
    SCOPED_TRACE(::testing::Message() << "server depth " << c.serverDepth << ", sending " << c.sendingDepth);
    testsupport::xvfbServer server;
    ASSERT_TRUE(server.start(serverOptions(c.serverDepth, GetParam())));
    Display* painter = XOpenDisplay(server.display().c_str());
    ASSERT_NE(painter, nullptr);
    // Stripes of many pixel values, so no section is flat.
    for (int x = 0; x < 400; x += 5) fillRoot(painter, x, 0, 5, 300, static_cast<unsigned long>(x * 2654435761u));

    x11FrameBuffer frame(server.display());
    x11DisplayChangeHints hints(server.display());
    engineSession session(frame);
    session.engine.setChangeHints(&hints);
    ASSERT_TRUE(session.start({0, 0, c.sendingDepth, false}));
    EXPECT_EQ(session.engine.followsChangeHints(), GetParam());
    session.settle();
    EXPECT_EQ(session.tilesReceived, 6u);
    EXPECT_EQ(session.badTiles, 0u);
    // expected() reads the whole screen, band by band.
    EXPECT_TRUE(session.view == session.expected());

    fillRoot(painter, 20, 20, 50, 40, 0);
    session.settle();
    EXPECT_EQ(session.tilesReceived, 7u);
    EXPECT_TRUE(session.view == session.expected());
    XCloseDisplay(painter);
  }
}

// A window with a striped background, so the server repaints whatever of it comes back into
// view on its own.
Window stripedWindow(Display* display, int x, int y, int width, int height, unsigned long seed) {
  Window root = DefaultRootWindow(display);
  const int depth = DefaultDepth(display, DefaultScreen(display));
  Pixmap stripes = XCreatePixmap(display, root, 64, 64, static_cast<unsigned>(depth));
  GC gc = XCreateGC(display, stripes, 0, nullptr);
  for (int row = 0; row < 64; row += 2) {
    XSetForeground(display, gc, (row * 40503u + seed) * 2654435761u);
    XFillRectangle(display, stripes, gc, 0, row, 64, 2);
    XSetForeground(display, gc, (row * 7919u + seed) * 40503u);
    XFillRectangle(display, stripes, gc, row % 7, row, 3, 2);
  }
  XFreeGC(display, gc);
  XSetWindowAttributes attributes{};
  attributes.background_pixmap = stripes;
  attributes.override_redirect = True;
  Window window = XCreateWindow(display, root, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                                CopyFromParent, InputOutput, CopyFromParent, CWBackPixmap | CWOverrideRedirect,
                                &attributes);
  XFreePixmap(display, stripes);
  XMapRaised(display, window);
  XSync(display, False);
  return window;
}

// A small window over a full-screen one when the session starts, and the big one raised over
// it again after a few sending calls (a pass, part of one, several): the viewer ends up with
// the screen as shown, whatever the phase of the scan the restacking fell into.
TEST_P(X11Engine, WindowsRestackedDuringTheFirstPassesReachTheViewerAsShown) {
  testsupport::xvfbServer server;
  ASSERT_TRUE(server.start(serverOptions(24, GetParam())));
  Display* painter = XOpenDisplay(server.display().c_str());
  ASSERT_NE(painter, nullptr);
  const Window scene = stripedWindow(painter, 0, 0, 400, 300, 1);
  const Window alert = stripedWindow(painter, 0, 0, 230, 130, 2);
  for (int32_t depth : {8, 16}) {
    for (int calls : {0, 1, 5, 6, 7, 13, 40}) {
      SCOPED_TRACE(::testing::Message() << "depth " << depth << ", raised after " << calls << " calls");
      XRaiseWindow(painter, alert);
      XSync(painter, False);
      x11FrameBuffer frame(server.display());
      x11DisplayChangeHints hints(server.display());
      engineSession session(frame);
      session.engine.setChangeHints(&hints);
      ASSERT_TRUE(session.start({0, 0, depth, false}, 1));
      EXPECT_EQ(session.engine.followsChangeHints(), GetParam());
      for (int call = 0; call < calls; ++call) session.tick();
      XRaiseWindow(painter, scene);
      XSync(painter, False);
      session.settle();
      EXPECT_EQ(session.badTiles, 0u);
      EXPECT_TRUE(session.view == session.expected());
    }
  }
  XCloseDisplay(painter);
}

// (Xlib's Bool macro hides ::testing::Bool.)
INSTANTIATE_TEST_SUITE_P(Servers, X11Engine, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "withDamage" : "withoutDamage"; });

}  // namespace
}  // namespace pendrel::enginetest
