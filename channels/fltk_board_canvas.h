#pragma once
// The board canvas on FLTK's drawing calls, with the board's top left at (originX, originY)
// of the window being drawn. Texts are drawn as plain characters: no symbol codes.

#include "channels/shape_drawing.h"

namespace pendrel {

class fltkBoardCanvas final : public boardCanvas {
 public:
  fltkBoardCanvas(int originX, int originY) : x_(originX), y_(originY) {}

  void setColour(boardColour colour) override;
  void setLineWidth(int32_t width) override;
  void line(shapePoint from, shapePoint to) override;
  void frameRect(const shapeRect& area) override;
  void fillRect(const shapeRect& area) override;
  void frameRoundRect(const shapeRect& area, int32_t radius) override;
  void fillRoundRect(const shapeRect& area, int32_t radius) override;
  void frameOval(const shapeRect& area) override;
  void fillOval(const shapeRect& area) override;
  void frameArc(const shapeRect& area, int32_t startDegrees, int32_t endDegrees) override;
  void fillArc(const shapeRect& area, int32_t startDegrees, int32_t endDegrees) override;
  void framePolygon(const std::vector<shapePoint>& vertices) override;
  void fillPolygon(const std::vector<shapePoint>& vertices) override;
  void text(shapePoint at, const std::string& characters) override;
  shapePoint textSize(const std::string& characters) override;

  // The font every board writes its texts in.
  static void useBoardFont();

 private:
  int x_;
  int y_;
};

}  // namespace pendrel
