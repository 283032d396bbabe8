#include "channels/whiteboard_pickers.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include "channels/tool_icons.h"

namespace pendrel {

namespace {

constexpr int toolButtonSize = 38;
constexpr int colourSquare = 16;

int squareLeft(int column) { return 2 + 19 * column; }
int squareTop(int row) { return 2 + 19 * row; }

}  // namespace

// One picture button of the Tools window. It is chosen when the mouse is released inside the
// button it was pressed in; a release elsewhere leaves the choice as it was.
class toolButton final : public Fl_Widget {
 public:
  toolButton(whiteboardPickers& pickers, int32_t tool)
      : Fl_Widget(2 + 40 * (tool % 2), 2 + 40 * (tool / 2), toolButtonSize, toolButtonSize),
        pickers_(pickers),
        tool_(tool) {}

  void draw() override {
    const bool shownChosen =
        pickers_.pressedTool >= 0 ? pickers_.pressedTool == tool_ : pickers_.choices().currentTool == tool_;
    fl_color(shownChosen ? FL_BLACK : FL_WHITE);
    fl_rectf(x(), y(), w(), h());
    fl_color(FL_BLACK);
    fl_rect(x(), y(), w(), h());
    fl_color(shownChosen ? FL_WHITE : FL_BLACK);
    drawToolIcon(tool_, x() + 3, y() + 3);
  }

  int handle(int event) override {
    switch (event) {
      case FL_PUSH:
        pickers_.pressedTool = tool_;
        parent()->redraw();
        return 1;
      case FL_DRAG: return 1;
      case FL_RELEASE:
        pickers_.pressedTool = -1;
        if (Fl::event_inside(this)) pickers_.chooseTool(tool_);
        parent()->redraw();
        return 1;
      default: return Fl_Widget::handle(event);
    }
  }

 private:
  whiteboardPickers& pickers_;
  int32_t tool_;
};

// The colour squares of the Colors window: a colour is chosen when press and release fall
// on the same square; the chosen one has a second frame one pixel outside its own.
class colourSquares final : public Fl_Widget {
 public:
  explicit colourSquares(whiteboardPickers& pickers) : Fl_Widget(0, 0, 135, 78), pickers_(pickers) {}

  void draw() override {
    fl_color(FL_WHITE);
    fl_rectf(x(), y(), w(), h());
    for (int row = 0; row < boardPaletteShownRows; ++row) {
      for (int column = 0; column < boardPaletteColumns; ++column) {
        const boardColour colour = pickers_.palette().colour(row * boardPaletteColumns + column);
        fl_color(uchar(colour >> 16), uchar(colour >> 8), uchar(colour));
        fl_rectf(x() + squareLeft(column), y() + squareTop(row), colourSquare, colourSquare);
        fl_color(FL_BLACK);
        fl_rect(x() + squareLeft(column), y() + squareTop(row), colourSquare, colourSquare);
      }
    }
    const int chosen = pickers_.choices().currentColor;
    const int column = chosen % boardPaletteColumns, row = chosen / boardPaletteColumns;
    fl_rect(x() + squareLeft(column) - 1, y() + squareTop(row) - 1, colourSquare + 2, colourSquare + 2);
  }

  int handle(int event) override {
    switch (event) {
      case FL_PUSH:
        pressed_ = squareAt(Fl::event_x() - x(), Fl::event_y() - y());
        return 1;
      case FL_DRAG: return 1;
      case FL_RELEASE: {
        const int released = squareAt(Fl::event_x() - x(), Fl::event_y() - y());
        if (released >= 0 && released == pressed_) pickers_.chooseColour(released);
        pressed_ = -1;
        return 1;
      }
      default: return Fl_Widget::handle(event);
    }
  }

 private:
  static int squareAt(int px, int py) {
    for (int row = 0; row < boardPaletteShownRows; ++row)
      for (int column = 0; column < boardPaletteColumns; ++column)
        if (px >= squareLeft(column) && px < squareLeft(column) + colourSquare && py >= squareTop(row) &&
            py < squareTop(row) + colourSquare)
          return row * boardPaletteColumns + column;
    return -1;
  }

  whiteboardPickers& pickers_;
  int pressed_ = -1;
};

whiteboardPickers::whiteboardPickers(whiteboardChoices& choices, const whiteboardPalette& palette)
    : choices_(choices), palette_(palette) {
  Fl_Group* outer = Fl_Group::current();
  Fl_Group::current(nullptr);
  // Below the Colors window, which would otherwise cover the move and erase tools.
  tools_ = std::make_unique<Fl_Double_Window>(100, 150, 82, 362, "Tools");
  for (int32_t tool = 0; tool < numberOfTools; ++tool) buttons_[size_t(tool)] = new toolButton(*this, tool);
  tools_->end();
  colors_ = std::make_unique<Fl_Double_Window>(50, 50, 135, 78, "Colors");
  squares_ = new colourSquares(*this);
  colors_->end();
  // Palettes float above the program's other windows, the boards they serve included.
  tools_->set_non_modal();
  colors_->set_non_modal();
  Fl_Group::current(outer);
}

whiteboardPickers::~whiteboardPickers() = default;

void whiteboardPickers::showHidden() {
  if (!tools_->shown() || !tools_->visible()) tools_->show();
  if (!colors_->shown() || !colors_->visible()) colors_->show();
}

void whiteboardPickers::chooseTool(int32_t tool) {
  choices_.currentTool = tool;
  tools_->redraw();
  if (changed_) changed_();
}

void whiteboardPickers::chooseColour(int32_t index) {
  choices_.currentColor = index;
  colors_->redraw();
  if (changed_) changed_();
}

}  // namespace pendrel
