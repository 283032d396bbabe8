// The remote picture as varrow shows it: values of each sending depth become the right
// colours, and a partial update lands at its place without touching the rest.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <memory>
#include <vector>

#include "tests/support/xvfb_server.h"
#include "tools/varrow/picture_view.h"

namespace pendrel {
namespace {

// A palette unlike any real one, so a wrong index shows.
std::vector<uint32_t> testPalette() {
  // Red rises with the index, green falls and blue steps by 7 modulo 256. Entry 253 is 0xFD02EB:
  // red 253, green 2, and blue 1771 & 0xFF = 235.
  std::vector<uint32_t> palette(256);
  for (uint32_t i = 0; i < 256; ++i) palette[i] = (i << 16) | ((255 - i) << 8) | ((i * 7) & 0xFF);
  return palette;
}

TEST(FitToWindow, ScalesToTheNarrowerSideAndMapsThePointerBack) {
  const struct {
    int pictureWidth, pictureHeight, areaWidth, areaHeight;
    shownSize shown;
  } sizes[] = {
      {1280, 800, 640, 480, {640, 400}},  {1280, 800, 1000, 400, {640, 400}}, {640, 400, 1280, 800, {1280, 800}},
      {800, 600, 800, 600, {800, 600}},   {1, 1, 5, 3, {3, 3}},               {0, 0, 640, 480, {1, 1}},
  };
  for (const auto& c : sizes) {
    const shownSize shown = fittedSize(c.pictureWidth, c.pictureHeight, c.areaWidth, c.areaHeight);
    EXPECT_EQ(shown.width, c.shown.width) << c.pictureWidth << "x" << c.pictureHeight << " in " << c.areaWidth;
    EXPECT_EQ(shown.height, c.shown.height) << c.pictureWidth << "x" << c.pictureHeight << " in " << c.areaWidth;
  }
  // Points in the shown 640x400 map back to the 1280x800 picture by a factor of 2, so 639 becomes
  // 1278. Points outside are held to the edges: 700,450 gives 1279,799 and negative values give 0.
  const struct {
    int x, y;
    picturePoint expected;
  } points[] = {{0, 0, {0, 0}}, {320, 200, {640, 400}}, {639, 399, {1278, 798}}, {700, 450, {1279, 799}}, {-5, -5, {0, 0}}};
  for (const auto& p : points) {
    const picturePoint at = pictureAt(p.x, p.y, {640, 400}, 1280, 800);
    EXPECT_EQ(at.x, p.expected.x) << p.x;
    EXPECT_EQ(at.y, p.expected.y) << p.y;
  }
}

// Sixteen-bit values hold 5 bits of red, 6 of green and 5 of blue, and the high bits are repeated
// below to fill 8. For 0x8410, red 16 becomes 128 + 4 = 0x84 and green 32 becomes 128 + 2 = 0x82.
// At depth 24 the top byte is ignored, and at depth 8 only the low byte picks the palette entry,
// so 0x1FF reads entry 0xFF.
TEST(PictureColor, DecodesEachDepth) {
  const auto palette = testPalette();
  struct example {
    int depth;
    uint32_t value;
    uint32_t color;
  };
  const example examples[] = {
      {16, 0xFFFF, 0xFFFFFF}, {16, 0x0000, 0x000000}, {16, 0xF800, 0xFF0000}, {16, 0x07E0, 0x00FF00},
      {16, 0x001F, 0x0000FF}, {16, 0x0841, 0x080808}, {16, 0x8410, 0x848284}, {24, 0x123456, 0x123456},
      {24, 0xFF123456, 0x123456}, {8, 0, palette[0]}, {8, 253, palette[253]}, {8, 0x1FF, palette[0xFF]},
  };
  for (const auto& e : examples)
    EXPECT_EQ(pictureColor(e.depth, e.value, palette.data()), e.color) << "depth " << e.depth << " value " << e.value;
}

// One X server serves the whole suite, and each test compares what reached its screen with what
// was sent.
class PictureViewOnScreen : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new testsupport::xvfbServer;
    testsupport::xvfbOptions options;
    options.width = 320;
    options.height = 240;
    ASSERT_TRUE(server_->start(options));
    // FLTK takes the display name when it first connects, so this has to come before any window is
    // shown.
    Fl::display(server_->display().c_str());
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  // The window's pixels as 0x00RRGGBB, read back from the X server.
  static std::vector<uint32_t> windowPixels(Fl_Window& window) {
    // Gives the window time to be mapped and drawn, since reading an unmapped window is an X
    // error. The flush sends what is still to be drawn, and XSync waits until the server has
    // handled it.
    for (int i = 0; i < 20; ++i) Fl::wait(0.01);
    Fl::flush();
    XSync(fl_display, False);
    XImage* image = XGetImage(fl_display, fl_xid(&window), 0, 0, window.w(), window.h(), AllPlanes, ZPixmap);
    std::vector<uint32_t> pixels;
    for (int y = 0; y < window.h(); ++y)
      for (int x = 0; x < window.w(); ++x) pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
    // The image belongs to the caller of XGetImage; its pixels have been copied by now.
    XDestroyImage(image);
    return pixels;
  }

  static testsupport::xvfbServer* server_;
};

testsupport::xvfbServer* PictureViewOnScreen::server_ = nullptr;

// A picture of the sending depth whose every pixel holds a different value.
struct depthPicture {
  depthPicture(int depth, uint32_t width, uint32_t height) : depth(depth) {
    // Depth 24 is kept in four bytes per pixel, so the sizes here are 1, 2 and 4.
    const uint32_t bytes = depth == 8 ? 1 : depth == 16 ? 2 : 4;
    const uint32_t rowBytes = width * bytes + 8;  // rows apart by more than their pixels
    // surface points into memory, so the buffer has to get its full size first and must not be
    // resized afterwards.
    memory.assign(rowBytes * height + surfaceSlackBytes, 0);
    surface = {memory.data(), bytes, rowBytes, width, height};
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) {
        // The unsigned product wraps at 32 bits, and the shift keeps its better mixed upper 24
        // bits; the writes below cut that down to the pixel size.
        const uint32_t value = (x * 37 + y * 101) * 2654435761u >> 8;
        uint8_t* at = pixelAddress(surface, x, y);
        if (bytes == 1) *at = static_cast<uint8_t>(value);
        if (bytes == 2) *reinterpret_cast<uint16_t*>(at) = static_cast<uint16_t>(value);
        if (bytes == 4) *reinterpret_cast<uint32_t*>(at) = value & 0xFFFFFF;
      }
  }
  // Gives the raw value as stored, in the form pictureColor takes, so the expected colour is
  // worked out from the source and not from the view.
  uint32_t value(uint32_t x, uint32_t y) const {
    const uint8_t* at = pixelAddress(surface, x, y);
    if (surface.bytesPerPixel == 1) return *at;
    if (surface.bytesPerPixel == 2) return *reinterpret_cast<const uint16_t*>(at);
    return *reinterpret_cast<const uint32_t*>(at);
  }
  int depth;
  std::vector<uint8_t> memory;
  screenInfo surface;
};

// Sends one update to a new view for each depth and area, then checks every pixel of the window:
// those inside the area show the decoded source, the others stay black.
TEST_F(PictureViewOnScreen, ShowsWholeAndPartialUpdatesAtEveryDepth) {
  const auto palette = testPalette();
  constexpr int width = 61, height = 37;  // odd sizes catch row-length mistakes
  struct area {
    int x, y, width, height;
  };
  // The last two areas reach past the picture and have to be clipped. From {50, 30, 40, 40} only
  // 11x7 pixels lie inside 61x37, and from {-5, -5, 10, 10} only the 5x5 at the top left corner.
  const area updates[] = {{0, 0, width, height}, {7, 5, 20, 11}, {50, 30, 40, 40}, {-5, -5, 10, 10}};
  for (const int depth : {8, 16, 24})
    for (const area& update : updates) {
      SCOPED_TRACE(testing::Message() << "depth " << depth << " update " << update.x << "," << update.y);
      depthPicture source(depth, width, height);
      auto window = std::make_unique<Fl_Window>(0, 0, width, height);
      // The window is the current group until end(), so it becomes the view's parent and deletes
      // it.
      auto* view = new pictureView(0, 0, width, height);
      window->end();
      // The picture needs its size before pixels arrive; the area that no update covers is
      // expected to be 0.
      view->setPictureSize(width, height);
      window->show();
      view->putPixels(source.surface, depth, palette.data(), update.x, update.y, update.width, update.height);
      const auto shown = windowPixels(*window);
      int wrong = 0;
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          // The area's right and bottom edges are exclusive, and the loop bounds already limit it
          // to the picture.
          const bool inside = x >= update.x && x < update.x + update.width && y >= update.y && y < update.y + update.height;
          const uint32_t expected = inside ? pictureColor(depth, source.value(x, y), palette.data()) : 0;
          // wrong counts each differing pixel, but only the first three are printed, so a broken
          // depth does not flood the output.
          if (shown[static_cast<size_t>(y) * width + x] != expected && wrong++ < 3)
            ADD_FAILURE() << "pixel " << x << "," << y << " shows " << std::hex << shown[y * width + x] << " not "
                          << expected;
        }
      EXPECT_EQ(wrong, 0);
      window->hide();
    }
}

}  // namespace
}  // namespace pendrel
