#include "platform/x11_frame_buffer.h"

#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/xvfb_server.h"

// Last: Xlib's macros (None, Bool, Status) collide with names in the headers above.
#include <X11/Xlib.h>

#include "platform/x11_error_trap.h"

namespace pendrel {
namespace {

struct serverCase {
  const char* name;
  int depth;
  bool sharedMemory;
  uint32_t bytesPerPixel;
};

struct rgb {
  uint8_t red, green, blue;
};

// What the engine must read for a colour drawn on a display of that depth.
uint32_t expectedPixel(uint32_t bytesPerPixel, rgb c) {
  if (bytesPerPixel == 4) return (uint32_t{c.red} << 16) | (uint32_t{c.green} << 8) | c.blue;
  return ((c.red >> 3) << 10) | ((c.green >> 3) << 5) | (c.blue >> 3);
}

// Pixel (x, y) of the display, which must lie in the band the block holds.
uint32_t readPixel(const frameBufferLayout& layout, uint32_t x, uint32_t y) {
  EXPECT_TRUE(y >= layout.bandTop && y < layout.bandTop + layout.bandRows) << "row " << y << " is not in the band";
  const uint8_t* at = layout.base + static_cast<size_t>(y - layout.bandTop) * layout.rowBytes + x * layout.bytesPerPixel;
  if (layout.bytesPerPixel == 1) return *at;
  if (layout.bytesPerPixel == 2) {
    uint16_t v;
    std::memcpy(&v, at, 2);
    return v;
  }
  uint32_t v;
  std::memcpy(&v, at, 4);
  return v;
}

// A client that draws straight onto the root window of the test's server.
class painter {
 public:
  explicit painter(const std::string& name) : display_(XOpenDisplay(name.c_str())) {}
  ~painter() {
    if (display_) XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }

  // The pixel value the server uses for a colour (allocating a cell on an indexed display).
  unsigned long pixelOf(rgb c, rgb* actual = nullptr) {
    Visual* visual = DefaultVisual(display_, DefaultScreen(display_));
    if (visual->c_class == TrueColor) {
      auto place = [](unsigned long mask, uint8_t value) {
        int shift = __builtin_ctzl(mask);
        int width = __builtin_popcountl(mask);
        return (static_cast<unsigned long>(value) >> (8 - width)) << shift;
      };
      return place(visual->red_mask, c.red) | place(visual->green_mask, c.green) | place(visual->blue_mask, c.blue);
    }
    XColor color{};
    color.red = static_cast<unsigned short>(c.red * 257);
    color.green = static_cast<unsigned short>(c.green * 257);
    color.blue = static_cast<unsigned short>(c.blue * 257);
    XAllocColor(display_, DefaultColormap(display_, DefaultScreen(display_)), &color);
    if (actual) *actual = {static_cast<uint8_t>(color.red >> 8), static_cast<uint8_t>(color.green >> 8),
                           static_cast<uint8_t>(color.blue >> 8)};
    return color.pixel;
  }

  // A mapped child of the root with a plain background: part of the screen as shown.
  void showWindow(int x, int y, int width, int height, unsigned long pixel) {
    hideWindow();
    Window root = DefaultRootWindow(display_);
    window_ = XCreateSimpleWindow(display_, root, x, y, width, height, 0, pixel, pixel);
    XMapWindow(display_, window_);
    XSync(display_, False);
  }
  void hideWindow() {
    if (!window_) return;
    XDestroyWindow(display_, window_);
    XSync(display_, False);
    window_ = 0;
  }

  void fill(int x, int y, int width, int height, unsigned long pixel) {
    Window root = DefaultRootWindow(display_);
    GC gc = XCreateGC(display_, root, 0, nullptr);
    XSetForeground(display_, gc, pixel);
    XFillRectangle(display_, root, gc, x, y, width, height);
    XFreeGC(display_, gc);
    XSync(display_, False);
  }

 private:
  Display* display_;
  Window window_ = 0;
};

int runXrandr(const std::string& display, const std::vector<std::string>& arguments) {
  std::vector<std::string> args = {"-display", display};
  args.insert(args.end(), arguments.begin(), arguments.end());
  testsupport::childProcess xrandr;
  if (!xrandr.start("xrandr", args)) return -1;
  return xrandr.waitForExit(10000);
}

class X11FrameBuffer : public testing::TestWithParam<serverCase> {
 protected:
  void SetUp() override {
    const serverCase& c = GetParam();
    testsupport::xvfbOptions options;
    options.width = 320;
    options.height = 200;
    options.depth = c.depth;
    options.withMitShm = c.sharedMemory;
    ASSERT_TRUE(server_.start(options)) << "Xvfb did not start";
  }
  testsupport::xvfbServer server_;
};

TEST_P(X11FrameBuffer, ReadsWhatWasDrawnInTheEngineForm) {
  const serverCase& c = GetParam();
  painter paint(server_.display());
  ASSERT_TRUE(paint.ok());
  const rgb colors[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0x12, 0x34, 0x56}, {255, 255, 255}};
  std::vector<unsigned long> drawn;
  std::vector<rgb> actual(std::size(colors));
  for (size_t i = 0; i < std::size(colors); ++i) {
    drawn.push_back(paint.pixelOf(colors[i], &actual[i]));
    paint.fill(static_cast<int>(i) * 60, 10, 60, 50, drawn[i]);
  }

  x11FrameBuffer frame(server_.display());
  ASSERT_TRUE(frame.describe());
  const frameBufferLayout& layout = frame.layout();
  EXPECT_EQ(layout.width, 320u);
  EXPECT_EQ(layout.height, 200u);
  EXPECT_EQ(layout.bytesPerPixel, c.bytesPerPixel);
  EXPECT_GE(layout.rowBytes, layout.width * layout.bytesPerPixel);
  EXPECT_EQ(frame.usesSharedMemory(), c.sharedMemory);
  ASSERT_TRUE(frame.refresh());

  for (size_t i = 0; i < std::size(colors); ++i) {
    SCOPED_TRACE(i);
    uint32_t x = static_cast<uint32_t>(i) * 60;
    for (auto [px, py] : {std::pair<uint32_t, uint32_t>{x, 10}, {x + 59, 59}, {x + 30, 30}}) {
      if (c.bytesPerPixel == 1) {
        uint32_t index = readPixel(layout, px, py);
        EXPECT_EQ(index, drawn[i]);
        ASSERT_TRUE(frame.hasColorTable());
        colorTableEntry entry = frame.colors()[index];
        EXPECT_EQ(entry.red, actual[i].red);
        EXPECT_EQ(entry.green, actual[i].green);
        EXPECT_EQ(entry.blue, actual[i].blue);
      } else {
        EXPECT_EQ(readPixel(layout, px, py), expectedPixel(c.bytesPerPixel, colors[i])) << px << "," << py;
      }
    }
  }
  // Outside the drawn stripe the root keeps its own background, the same on both sides.
  EXPECT_EQ(readPixel(layout, 5, 100), readPixel(layout, 300, 167));

  // The block changes only through refresh().
  unsigned long white = paint.pixelOf({255, 255, 255});
  paint.fill(0, 100, 320, 100, white);
  uint32_t before = readPixel(layout, 10, 150);
  ASSERT_TRUE(frame.refresh());
  uint32_t after = readPixel(layout, 10, 150);
  const uint32_t whiteRead = c.bytesPerPixel == 1 ? static_cast<uint32_t>(white) : expectedPixel(c.bytesPerPixel, {255, 255, 255});
  EXPECT_EQ(after, whiteRead);
  if (c.bytesPerPixel != 1) {
    EXPECT_NE(before, after);
  }

  // The block holds a band of rows: the first frameBufferBandRows, then the rest of the screen.
  EXPECT_EQ(layout.bandTop, 0u);
  EXPECT_EQ(layout.bandRows, frameBufferBandRows);
  frame.selectBand(120);
  EXPECT_EQ(layout.bandTop, 120u);
  EXPECT_EQ(layout.bandRows, 80u);
  ASSERT_TRUE(frame.refresh());
  EXPECT_EQ(readPixel(layout, 319, 199), whiteRead);
  EXPECT_EQ(readPixel(layout, 0, 120), whiteRead);
  // After the screen's last row the block reads as zeros, whatever the first band left there.
  const uint8_t* belowScreen = layout.base + size_t{layout.bandRows} * layout.rowBytes;
  EXPECT_TRUE(std::all_of(belowScreen, belowScreen + frameBufferSlackBytes, [](uint8_t b) { return b == 0; }));
  frame.selectBand(200);  // no row of the screen: the band stays
  EXPECT_EQ(layout.bandTop, 120u);
}

TEST_P(X11FrameBuffer, ReportsEachDisplayChangeOnce) {
  x11FrameBuffer frame(server_.display());
  // A change before describe() belongs to the description, not to the session.
  ASSERT_TRUE(frame.describe());
  ASSERT_EQ(runXrandr(server_.display(), {"--dpi", "50"}), 0);
  ASSERT_TRUE(frame.describe());
  EXPECT_FALSE(frame.displayChanged());

  ASSERT_EQ(runXrandr(server_.display(), {"--dpi", "120"}), 0);
  bool seen = false;
  for (int i = 0; i < 300 && !seen; ++i) {
    seen = frame.displayChanged();
    if (!seen) usleep(10000);
  }
  EXPECT_TRUE(seen);
  EXPECT_FALSE(frame.displayChanged());
  EXPECT_TRUE(frame.refresh());  // the same size: reading goes on
}

TEST_P(X11FrameBuffer, DescribingAnUnchangedDisplayAgainKeepsItsImage) {
  const serverCase& c = GetParam();
  painter paint(server_.display());
  ASSERT_TRUE(paint.ok());
  const rgb red{255, 0, 0};
  const unsigned long redPixel = paint.pixelOf(red);
  paint.fill(0, 0, 40, 30, redPixel);
  x11FrameBuffer frame(server_.display());
  ASSERT_TRUE(frame.describe());
  ASSERT_TRUE(frame.refresh());
  const frameBufferLayout first = frame.layout();
  ASSERT_TRUE(frame.describe());
  const frameBufferLayout& again = frame.layout();
  EXPECT_EQ(again.base, first.base);
  EXPECT_EQ(again.rowBytes, first.rowBytes);
  EXPECT_EQ(again.width, 320u);
  EXPECT_EQ(frame.hasColorTable(), c.bytesPerPixel == 1);
  // The pixels read before stay readable: nothing was released under a reader.
  uint32_t value = 0;
  std::memcpy(&value, again.base + 5 * again.rowBytes + 5 * again.bytesPerPixel, again.bytesPerPixel);
  EXPECT_EQ(value, c.bytesPerPixel == 1 ? static_cast<uint32_t>(redPixel) : expectedPixel(c.bytesPerPixel, red));
  EXPECT_TRUE(frame.refresh());
}

TEST_P(X11FrameBuffer, RowAndAreaReadsBringInExactlyWhatWasAskedFor) {
  const serverCase& c = GetParam();
  painter paint(server_.display());
  ASSERT_TRUE(paint.ok());
  const rgb green{0, 255, 0}, white{255, 255, 255}, blue{0, 0, 255};
  const unsigned long greenPixel = paint.pixelOf(green), whitePixel = paint.pixelOf(white);
  const unsigned long bluePixel = paint.pixelOf(blue);
  auto expected = [&](rgb color, unsigned long pixel) {
    return c.bytesPerPixel == 1 ? static_cast<uint32_t>(pixel) : expectedPixel(c.bytesPerPixel, color);
  };
  paint.fill(0, 0, 320, 200, greenPixel);
  x11FrameBuffer frame(server_.display());
  ASSERT_TRUE(frame.describe());
  EXPECT_EQ(frame.usesSharedPixmap(), c.sharedMemory);  // Xvfb offers shared pixmaps
  ASSERT_TRUE(frame.refresh());
  const frameBufferLayout& layout = frame.layout();

  // Two bands: the top one, and one reaching the bottom of the screen (shorter than the block,
  // its top no multiple of 4).
  for (const uint32_t top : {0u, 37u}) {
    SCOPED_TRACE(testing::Message() << "band from row " << top);
    frame.selectBand(top);
    const uint32_t bottom = top + layout.bandRows;
    ASSERT_EQ(bottom, std::min(top + frameBufferBandRows, 200u));
    paint.hideWindow();  // the root shows its own background where it was: painted over next
    paint.fill(0, 0, 320, 200, greenPixel);
    ASSERT_TRUE(frame.refresh());

    // A window over the root counts as what the screen shows.
    paint.fill(0, 0, 320, 200, whitePixel);
    paint.showWindow(200, 100, 40, 40, bluePixel);
    ASSERT_TRUE(frame.refreshRows(1, 4));
    for (uint32_t y = top; y < bottom; ++y) {
      SCOPED_TRACE(y);
      // Without a shared pixmap the backend reads the whole band instead.
      const bool read = y % 4 == 1 || !frame.usesSharedPixmap();
      EXPECT_EQ(readPixel(layout, 0, y), read ? expected(white, whitePixel) : expected(green, greenPixel));
      EXPECT_EQ(readPixel(layout, 319, y), read ? expected(white, whitePixel) : expected(green, greenPixel));
    }
    EXPECT_EQ(readPixel(layout, 210, 101), expected(blue, bluePixel));
    EXPECT_EQ(readPixel(layout, 210, 102), frame.usesSharedPixmap() ? expected(green, greenPixel) : expected(blue, bluePixel));

    // Other row patterns, one after another (the backend keeps what it made for earlier ones):
    // only the band's rows from firstRow on, every stride-th, across the whole width.
    struct rowCase {
      uint32_t firstRow, stride;
    };
    for (const rowCase rows : {rowCase{3, 4}, rowCase{6, 4}, rowCase{2, 7}, rowCase{3, 0}, rowCase{5, 300},
                               rowCase{250, 4}, rowCase{1, 4}, rowCase{60, 5}}) {
      SCOPED_TRACE(testing::Message() << "rows from " << rows.firstRow << " every " << rows.stride);
      paint.fill(0, 0, 320, 200, greenPixel);
      ASSERT_TRUE(frame.refresh());
      paint.fill(0, 0, 320, 200, whitePixel);
      ASSERT_TRUE(frame.refreshRows(rows.firstRow, rows.stride));
      const uint32_t step = rows.stride == 0 ? 1 : rows.stride;
      for (uint32_t y = top; y < bottom; ++y) {
        const bool asked = y >= rows.firstRow && (y - rows.firstRow) % step == 0;
        const uint32_t want = asked || !frame.usesSharedPixmap() ? expected(white, whitePixel) : expected(green, greenPixel);
        for (uint32_t x : {0u, 161u, 319u}) ASSERT_EQ(readPixel(layout, x, y), want) << x << "," << y;
      }
    }

    paint.fill(0, 0, 320, 200, greenPixel);
    ASSERT_TRUE(frame.refresh());
    paint.fill(0, 0, 320, 200, whitePixel);
    ASSERT_TRUE(frame.refreshArea(10, 40, 30, 7));
    EXPECT_EQ(readPixel(layout, 10, 40), expected(white, whitePixel));
    EXPECT_EQ(readPixel(layout, 39, 46), expected(white, whitePixel));
    EXPECT_EQ(readPixel(layout, 9, 40), expected(green, greenPixel));
    EXPECT_EQ(readPixel(layout, 40, 42), expected(green, greenPixel));
    EXPECT_EQ(readPixel(layout, 10, 47), expected(green, greenPixel));

    // An area reaching past the band is clipped to it; one wholly outside reads nothing.
    ASSERT_TRUE(frame.refreshArea(190, 20, 500, 500));
    EXPECT_EQ(readPixel(layout, 319, bottom - 1), expected(white, whitePixel));
    EXPECT_EQ(readPixel(layout, 190, top), top >= 20 ? expected(white, whitePixel) : expected(green, greenPixel));
    EXPECT_EQ(readPixel(layout, 189, 130), expected(green, greenPixel));
    EXPECT_TRUE(frame.refreshArea(400, 0, 10, 10));
    EXPECT_TRUE(frame.refreshArea(0, 300, 10, 10));
    const displayArea areas[] = {{0, 0, 5, 5}, {300, 195, 30, 30}};
    ASSERT_TRUE(frame.refreshAreas(areas, 2));
    EXPECT_EQ(readPixel(layout, 0, top), top < 5 ? expected(white, whitePixel) : expected(green, greenPixel));
    EXPECT_EQ(readPixel(layout, 319, bottom - 1), expected(white, whitePixel));
  }
}

// A band read ahead is the display as it was at some moment after it was asked for (the
// server may take requests of other clients first), and only the refresh of that band takes
// it; anything else drops it and the next refresh reads the display as it is.
TEST_P(X11FrameBuffer, ABandReadAheadIsTakenOnlyByTheRefreshOfThatBand) {
  const serverCase& c = GetParam();
  painter paint(server_.display());
  ASSERT_TRUE(paint.ok());
  const rgb green{0, 255, 0}, white{255, 255, 255};
  const unsigned long greenPixel = paint.pixelOf(green), whitePixel = paint.pixelOf(white);
  const uint32_t asGreen = c.bytesPerPixel == 1 ? static_cast<uint32_t>(greenPixel) : expectedPixel(c.bytesPerPixel, green);
  const uint32_t asWhite = c.bytesPerPixel == 1 ? static_cast<uint32_t>(whitePixel) : expectedPixel(c.bytesPerPixel, white);
  x11FrameBuffer frame(server_.display());
  ASSERT_TRUE(frame.describe());
  const frameBufferLayout& layout = frame.layout();
  // Only where the server copies into a shared pixmap and the image needs no conversion.
  const bool readsAhead = c.sharedMemory && c.depth != 16;
  auto bandIs = [&](uint32_t want) {
    for (uint32_t y : {layout.bandTop, layout.bandTop + 80, layout.bandTop + layout.bandRows - 1})
      for (uint32_t x : {0u, 319u})
        if (readPixel(layout, x, y) != want) return false;
    return true;
  };

  paint.fill(0, 0, 320, 200, greenPixel);
  EXPECT_EQ(frame.readBandAhead(37), readsAhead);
  frame.selectBand(37);
  ASSERT_TRUE(frame.refresh());
  EXPECT_TRUE(bandIs(asGreen));
  EXPECT_EQ(frame.bandsTakenAhead(), readsAhead ? 1u : 0u);
  paint.fill(0, 0, 320, 200, whitePixel);
  ASSERT_TRUE(frame.refresh());
  EXPECT_TRUE(bandIs(asWhite)) << "taken once, then read afresh";

  struct dropCase {
    const char* what;
    void (*between)(x11FrameBuffer&);
  };
  const dropCase drops[] = {
      {"forgotten", [](x11FrameBuffer& f) { f.forgetBandAhead(); }},
      {"another read", [](x11FrameBuffer& f) { EXPECT_TRUE(f.refreshArea(0, 0, 10, 10)); }},
      {"another band refreshed", [](x11FrameBuffer& f) { EXPECT_TRUE(f.refresh()); }},
      {"read ahead again elsewhere", [](x11FrameBuffer& f) { f.readBandAhead(20); }},
  };
  for (const dropCase& drop : drops) {
    SCOPED_TRACE(drop.what);
    frame.selectBand(0);
    paint.fill(0, 0, 320, 200, greenPixel);
    frame.readBandAhead(37);
    drop.between(frame);
    paint.fill(0, 0, 320, 200, whitePixel);
    frame.selectBand(37);
    ASSERT_TRUE(frame.refresh());
    EXPECT_TRUE(bandIs(asWhite));
  }
  EXPECT_EQ(frame.bandsTakenAhead(), readsAhead ? 1u : 0u);
  EXPECT_FALSE(frame.readBandAhead(200)) << "no band starts below the display";
}

INSTANTIATE_TEST_SUITE_P(Servers, X11FrameBuffer,
                         testing::Values(serverCase{"depth24_shm", 24, true, 4},
                                         serverCase{"depth24_plain", 24, false, 4},
                                         serverCase{"depth16_shm", 16, true, 2},
                                         serverCase{"depth16_plain", 16, false, 2},
                                         serverCase{"depth15_shm", 15, true, 2},
                                         serverCase{"depth8_shm", 8, true, 1}),
                         [](const testing::TestParamInfo<serverCase>& info) { return info.param.name; });

// The segments this process created, with their permission bits and removal mark.
struct segmentSeen {
  int mode;
  bool markedForRemoval;
};
std::vector<segmentSeen> ownSegments() {
  std::vector<segmentSeen> seen;
  shm_info info{};
  int highest = shmctl(0, SHM_INFO, reinterpret_cast<shmid_ds*>(&info));
  for (int index = 0; index <= highest; ++index) {
    shmid_ds segment{};
    if (shmctl(index, SHM_STAT, &segment) < 0 || segment.shm_cpid != getpid()) continue;
    seen.push_back({static_cast<int>(segment.shm_perm.mode & 0777), (segment.shm_perm.mode & SHM_DEST) != 0});
  }
  return seen;
}

TEST(X11FrameBufferSharedMemory, SegmentIsPrivateAndGoneWithTheFrameBuffer) {
  testsupport::xvfbServer server;
  testsupport::xvfbOptions options;
  options.width = 320;
  options.height = 200;
  ASSERT_TRUE(server.start(options));
  ASSERT_TRUE(ownSegments().empty());
  {
    x11FrameBuffer frame(server.display());
    ASSERT_TRUE(frame.describe());
    ASSERT_TRUE(frame.usesSharedMemory());
    ASSERT_TRUE(frame.describe());  // a new description replaces the segment
    std::vector<segmentSeen> seen = ownSegments();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].mode, 0600);
    EXPECT_TRUE(seen[0].markedForRemoval);  // nobody can attach to it any more
    EXPECT_TRUE(frame.refresh());
  }
  EXPECT_TRUE(ownSegments().empty());
}

int errorsOutsideTraps = 0;
int countErrorOutsideTraps(Display*, XErrorEvent*) {
  ++errorsOutsideTraps;
  return 0;
}

// A trap owns the errors of the requests made while it is set, and only those: the frame
// buffer's reads rely on a refused copy showing as a failure, not ending the program.
TEST(X11ErrorTrap, OwnsTheErrorsOfTheRequestsMadeWhileItIsSet) {
  testsupport::xvfbServer server;
  ASSERT_TRUE(server.start({}));
  Display* display = XOpenDisplay(server.display().c_str());
  ASSERT_NE(display, nullptr);
  const XErrorHandler before = XSetErrorHandler(countErrorOutsideTraps);
  const Pixmap missing = 1;  // no such pixmap: freeing it is refused
  XFreePixmap(display, missing);
  {
    x11ErrorTrap trap(display);
    EXPECT_EQ(errorsOutsideTraps, 1);  // made before the trap
    EXPECT_FALSE(trap.failed());
    XFreePixmap(display, missing);
    EXPECT_TRUE(trap.failed());
    XFreePixmap(display, missing);  // after failed(): still the trap's at its end
  }
  XSync(display, False);
  EXPECT_EQ(errorsOutsideTraps, 1);
  {
    x11ErrorTrap trap(display);  // nothing outstanding: a clean start
    EXPECT_FALSE(trap.failed());
  }
  XSetErrorHandler(before);
  XCloseDisplay(display);
}

TEST(X11FrameBufferWithoutServer, DescribeFailsCleanly) {
  x11FrameBuffer frame(":65000");
  EXPECT_FALSE(frame.describe());
  EXPECT_FALSE(frame.refresh());
  EXPECT_FALSE(frame.displayChanged());
}

}  // namespace
}  // namespace pendrel
