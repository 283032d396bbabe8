#pragma once
// How a shape is drawn, on any surface: the board view paints with a toolkit, the tests
// record the calls. Coordinates are the board's.

#include <string>
#include <vector>

#include "channels/shape.h"
#include "channels/whiteboard_palette.h"

namespace pendrel {

class boardCanvas {
 public:
  virtual ~boardCanvas() = default;
  virtual void setColour(boardColour colour) = 0;
  virtual void setLineWidth(int32_t width) = 0;
  virtual void line(shapePoint from, shapePoint to) = 0;
  virtual void frameRect(const shapeRect& area) = 0;
  virtual void fillRect(const shapeRect& area) = 0;
  virtual void frameRoundRect(const shapeRect& area, int32_t radius) = 0;
  virtual void fillRoundRect(const shapeRect& area, int32_t radius) = 0;
  virtual void frameOval(const shapeRect& area) = 0;
  virtual void fillOval(const shapeRect& area) = 0;
  // Degrees counter-clockwise from three o'clock.
  virtual void frameArc(const shapeRect& area, int32_t startDegrees, int32_t endDegrees) = 0;
  virtual void fillArc(const shapeRect& area, int32_t startDegrees, int32_t endDegrees) = 0;
  virtual void framePolygon(const std::vector<shapePoint>& vertices) = 0;
  virtual void fillPolygon(const std::vector<shapePoint>& vertices) = 0;
  // The text with its top left at `at`, as plain characters.
  virtual void text(shapePoint at, const std::string& characters) = 0;
  virtual shapePoint textSize(const std::string& characters) = 0;
};

inline constexpr int32_t roundCornerRadius = 8;

// The rectangle a shape's tool draws in: its corners' rectangle, or for a circle the square
// of side min(width, height) at that rectangle's top left.
shapeRect drawnRect(const shape& item);

// Draws one shape in `colour` with its pen width.
void drawShape(const shape& item, boardCanvas& canvas, boardColour colour);

}  // namespace pendrel
