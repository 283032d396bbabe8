#pragma once
// The picture pendrel-scene shows: a desktop-like mix of flat areas, colour gradients, a
// photo-like area and pages of text, computed the same way on every machine from a variant
// number. Kept free of X so the content itself can be checked and reused.

#include <cstdint>
#include <string>
#include <vector>

namespace pendrel {

struct sceneRectangle {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// One line of text the X side draws with the server's "fixed" font.
struct sceneText {
  int x = 0;
  int y = 0;  // baseline
  std::string text;
};

class scenePicture {
 public:
  scenePicture(int width, int height);

  // Paints the whole picture for a variant; every variant differs from every other one in
  // nearly every pixel, so a change of variant is a full-screen change.
  void paint(uint32_t variant);
  // Paints a 164 x 164 photo-like patch for a variant at a place chosen from the variant,
  // aligned to the 164-pixel grid so that it fills one screen section. Returns the place.
  sceneRectangle paintPatch(uint32_t variant);

  int width() const { return width_; }
  int height() const { return height_; }
  // Pixels as 0x00RRGGBB, row by row.
  const std::vector<uint32_t>& pixels() const { return pixels_; }
  // The text lines of the current full picture; a patch paints over whatever lies below it.
  const std::vector<sceneText>& texts() const { return texts_; }
  // The text page areas; text is drawn only there.
  const std::vector<sceneRectangle>& pages() const { return pages_; }

  static constexpr int patchSize = 164;

 private:
  void fill(const sceneRectangle& area, uint32_t color);
  void paintGradients(const sceneRectangle& area, uint32_t variant);
  void paintPhoto(const sceneRectangle& area, uint32_t seed);
  void paintPage(const sceneRectangle& area, uint32_t variant);

  int width_;
  int height_;
  std::vector<uint32_t> pixels_;
  std::vector<sceneText> texts_;
  std::vector<sceneRectangle> pages_;
};

}  // namespace pendrel
