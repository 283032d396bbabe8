#pragma once
// varrow's "Instant Message" window for the session's channel 7: the user's name, the
// conversation (one's own messages in red once the host's echo returns, the host's in blue),
// the typing status, the entry (at most 200 characters) and "Send".

#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "channels/instant_messages.h"
#include "platform/ticks.h"
#include "tools/varrow/plain_text_box.h"

namespace pendrel {

class viewerSession;

class messageWindow final : public Fl_Double_Window {
 public:
  messageWindow(viewerSession& session, const tickClock& clock);
  ~messageWindow() override;

  // Every poll: shows what arrived, follows the typing notice; a new text brings the window up.
  void periodic();
  void sendClicked();
  // The entry's keys: a typing notice at most once per typingNoticeInterval.
  void typed();

  const std::string& conversationText() const { return shown_; }

 private:
  void place(const std::string& text, bool isEcho);

  viewerSession& session_;
  const tickClock& clock_;
  typingNoticePacer typing_;
  size_t messagesShown_ = 0;
  int32_t typingShown_ = 0;
  uint32_t statusSetAt_ = 0;
  std::string shown_;

  Fl_Input* name_;
  Fl_Text_Display* conversation_;
  std::unique_ptr<Fl_Text_Buffer> text_;
  std::unique_ptr<Fl_Text_Buffer> style_;
  plainTextBox* status_;
  Fl_Input* entry_;
  Fl_Button* send_;
};

}  // namespace pendrel
