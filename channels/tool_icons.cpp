/*
 * Draws the picture of a whiteboard tool with FLTK, within about 32 by 32 pixels whose top left
 * corner is (x, y). drawToolIcon sets a 2-pixel line, picks the drawing by tool and restores the
 * default line style at the end. No color is set here, so the caller's current one is used, and
 * FLTK must be ready for drawing.
 */
#include "channels/tool_icons.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include "channels/shape.h"

namespace pendrel {

namespace {

// The tip is (x, y); the base lies 4 pixels behind it and reaches 3 to each side. Up from (16, 3),
// with (0, -1), the other corners are (19, 7) and (13, 7). Only directions along an axis work:
// with (1, 1) all three points fall on one line.
void arrowHead(int x, int y, int dx, int dy) {
  // A small filled triangle pointing along (dx, dy).
  fl_polygon(x, y, x - 4 * dx - 3 * dy, y - 4 * dy - 3 * dx, x - 4 * dx + 3 * dy, y - 4 * dy + 3 * dx);
}

void moveIcon(int x, int y) {
  fl_line(x + 16, y + 4, x + 16, y + 28);
  fl_line(x + 4, y + 16, x + 28, y + 16);
  arrowHead(x + 16, y + 3, 0, -1);
  arrowHead(x + 16, y + 29, 0, 1);
  arrowHead(x + 3, y + 16, -1, 0);
  arrowHead(x + 29, y + 16, 1, 0);
}

void eraseIcon(int x, int y) {
  // An eraser block lying on its slant, its rubber end filled.
  fl_polygon(x + 4, y + 22, x + 12, y + 28, x + 18, y + 20, x + 10, y + 14);
  fl_loop(x + 10, y + 14, x + 18, y + 20, x + 28, y + 8, x + 20, y + 2);
  fl_line(x + 2, y + 30, x + 30, y + 30);
}

void penIcon(int x, int y) {
  constexpr int outline[5][2] = {{6, 26}, {8, 20}, {24, 4}, {28, 8}, {12, 24}};
  fl_begin_loop();
  for (const auto& corner : outline) fl_vertex(x + corner[0], y + corner[1]);
  fl_end_loop();
  fl_line(x + 6, y + 26, x + 3, y + 29);
  fl_line(x + 20, y + 8, x + 24, y + 12);
}

// Gives only the vertices, so it must be called between an FLTK begin and end pair; the outlined
// and filled polygons share it and keep the same form.
void polygonPoints(int x, int y) {
  fl_vertex(x + 4, y + 10);
  fl_vertex(x + 16, y + 3);
  fl_vertex(x + 28, y + 12);
  fl_vertex(x + 22, y + 28);
  fl_vertex(x + 8, y + 24);
}

}  // namespace

void drawToolIcon(int32_t tool, int x, int y) {
  fl_line_style(FL_SOLID, 2);
  switch (tool) {
    case moveTool: moveIcon(x, y); break;
    case eraseTool: eraseIcon(x, y); break;
    case penTool: penIcon(x, y); break;
    case lineTool: fl_line(x + 4, y + 28, x + 28, y + 4); break;
    case rectangleTool: fl_rect(x + 4, y + 8, 24, 16); break;
    case filledRectangleTool: fl_rectf(x + 4, y + 8, 24, 16); break;
    case roundRectangleTool:
      fl_line(x + 9, y + 8, x + 23, y + 8);
      fl_line(x + 9, y + 24, x + 23, y + 24);
      fl_line(x + 4, y + 13, x + 4, y + 19);
      fl_line(x + 28, y + 13, x + 28, y + 19);
      // FLTK angles are degrees counterclockwise from three o'clock, so 90 to 180 is the top left
      // corner.
      fl_arc(x + 4, y + 8, 10, 10, 90, 180);
      fl_arc(x + 18, y + 8, 10, 10, 0, 90);
      fl_arc(x + 4, y + 14, 10, 10, 180, 270);
      fl_arc(x + 18, y + 14, 10, 10, 270, 360);
      break;
    case filledRoundRectangleTool:
      // Two crossing bars leave the corners open for the quarter pies. They are 17 high and 25
      // wide, because the outline's lines include both end pixels, x + 4 to x + 28.
      fl_rectf(x + 9, y + 8, 14, 17);
      fl_rectf(x + 4, y + 13, 25, 7);
      fl_pie(x + 4, y + 8, 10, 10, 90, 180);
      fl_pie(x + 19, y + 8, 10, 10, 0, 90);
      fl_pie(x + 4, y + 15, 10, 10, 180, 270);
      fl_pie(x + 19, y + 15, 10, 10, 270, 360);
      break;
    case ovalTool: fl_arc(x + 2, y + 8, 28, 16, 0, 360); break;
    case filledOvalTool: fl_pie(x + 2, y + 8, 28, 17, 0, 360); break;
    case circleTool: fl_arc(x + 4, y + 4, 24, 24, 0, 360); break;
    case filledCircleTool: fl_pie(x + 4, y + 4, 25, 25, 0, 360); break;
    case arcTool: fl_arc(x + 3, y + 8, 26, 26, 0, 180); break;
    // Only the top left quarter of the 48-pixel circle is drawn, which takes 24 by 24 pixels.
    case filledArcTool: fl_pie(x + 4, y + 4, 48, 48, 90, 180); break;
    case polygonTool:
      fl_begin_loop();
      polygonPoints(x, y);
      fl_end_loop();
      break;
    case filledPolygonTool:
      fl_begin_complex_polygon();
      polygonPoints(x, y);
      fl_end_complex_polygon();
      break;
    case textTool:
      fl_font(FL_TIMES_BOLD, 28);
      // The y given to fl_draw is the baseline, so the letter stands above y + 27.
      fl_draw("A", 1, x + 7, y + 27);
      break;
    default: break;
  }
  fl_line_style(0);
}

}  // namespace pendrel
