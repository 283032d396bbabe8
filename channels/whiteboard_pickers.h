#pragma once
// The "Tools" and "Colors" windows: they choose the tool and the colour of every board of the
// program (whiteboardChoices), and tell the boards so their highlight and outlines follow.

#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Widget.H>

#include <array>
#include <functional>
#include <memory>

#include "channels/whiteboard_board.h"

namespace pendrel {

class toolButton;
class colourSquares;

class whiteboardPickers {
 public:
  whiteboardPickers(whiteboardChoices& choices, const whiteboardPalette& palette);
  ~whiteboardPickers();
  whiteboardPickers(const whiteboardPickers&) = delete;
  whiteboardPickers& operator=(const whiteboardPickers&) = delete;

  Fl_Double_Window& toolsWindow() { return *tools_; }
  Fl_Double_Window& colorsWindow() { return *colors_; }
  // Shows both windows that are hidden.
  void showHidden();
  // Called after every choice.
  void onChoice(std::function<void()> changed) { changed_ = std::move(changed); }

  // For the buttons and squares.
  whiteboardChoices& choices() { return choices_; }
  const whiteboardPalette& palette() const { return palette_; }
  void chooseTool(int32_t tool);
  void chooseColour(int32_t index);
  // The tool a pressed button shows while the mouse is held, or -1.
  int32_t pressedTool = -1;

 private:
  whiteboardChoices& choices_;
  const whiteboardPalette& palette_;
  std::unique_ptr<Fl_Double_Window> tools_;
  std::unique_ptr<Fl_Double_Window> colors_;
  std::array<toolButton*, numberOfTools> buttons_{};
  colourSquares* squares_ = nullptr;
  std::function<void()> changed_;
};

}  // namespace pendrel
