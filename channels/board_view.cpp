/*
 * Passes FLTK pointer events to a board and paints that board inside the widget. After a handled
 * press, drag, release or move, followBoard() takes the board's damage and asks for a redraw, and
 * FLTK calls draw() later.
 */
#include "channels/board_view.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include "channels/fltk_board_canvas.h"

namespace pendrel {

boardView::boardView(int x, int y, whiteboardBoard& board, const whiteboardPalette& palette,
                     std::function<int64_t()> nowMs)
    : Fl_Widget(x, y, boardWidth, boardHeight), board_(board), palette_(palette), nowMs_(std::move(nowMs)) {}

void boardView::followBoard() {
  if (!board_.damaged()) return;
  board_.takeDamage();
  redraw();
}

void boardView::draw() {
  fl_push_clip(x(), y(), w(), h());
  fltkBoardCanvas canvas(x(), y());
  board_.paint(canvas, palette_);
  // The line style is global in FLTK, so the default is restored before other widgets draw.
  fl_line_style(0);
  fl_pop_clip();
}

// FLTK reports window positions: with the widget at x 10, an event at 35 is board position 25.
shapePoint boardView::pointer() const { return {Fl::event_x() - x(), Fl::event_y() - y()}; }

int boardView::handle(int event) {
  switch (event) {
    case FL_PUSH:
      if (Fl::event_button() != FL_LEFT_MOUSE) return 0;
      board_.press(pointer());
      break;
    case FL_DRAG: board_.drag(pointer()); break;
    case FL_RELEASE:
      if (Fl::event_button() != FL_LEFT_MOUSE) return 0;
      board_.release(pointer(), nowMs_());
      break;
    case FL_MOVE: board_.pointerMoved(pointer()); break;
    case FL_ENTER:
    case FL_LEAVE: return 1;  // so that moves over the board arrive
    default: return Fl_Widget::handle(event);
  }
  followBoard();
  return 1;
}

}  // namespace pendrel
