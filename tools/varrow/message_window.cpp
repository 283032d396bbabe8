/*
 * Runs a conversation over the viewer session. sendClicked() and typed() pass the user's text and
 * typing notices to the session; periodic() has to be called regularly to fetch what the session
 * has collected and show it. Text and colours sit in two parallel buffers, which place() extends
 * together.
 */
#include "tools/varrow/message_window.h"

#include <FL/Fl.H>

#include "channels/text_cut.h"
#include "tools/viewer/viewer_session.h"

namespace pendrel {

namespace {

// Styles of the conversation: A own text (red), B the host's (blue).
const Fl_Text_Display::Style_Table_Entry conversationStyles[] = {
    {FL_RED, FL_HELVETICA, 14, 0},
    {FL_BLUE, FL_HELVETICA, 14, 0},
};

// An entry that reports every key that changed its text.
class typingInput final : public Fl_Input {
 public:
  typingInput(int x, int y, int w, int h, messageWindow& window) : Fl_Input(x, y, w, h), window_(window) {}
  int handle(int event) override {
    // A copy is needed because handling the event may change the buffer value() points to.
    const std::string before = value();
    const int handled = Fl_Input::handle(event);
    if (event == FL_KEYBOARD && before != value()) window_.typed();
    return handled;
  }

 private:
  messageWindow& window_;
};

}  // namespace

messageWindow::messageWindow(viewerSession& session, const tickClock& clock)
    : Fl_Double_Window(385, 285, "Instant Message"),
      session_(session),
      clock_(clock),
      typing_(clock.tickCount()),
      text_(std::make_unique<Fl_Text_Buffer>()),
      style_(std::make_unique<Fl_Text_Buffer>()) {
  auto* nameLabel = new plainTextBox(23, 11, 75, 20);
  nameLabel->setText("UserName:");
  name_ = new Fl_Input(100, 7, 140, 22);
  name_->value("Varrow User");
  conversation_ = new Fl_Text_Display(23, 31, 350, 160);
  conversation_->buffer(text_.get());
  // Style letters count from 'A', so the two table entries are 'A' and 'B', the letters place()
  // writes.
  conversation_->highlight_data(style_.get(), conversationStyles, 2, 'A', nullptr, nullptr);
  conversation_->wrap_mode(Fl_Text_Display::WRAP_AT_BOUNDS, 0);
  status_ = new plainTextBox(23, 195, 350, 20);
  entry_ = new typingInput(23, 215, 275, 30, *this);
  entry_->maximum_size(entryCharacterLimit);
  // Enter runs the callback even when the text hasn't changed since the last time.
  entry_->when(FL_WHEN_ENTER_KEY_ALWAYS);
  entry_->callback([](Fl_Widget*, void* data) { static_cast<messageWindow*>(data)->sendClicked(); }, this);
  send_ = new Fl_Button(300, 215, 70, 30, "Send");
  send_->callback([](Fl_Widget*, void* data) { static_cast<messageWindow*>(data)->sendClicked(); }, this);
  end();
}

// The display goes before the buffers it reads (the window would delete it after them).
messageWindow::~messageWindow() { delete conversation_; }

// Nothing is added to the conversation here; periodic() places messages once they appear in the
// session's list. When there is no text to send, the entry is left as it is.
void messageWindow::sendClicked() {
  const std::string text = instantMessageText(name_->value(), entry_->value());
  if (text.empty()) return;
  session_.sendInstantMessage(text.c_str());
  entry_->value("");
  entry_->take_focus();
}

// Called for each key that changes the entry; typing_ decides from the clock whether a notice goes
// out for it.
void messageWindow::typed() {
  if (typing_.noticeDue(clock_.tickCount())) session_.sendUserIsTyping();
}

// The style buffer needs exactly one letter for each byte of text, or the colours of all later
// messages shift. The three bytes "Hi\n" add "AAA" for an echo and "BBB" otherwise.
void messageWindow::place(const std::string& text, bool isEcho) {
  text_->append(text.c_str());
  style_->append(std::string(text.size(), isEcho ? 'A' : 'B').c_str());
  shown_ += text;
  // Moving the insert position to the end makes the display scroll to the newest message.
  conversation_->insert_position(text_->length());
  conversation_->show_insert_position();
}

void messageWindow::periodic() {
  const auto& messages = session_.instantMessages();
  // messagesShown_ is the index of the next message to place, so each is shown once. A new message
  // also opens the window if it is hidden.
  for (; messagesShown_ < messages.size(); ++messagesShown_) {
    const auto& message = messages[messagesShown_];
    place(message.text, message.type == instantMessageEchoType);
    if (!shown()) show();
  }
  const uint32_t now = clock_.tickCount();
  if (session_.typingNotices() != typingShown_) {
    typingShown_ = session_.typingNotices();
    status_->setText(friendIsTypingText);
    // Each new notice restarts the time; the text is removed at the first call after more than
    // typingStatusLifetime ticks without another one.
    statusSetAt_ = now;
  } else if (now - statusSetAt_ > static_cast<uint32_t>(typingStatusLifetime)) {
    status_->setText("");
  }
}

}  // namespace pendrel
