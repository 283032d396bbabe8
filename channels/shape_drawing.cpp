/*
 * Turns a shape into calls on a boardCanvas: colour and pen width are set first, then the tool
 * picks the one call that draws it. Most tools draw inside drawnRect, while lines, polygons and
 * text use the shape's own points.
 */
#include "channels/shape_drawing.h"

#include <algorithm>

namespace pendrel {

shapeRect drawnRect(const shape& item) {
  const shapeRect area = item.bounds();
  if (item.getTool() != circleTool && item.getTool() != filledCircleTool) return area;
  // Corners (0, 0) and (30, 20) give a square of side 20 at (0, 0), whichever corner was set
  // first.
  const int32_t side = std::min(area.width(), area.height());
  return {area.left, area.top, area.left + side, area.top + side};
}

void drawShape(const shape& item, boardCanvas& canvas, boardColour colour) {
  canvas.setColour(colour);
  canvas.setLineWidth(item.getLine());
  const shapeRect area = drawnRect(item);
  switch (item.getTool()) {
    case penTool:
    case lineTool: canvas.line(item.getFrom(), item.getTo()); break;
    case rectangleTool: canvas.frameRect(area); break;
    case filledRectangleTool: canvas.fillRect(area); break;
    case roundRectangleTool: canvas.frameRoundRect(area, roundCornerRadius); break;
    case filledRoundRectangleTool: canvas.fillRoundRect(area, roundCornerRadius); break;
    case ovalTool:
    case circleTool: canvas.frameOval(area); break;
    case filledOvalTool:
    case filledCircleTool: canvas.fillOval(area); break;
    // The frame is a half, the filled arc a quarter: both as the tools always drew them.
    case arcTool: canvas.frameArc(area, 0, 180); break;
    case filledArcTool: canvas.fillArc(area, 90, 180); break;
    case polygonTool: canvas.framePolygon(item.polyPoints()); break;
    case filledPolygonTool: canvas.fillPolygon(item.polyPoints()); break;
    // Only the first corner places the text; the second has no effect here.
    case textTool: canvas.text(item.getFrom(), item.getText()); break;
    // The move and erase tools, and unknown numbers, draw nothing.
    default: break;
  }
}

}  // namespace pendrel
