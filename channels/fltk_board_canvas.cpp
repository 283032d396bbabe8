/*
 * Draws the board's shapes and texts by shifting board coordinates to window coordinates with x_
 * and y_ and handing them to FLTK. Colour and line width are FLTK's current drawing state, not
 * members, so a caller sets them before the shape they are meant for. Rectangles that are empty
 * and polygons with too few vertices draw nothing.
 */
#include "channels/fltk_board_canvas.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <algorithm>

namespace pendrel {

namespace {

constexpr int boardFontSize = 12;

}  // namespace

void fltkBoardCanvas::useBoardFont() { fl_font(FL_HELVETICA, boardFontSize); }

void fltkBoardCanvas::setColour(boardColour colour) {
  // The colour is packed as red, green, blue from the high byte down, and each cast keeps the low
  // 8 bits: 0x12AB34 gives 0x12, 0xAB, 0x34.
  fl_color(uchar(colour >> 16), uchar(colour >> 8), uchar(colour));
}

// Width 0 selects FLTK's default line width, and negative widths fall back to it.
void fltkBoardCanvas::setLineWidth(int32_t width) { fl_line_style(FL_SOLID, std::max(width, 0)); }

void fltkBoardCanvas::line(shapePoint from, shapePoint to) { fl_line(x_ + from.x, y_ + from.y, x_ + to.x, y_ + to.y); }

void fltkBoardCanvas::frameRect(const shapeRect& area) {
  if (!area.empty()) fl_rect(x_ + area.left, y_ + area.top, area.width(), area.height());
}

void fltkBoardCanvas::fillRect(const shapeRect& area) {
  if (!area.empty()) fl_rectf(x_ + area.left, y_ + area.top, area.width(), area.height());
}

void fltkBoardCanvas::frameRoundRect(const shapeRect& area, int32_t radius) {
  if (area.empty()) return;
  // The radius may not pass half of either side, or opposite corners would overlap: a 30 x 10 area
  // with radius 8 gets r = 5 and d = 10.
  const int r = std::min({radius, area.width() / 2, area.height() / 2});
  // right and bottom are the last pixels inside the area, hence the - 1: left 10 and width 30 give
  // right 39.
  const int left = x_ + area.left, top = y_ + area.top, right = left + area.width() - 1, bottom = top + area.height() - 1;
  const int d = 2 * r;
  fl_line(left + r, top, right - r, top);
  fl_line(left + r, bottom, right - r, bottom);
  fl_line(left, top + r, left, bottom - r);
  fl_line(right, top + r, right, bottom - r);
  // FLTK counts angles counterclockwise from three o'clock, so 90 to 180 is the top left quarter.
  fl_arc(left, top, d, d, 90, 180);
  fl_arc(right - d + 1, top, d, d, 0, 90);
  fl_arc(left, bottom - d + 1, d, d, 180, 270);
  fl_arc(right - d + 1, bottom - d + 1, d, d, 270, 360);
}

void fltkBoardCanvas::fillRoundRect(const shapeRect& area, int32_t radius) {
  if (area.empty()) return;
  const int r = std::min({radius, area.width() / 2, area.height() / 2});
  const int left = x_ + area.left, top = y_ + area.top, width = area.width(), height = area.height();
  const int d = 2 * r;
  // The two bands cross and leave out just the four corner squares of side r, which the quarter
  // pies below fill.
  fl_rectf(left + r, top, width - d, height);
  fl_rectf(left, top + r, width, height - d);
  fl_pie(left, top, d, d, 90, 180);
  fl_pie(left + width - d, top, d, d, 0, 90);
  fl_pie(left, top + height - d, d, d, 180, 270);
  fl_pie(left + width - d, top + height - d, d, d, 270, 360);
}

void fltkBoardCanvas::frameOval(const shapeRect& area) { frameArc(area, 0, 360); }
void fltkBoardCanvas::fillOval(const shapeRect& area) { fillArc(area, 0, 360); }

void fltkBoardCanvas::frameArc(const shapeRect& area, int32_t startDegrees, int32_t endDegrees) {
  if (!area.empty()) fl_arc(x_ + area.left, y_ + area.top, area.width(), area.height(), startDegrees, endDegrees);
}

void fltkBoardCanvas::fillArc(const shapeRect& area, int32_t startDegrees, int32_t endDegrees) {
  if (!area.empty()) fl_pie(x_ + area.left, y_ + area.top, area.width(), area.height(), startDegrees, endDegrees);
}

void fltkBoardCanvas::framePolygon(const std::vector<shapePoint>& vertices) {
  if (vertices.size() < 2) return;
  fl_begin_loop();
  for (const shapePoint& vertex : vertices) fl_vertex(x_ + vertex.x, y_ + vertex.y);
  fl_end_loop();
}

void fltkBoardCanvas::fillPolygon(const std::vector<shapePoint>& vertices) {
  // Fewer than three vertices enclose no area. The complex form is used because it also fills
  // concave outlines.
  if (vertices.size() < 3) return;
  fl_begin_complex_polygon();
  for (const shapePoint& vertex : vertices) fl_vertex(x_ + vertex.x, y_ + vertex.y);
  fl_end_complex_polygon();
}

void fltkBoardCanvas::text(shapePoint at, const std::string& characters) {
  // The font comes first because fl_height() and fl_descent() below measure the current font. FLTK
  // draws from the baseline while at is the top of the text: height 15 and descent 3 put the
  // baseline 12 below at.y.
  useBoardFont();
  // The three-argument form draws the characters as they are, '@' included.
  fl_draw(characters.c_str(), int(characters.size()), x_ + at.x, y_ + at.y + fl_height() - fl_descent());
}

shapePoint fltkBoardCanvas::textSize(const std::string& characters) {
  useBoardFont();
  // The width is rounded to the nearest pixel, 41.6 to 42; the height is the font's line height,
  // whatever the characters.
  return {int32_t(fl_width(characters.c_str(), int(characters.size())) + 0.5), int32_t(fl_height())};
}

}  // namespace pendrel
