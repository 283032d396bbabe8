// Drawing into windows and drawing areas. Coordinates are relative to the target; inside a
// redraw handler FLTK has already prepared the window, elsewhere drawto makes it current.

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <vector>

#include "shell/toolkit/toolkit.h"
#include "shell/toolkit/toolkit_state.h"

namespace pendrel {
namespace {

// One state serves every target: colour, line width and mode carry over from one target to the
// next, while origin and clips belong to the current one.
drawingState& state() { return toolkit().drawing; }

// X and Y turn target coordinates into those of the FLTK window. In a window whose contentTop is
// 25, Y(10) gives 35.
int X(int x) { return x + state().originX; }
int Y(int y) { return y + state().originY; }

void applyMode(int mode) {
  // Without a graphics context there is nothing to set yet; beginDrawing applies the stored mode
  // later. With GXxor, drawing the same shape twice restores the pixels.
  if (fl_gc) XSetFunction(fl_display, fl_gc, mode == drawXor ? GXxor : GXcopy);
}

void vertices(const std::vector<point>& corners) {
  for (const point& corner : corners) fl_vertex(X(corner.x), Y(corner.y));
}

}  // namespace

// The previous target is ended first so that its clips are popped before new ones go on FLTK's
// clip stack. A window gets no clip of its own here, but any other widget is clipped to its
// rectangle, since it shares the window's surface with its neighbours.
void beginDrawing(ttt target, bool insideDraw) {
  endDrawing();
  drawingState& drawing = state();
  drawing.target = target;
  Fl_Widget* widget = target->widget;
  if (Fl_Window* window = widget->as_window()) {
    if (!insideDraw) window->make_current();
    drawing.originX = 0;
    drawing.originY = target->contentTop;
  } else {
    if (!insideDraw && widget->window()) widget->window()->make_current();
    drawing.originX = widget->x();
    drawing.originY = widget->y();
    fl_push_clip(widget->x(), widget->y(), widget->w(), widget->h());
    drawing.targetClipPushed = true;
  }
  // FLTK's colour, line style and X function are global, so the stored values are applied again
  // for each new target.
  fl_color(fl_rgb_color(redof(drawing.colour), greenof(drawing.colour), blueof(drawing.colour)));
  fl_line_style(FL_SOLID, drawing.lineWidth);
  applyMode(drawing.mode);
}

// Pops exactly the clips that were pushed and puts line style and copy mode back, so that FLTK's
// own widgets are not drawn with ours. The stored settings stay for the next beginDrawing. Without
// a target it does nothing, so repeated calls are harmless.
void endDrawing() {
  drawingState& drawing = state();
  if (!drawing.target) return;
  if (drawing.clipPushed) fl_pop_clip();
  if (drawing.targetClipPushed) fl_pop_clip();
  fl_line_style(0);
  applyMode(drawCopy);
  drawing.clipPushed = false;
  drawing.targetClipPushed = false;
  drawing.target = nullptr;
}

void drawto(ttt object) {
  // A null handle, or one with no widget, leaves the previous target in force.
  if (object && object->widget) beginDrawing(object, false);
}

void setrgb(rgb colour) {
  state().colour = colour;
  fl_color(fl_rgb_color(redof(colour), greenof(colour), blueof(colour)));
}

void setlinewidth(int width) {
  state().lineWidth = width;
  fl_line_style(FL_SOLID, width);
}

void setdrawmode(int mode) {
  state().mode = mode;
  applyMode(mode);
}

void drawline(point from, point to) { fl_line(X(from.x), Y(from.y), X(to.x), Y(to.y)); }
void drawrect(rect area) { fl_rect(X(area.x), Y(area.y), area.width, area.height); }
void fillrect(rect area) { fl_rectf(X(area.x), Y(area.y), area.width, area.height); }
void drawroundrect(rect area, int radius) {
  const int x = X(area.x), y = Y(area.y), w = area.width, h = area.height;
  // The radius is held between 0 and half the shorter side: a 40 by 20 area with radius 15 gets r
  // = 10 and d = 20. Angles run counter-clockwise from three o'clock, so 90 to 180 is the top left
  // corner.
  const int r = std::max(0, std::min(radius, std::min(w, h) / 2)), d = 2 * r;
  fl_arc(x, y, d, d, 90, 180);
  fl_arc(x + w - d, y, d, d, 0, 90);
  fl_arc(x, y + h - d, d, d, 180, 270);
  fl_arc(x + w - d, y + h - d, d, d, 270, 360);
  fl_xyline(x + r, y, x + w - r - 1);
  fl_xyline(x + r, y + h - 1, x + w - r - 1);
  fl_yxline(x, y + r, y + h - r - 1);
  fl_yxline(x + w - 1, y + r, y + h - r - 1);
}
void fillroundrect(rect area, int radius) {
  const int x = X(area.x), y = Y(area.y), w = area.width, h = area.height;
  const int r = std::max(0, std::min(radius, std::min(w, h) / 2)), d = 2 * r;
  fl_pie(x, y, d, d, 90, 180);
  fl_pie(x + w - d, y, d, d, 0, 90);
  fl_pie(x, y + h - d, d, d, 180, 270);
  fl_pie(x + w - d, y + h - d, d, d, 270, 360);
  // One rectangle fills the full height between the corners and the other the full width between
  // them, leaving the four corner squares to the pies.
  fl_rectf(x + r, y, w - d, h);
  fl_rectf(x, y + r, w, h - d);
}
void drawarc(rect area, int startDegrees, int endDegrees) {
  fl_arc(X(area.x), Y(area.y), area.width, area.height, startDegrees, endDegrees);
}
void fillarc(rect area, int startDegrees, int endDegrees) {
  fl_pie(X(area.x), Y(area.y), area.width, area.height, startDegrees, endDegrees);
}
void drawellipse(rect area) { drawarc(area, 0, 360); }
void fillellipse(rect area) { fillarc(area, 0, 360); }

void drawpolygon(const std::vector<point>& corners) {
  if (corners.size() < 2) return;
  fl_begin_loop();
  vertices(corners);
  fl_end_loop();
}

void fillpolygon(const std::vector<point>& corners) {
  if (corners.size() < 3) return;
  // The complex form also fills concave outlines.
  fl_begin_complex_polygon();
  vertices(corners);
  fl_end_complex_polygon();
}

void drawstr(point at, const std::string& text) {
  fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
  // `at` is the top left of the text; FLTK draws on the baseline.
  fl_draw(text.c_str(), int(text.size()), X(at.x), Y(at.y) + fl_height() - fl_descent());
}

point strsize(const std::string& text) {
  fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
  // The same font as in drawstr is set before measuring. The width is rounded to the nearest
  // pixel: 41.6 becomes 42.
  return {int32_t(fl_width(text.c_str(), int(text.size())) + 0.5), int32_t(fl_height())};
}

void setpixel(point at) { fl_point(X(at.x), Y(at.y)); }

rgb getpixel(point at) {
  unsigned char pixel[3] = {0, 0, 0};
  fl_read_image(pixel, X(at.x), Y(at.y), 1, 1);
  return makergb(pixel[0], pixel[1], pixel[2]);
}

void bitblt(const uint32_t* pixels, int width, int height, int rowPixels, point at) {
  if (!pixels || width <= 0 || height <= 0) return;
  std::vector<unsigned char> row(size_t(width) * 3);
  for (int line = 0; line < height; ++line) {
    const uint32_t* source = pixels + size_t(line) * size_t(rowPixels);
    for (int column = 0; column < width; ++column) {
      row[size_t(column) * 3] = redof(source[column]);
      row[size_t(column) * 3 + 1] = greenof(source[column]);
      row[size_t(column) * 3 + 2] = blueof(source[column]);
    }
    fl_draw_image(row.data(), X(at.x), Y(at.y) + line, width, 1, 3, 0);
  }
}

// Replaces the earlier clip instead of nesting in it; an empty area just removes it. FLTK
// intersects a pushed clip with the one below, so drawing stays inside the target's own clip.
void setclipping(rect area) {
  drawingState& drawing = state();
  if (drawing.clipPushed) fl_pop_clip();
  drawing.clipPushed = false;
  if (area.width <= 0 || area.height <= 0) return;
  fl_push_clip(X(area.x), Y(area.y), area.width, area.height);
  drawing.clipPushed = true;
}

}  // namespace pendrel
