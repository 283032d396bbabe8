#pragma once
// One whiteboard: its shapes, the highlighted shape, the gesture in progress with the
// chosen tool, the polygon under construction and the text question, and what changed since
// the view last painted. It knows nothing of windows or of the transport: the view hands in
// pointer events with the time, paints through a boardCanvas, and every shape, move and
// erase made here leaves through a shapeOutlet as a shape message.
//
// The session's board and a chat room's board are two of these sharing one whiteboardChoices
// (tool, colour and pen) and one palette; each has its own maker number and id counter.

#include <cstdint>
#include <string>
#include <vector>

#include "channels/shape.h"
#include "channels/shape_drawing.h"
#include "channels/shape_list.h"
#include "channels/shape_message.h"
#include "channels/whiteboard_palette.h"

namespace pendrel {

enum : int32_t {
  boardWidth = 485,
  boardHeight = 300,
  polygonCloseMs = 250,  // a release this soon after the previous one closes a polygon
  blinkMs = 250,         // the highlighted shape switches colour this often
};
inline constexpr boardColour canvasColor = 0x000000;
inline constexpr boardColour blinkColour = 0xffffff;
inline constexpr const char* textQuestion = "Please enter text here:";
inline constexpr const char* textProposal = "text";

// What the Tools and Colors windows choose, shared by every board of the program.
struct whiteboardChoices {
  int32_t currentTool = penTool;
  int32_t currentColor = 0;
  int32_t currentLine = 0;  // no width control: always 0
};

// Where the board's own shapes and commands go: the packed message and its tool (a room
// marks move and erase commands by it).
class shapeOutlet {
 public:
  virtual ~shapeOutlet() = default;
  virtual void sendShape(const uint8_t* message, int32_t length, int32_t tool) = 0;
};

// The outline shown while a shape is being drawn.
struct rubberBand {
  bool active = false;
  int32_t tool = 0;
  shapePoint from;
  shapePoint to;
  std::vector<shapePoint> vertices;  // an open polygon's, the pointer last
};

class whiteboardBoard {
 public:
  whiteboardBoard(int32_t client, whiteboardChoices& choices, shapeOutlet& outlet);

  // The maker number this board gives its shapes (the host is 1).
  void setClient(int32_t client) { client_ = client; }
  int32_t client() const { return client_; }
  int32_t currentShapeID() const { return currentShapeID_; }
  const shapeList& objects() const { return objects_; }
  const shape* hilitedShape() const { return hilited_; }
  const whiteboardChoices& choices() const { return choices_; }

  // ---- the local user's pointer, in board coordinates; times in milliseconds
  void press(shapePoint at);
  void drag(shapePoint at);
  void release(shapePoint at, int64_t nowMs);
  // The pointer moved with no button held: highlighting for the move and erase tools, the
  // rubber edge of an open polygon.
  void pointerMoved(shapePoint at);
  bool polygonOpen() const { return !polygon_.empty(); }

  // A text shape waits for its text: true once per release of the text tool.
  bool takeTextQuestion();
  // The answer to the text question; size is the text's width and height as drawn.
  void placeText(const std::string& text, shapePoint size);

  // Makes the highlighted shape blink; call often.
  void blink(int64_t nowMs);

  // ---- shapes from the other side
  // Applies one shape, move or erase; false when it changed nothing.
  bool apply(const shape& received);
  // Reads and applies one message; anything but ok leaves the board as it was.
  shapeReadResult applyMessage(const uint8_t* data, int32_t length);
  // Removes the newest shape with this name without marking anything for painting.
  void removeQuietly(int32_t client, int32_t id);

  // Empties the board (a new session or room).
  void clear();

  // ---- painting
  // The area that changed since the last call, then nothing until the next change.
  shapeRect takeDamage();
  bool damaged() const { return !damage_.empty(); }
  // Paints the board, every shape in order, then the outline in progress.
  void paint(boardCanvas& canvas, const whiteboardPalette& palette) const;
  const rubberBand& rubber() const { return rubber_; }

 private:
  void sendNew(shape& item);
  void send(const uint8_t* message, int32_t length, int32_t tool);
  void eraseLocally(shape* item);
  void moveHilited(shapePoint at);
  void highlight(shape* item);
  void addVertex(shapePoint at, int64_t nowMs);
  void closePolygon();
  void damage(const shapeRect& area);
  void damageShape(const shape& item);

  int32_t client_;
  whiteboardChoices& choices_;
  shapeOutlet& outlet_;
  shapeList objects_;
  shape* hilited_ = nullptr;
  bool hiliteWhite_ = false;
  int64_t lastBlinkMs_ = 0;
  int32_t currentShapeID_ = 0;

  bool drawEnable_ = false;
  shapePoint firstPoint_;
  shapePoint lastPoint_;
  std::vector<shapePoint> polygon_;  // vertices so far; empty when no polygon is open
  int64_t lastReleaseMs_ = 0;
  bool askTextLater_ = false;
  shapePoint textPoint_;

  rubberBand rubber_;
  shapeRect damage_;
};

}  // namespace pendrel
