// The engine over a real X server: what is drawn on the root window reaches the viewer's
// picture, at the depths the server can have.

#include <gtest/gtest.h>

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

struct x11Case {
  int serverDepth;
  int32_t sendingDepth;
};

TEST(X11Engine, DrawnScreenReachesTheViewer) {
  for (x11Case c : {x11Case{24, 8}, x11Case{24, 24}, x11Case{16, 16}}) {
    SCOPED_TRACE(::testing::Message() << "server depth " << c.serverDepth << ", sending " << c.sendingDepth);
    testsupport::xvfbServer server;
    testsupport::xvfbOptions options;
    options.width = 400;
    options.height = 300;
    options.depth = c.serverDepth;
    ASSERT_TRUE(server.start(options));
    Display* painter = XOpenDisplay(server.display().c_str());
    ASSERT_NE(painter, nullptr);
    // Stripes of many pixel values, so no section is flat.
    for (int x = 0; x < 400; x += 5) fillRoot(painter, x, 0, 5, 300, static_cast<unsigned long>(x * 2654435761u));

    x11FrameBuffer frame(server.display());
    engineSession session(frame);
    ASSERT_TRUE(session.start({0, 0, c.sendingDepth, false}));
    session.settle();
    EXPECT_EQ(session.tilesReceived, 6u);
    EXPECT_EQ(session.badTiles, 0u);
    EXPECT_TRUE(session.view == session.expected());

    fillRoot(painter, 20, 20, 50, 40, 0);
    session.settle();
    EXPECT_EQ(session.tilesReceived, 7u);
    EXPECT_TRUE(session.view == session.expected());
    XCloseDisplay(painter);
  }
}

}  // namespace
}  // namespace pendrel::enginetest
