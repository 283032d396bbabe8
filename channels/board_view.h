#pragma once
// The board as an FLTK widget: it paints a whiteboardBoard and hands it the pointer. The
// same widget serves the session's Varer-Orud window and a chat room's window.

#include <FL/Fl_Widget.H>

#include <cstdint>
#include <functional>

#include "channels/whiteboard_board.h"

namespace pendrel {

class boardView final : public Fl_Widget {
 public:
  // nowMs reads the clock the polygon's quick release is timed with.
  boardView(int x, int y, whiteboardBoard& board, const whiteboardPalette& palette, std::function<int64_t()> nowMs);

  whiteboardBoard& board() { return board_; }
  // Repaints when the board changed (shapes that arrived, the blinking highlight).
  void followBoard();

  void draw() override;
  int handle(int event) override;

 private:
  shapePoint pointer() const;

  whiteboardBoard& board_;
  const whiteboardPalette& palette_;
  std::function<int64_t()> nowMs_;
};

}  // namespace pendrel
