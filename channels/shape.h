#pragma once
// One whiteboard object: who made it, its tool, pen, colour, the two corners that define it,
// and the vertices of a polygon or the characters of a text. A shape is named by the pair
// (client, id); the maker numbers its own shapes from 0.

#include <cstdint>
#include <string>
#include <vector>

namespace pendrel {

// The 17 whiteboard tools. Shapes of the move and erase tools are never stored: a message
// with one of them is a command about another shape.
enum whiteboardTool : int32_t {
  moveTool = 0,
  eraseTool = 1,
  penTool = 2,
  lineTool = 3,
  rectangleTool = 4,
  filledRectangleTool = 5,
  roundRectangleTool = 6,
  filledRoundRectangleTool = 7,
  ovalTool = 8,
  filledOvalTool = 9,
  circleTool = 10,
  filledCircleTool = 11,
  arcTool = 12,
  filledArcTool = 13,
  polygonTool = 14,
  filledPolygonTool = 15,
  textTool = 16,
};
enum : int32_t { numberOfTools = 17 };

inline bool isPolygonTool(int32_t tool) { return tool == polygonTool || tool == filledPolygonTool; }
inline bool isDrawingTool(int32_t tool) { return tool >= penTool && tool <= textTool; }

struct shapePoint {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const shapePoint&) const = default;
};

// A rectangle by its edges: left <= right, top <= bottom; right and bottom lie outside it.
struct shapeRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
  bool empty() const { return right <= left || bottom <= top; }
  bool contains(shapePoint at) const { return at.x >= left && at.x < right && at.y >= top && at.y < bottom; }
  bool intersects(const shapeRect& other) const {
    return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
  }
  bool operator==(const shapeRect&) const = default;
};

// The rectangle spanned by two corners, whichever way round they are.
shapeRect canonicalRect(shapePoint from, shapePoint to);
shapeRect growRect(const shapeRect& area, int32_t by);
// The smallest rectangle holding both; an empty one holds nothing.
shapeRect unionRect(const shapeRect& first, const shapeRect& second);

class shape {
 public:
  void setClient(int32_t client) { client_ = client; }
  int32_t getClient() const { return client_; }
  void setId(int32_t id) { id_ = id; }
  int32_t getId() const { return id_; }
  void setTool(int32_t tool) { tool_ = tool; }
  int32_t getTool() const { return tool_; }
  void setLine(int32_t line) { line_ = line; }
  int32_t getLine() const { return line_; }
  void setColor(int32_t color) { color_ = color; }
  int32_t getColor() const { return color_; }
  void setFrom(shapePoint from) { from_ = from; }
  shapePoint getFrom() const { return from_; }
  void setTo(shapePoint to) { to_ = to; }
  shapePoint getTo() const { return to_; }

  // Makes room for count vertices (all at 0, 0), dropping any held before.
  void setNumPolyPoints(int32_t count);
  int32_t getNumPolyPoints() const { return static_cast<int32_t>(polyPoints_.size()); }
  // Out-of-range indexes are ignored (set) or give (0, 0) (get).
  void setPolyPoint(shapePoint at, int32_t index);
  shapePoint getPolyPoint(int32_t index) const;
  const std::vector<shapePoint>& polyPoints() const { return polyPoints_; }

  void setText(const char* text);
  void setText(const std::string& text) { setText(text.c_str()); }
  // "error" when no text was set.
  const char* getText() const { return hasText_ ? text_.c_str() : "error"; }
  bool hasText() const { return hasText_; }

  // The rectangle spanned by the corners.
  shapeRect bounds() const { return canonicalRect(from_, to_); }
  // Shifts both corners and every vertex.
  void moveBy(int32_t dx, int32_t dy);

 private:
  int32_t client_ = 0;
  int32_t id_ = 0;
  int32_t tool_ = 0;
  int32_t line_ = 0;
  int32_t color_ = 0;
  shapePoint from_;
  shapePoint to_;
  std::vector<shapePoint> polyPoints_;
  std::string text_;
  bool hasText_ = false;
};

}  // namespace pendrel
