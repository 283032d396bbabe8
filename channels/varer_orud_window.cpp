#include "channels/varer_orud_window.h"

#include <FL/Fl.H>
#include <FL/x.H>

#include "channels/fltk_board_canvas.h"
#include "channels/text_limit.h"

namespace pendrel {

chatInput::chatInput(int x, int y, int width, int height, std::function<void()> send)
    : Fl_Input(x, y, width, height), send_(std::move(send)) {
  // Pastes and other edits the box makes itself stay within the line's length too.
  maximum_size(chatTextLimit);
}

int32_t chatInput::keyCode() const {
  switch (Fl::event_key()) {
    case FL_Enter: return chatKeyEnter;
    case FL_KP_Enter: return chatKeyKeypadEnter;
    case FL_BackSpace: return chatKeyBackspace;
    case FL_Delete: return chatKeyDelete;
    case FL_Left: return chatKeyLeft;
    case FL_Right: return chatKeyRight;
    default: {
      // Other control keys (Tab, Escape) type nothing here: they are the window's.
      const int32_t first = Fl::event_length() > 0 ? static_cast<unsigned char>(Fl::event_text()[0]) : 0;
      return first >= 32 ? first : 0;
    }
  }
}

int chatInput::handle(int event) {
  // Shortcuts (copy, paste, select all) and keys that type nothing are the box's own.
  if (event != FL_KEYBOARD || (Fl::event_state() & (FL_CTRL | FL_ALT | FL_META))) return Fl_Input::handle(event);
  const int32_t code = keyCode();
  if (code == 0) return Fl_Input::handle(event);
  entry_.assign(value() ? value() : "", mark(), position());
  const std::string typed = Fl::event_length() > 0 ? std::string(Fl::event_text(), size_t(Fl::event_length())) : "";
  switch (entry_.key(code, typed)) {
    case chatEntry::outcome::send:
      if (send_) send_();
      break;
    case chatEntry::outcome::changed:
      value(entry_.text().c_str());
      position(entry_.caret(), entry_.mark());
      break;
    case chatEntry::outcome::unchanged: break;
  }
  return 1;
}

std::string chatInput::take() {
  entry_.assign(value() ? value() : "", 0, 0);
  std::string line = entry_.take();
  value("");
  return line;
}

varerOrudWindow::varerOrudWindow(varerOrud& whiteboard, whiteboardPickers& pickers, const whiteboardPalette& palette,
                                 varerOrudWindowHooks hooks)
    : whiteboard_(whiteboard), pickers_(pickers), hooks_(std::move(hooks)) {
  Fl_Group* outer = Fl_Group::current();
  Fl_Group::current(nullptr);
  window_ = std::make_unique<Fl_Double_Window>(10, 10, 485, 450, "Varer-Orud");
  board_ = new boardView(0, 0, whiteboard_.board(), palette, hooks_.nowMs);
  conversation_ = std::make_unique<Fl_Text_Buffer>();
  conversationBox_ = new Fl_Text_Display(0, 300, 485, 100);
  conversationBox_->buffer(conversation_.get());
  conversationBox_->wrap_mode(Fl_Text_Display::WRAP_AT_BOUNDS, 0);
  entry_ = new chatInput(0, 400, 420, 50, [this] { sendTextHit(); });
  auto* send = new Fl_Button(425, 410, 55, 30, "Send");
  send->callback([](Fl_Widget*, void* data) { static_cast<varerOrudWindow*>(data)->sendTextHit(); }, this);
  window_->end();
  Fl_Group::current(outer);
  pickers_.onChoice([this] { board_->redraw(); });
}

varerOrudWindow::~varerOrudWindow() {
  Fl::remove_timeout(askLater, this);
  conversationBox_->buffer(nullptr);
}

void varerOrudWindow::varerOrudScreen() {
  const bool wasHidden = !window_->shown() || !window_->visible();
  window_->show();
  // Shown after the board, the palettes float above it (they belong to the window shown last).
  if (wasHidden) pickers_.showHidden();
  if (hooks_.shown) hooks_.shown(*window_);
}

void varerOrudWindow::periodic() {
  const std::vector<std::string> lines = whiteboard_.takeTexts();
  for (const std::string& line : lines) placeTextInVarerOrud(line);
  if (!lines.empty()) varerOrudScreen();
  board_->followBoard();
  if (whiteboard_.board().takeTextQuestion() && !questionPending_) {
    questionPending_ = true;
    Fl::add_timeout(0, askLater, this);
  }
}

void varerOrudWindow::askLater(void* data) { static_cast<varerOrudWindow*>(data)->askForText(); }

void varerOrudWindow::askForText() {
  std::optional<std::string> answer = hooks_.askText ? hooks_.askText(textQuestion, textProposal) : std::nullopt;
  questionPending_ = false;
  if (!answer) return;
  const std::string text = limitedText(*answer, size_t(shapeTextLimit));
  // Measuring needs the display, not a shown window: the window may have been closed meanwhile.
  fl_open_display();
  fltkBoardCanvas measure(0, 0);
  whiteboard_.board().placeText(text, measure.textSize(text));
  board_->followBoard();
}

void varerOrudWindow::sendTextHit() {
  whiteboard_.sendTextHit(entry_->take());
  entry_->take_focus();
}

void varerOrudWindow::placeTextInVarerOrud(const std::string& line) {
  // The buffer shows characters as they are: nothing in a line is a formatting code.
  conversation_->append(line.c_str());
  conversation_->append("\n");
  conversationBox_->insert_position(conversation_->length());
  conversationBox_->show_insert_position();
}

}  // namespace pendrel
