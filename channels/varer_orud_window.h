#pragma once
// The "Varer-Orud" window: the board, the chat conversation, the entry box and "Send", for
// one varerOrud (the host's or a viewer's). periodic(), on every tick after the whiteboard's
// own, shows the lines that arrived (bringing the window forward), repaints what changed and
// puts the text question; the question is asked from the event loop, never inside the tick.

#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "channels/board_view.h"
#include "channels/varer_orud.h"
#include "channels/whiteboard_pickers.h"

namespace pendrel {

// The entry box: its keys follow chatEntry's rules.
class chatInput final : public Fl_Input {
 public:
  chatInput(int x, int y, int width, int height, std::function<void()> send);
  int handle(int event) override;
  // The line to send; the box is emptied.
  std::string take();

 private:
  int32_t keyCode() const;

  chatEntry entry_;
  std::function<void()> send_;
};

struct varerOrudWindowHooks {
  // Asks a question with a proposed answer; nothing when the user cancelled.
  std::function<std::optional<std::string>(const std::string& question, const std::string& proposed)> askText;
  std::function<int64_t()> nowMs;
  // The window was shown (to mark it as the program's for bringing it forward).
  std::function<void(Fl_Window&)> shown;
};

class varerOrudWindow {
 public:
  varerOrudWindow(varerOrud& whiteboard, whiteboardPickers& pickers, const whiteboardPalette& palette,
                  varerOrudWindowHooks hooks);
  ~varerOrudWindow();
  varerOrudWindow(const varerOrudWindow&) = delete;
  varerOrudWindow& operator=(const varerOrudWindow&) = delete;

  // Shows the Colors and Tools windows that are hidden, then shows and raises this one.
  void varerOrudScreen();
  void periodic();
  // Sends the entry's line ("Send" and the Return key).
  void sendTextHit();
  // Appends a received line, as plain text, and a line break.
  void placeTextInVarerOrud(const std::string& line);

  Fl_Double_Window& window() { return *window_; }
  boardView& board() { return *board_; }
  const Fl_Text_Buffer& conversation() const { return *conversation_; }
  chatInput& entry() { return *entry_; }

 private:
  static void askLater(void* data);
  void askForText();

  varerOrud& whiteboard_;
  whiteboardPickers& pickers_;
  varerOrudWindowHooks hooks_;
  std::unique_ptr<Fl_Double_Window> window_;
  std::unique_ptr<Fl_Text_Buffer> conversation_;
  boardView* board_ = nullptr;
  Fl_Text_Display* conversationBox_ = nullptr;
  chatInput* entry_ = nullptr;
  bool questionPending_ = false;
};

}  // namespace pendrel
