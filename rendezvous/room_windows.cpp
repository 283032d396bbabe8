// The room list window and the room window with its transcript, members and board.

#include "rendezvous/rendezvous_windows.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include "channels/board_view.h"
#include "channels/fltk_board_canvas.h"
#include "foundation/byte_reader.h"

namespace pendrel {

namespace {
constexpr int32_t transcriptInsertAt = 30000;
// At 60 ticks a second this is 3 seconds.
constexpr uint32_t jumpPause = 180;  // ticks after which type-ahead starts a new text
}  // namespace

// The calls that make controls name no window, so buildRoomWindow comes last, once this window has
// its own controls.
void rendezvousWindows::chatRoomListGui() {
  roomsWindow_ = new_window("Rooms", newrect(260, 80, 233, 578), windowFixed);
  roomList_ = newlistbox({}, newrect(16, 104, 205, 370), [](ttt) {});
  newbutton("Refresh", newrect(26, 493, 68, 29), [this](ttt) { client_.refreshRoomList(); });
  newbutton("Create", newrect(132, 493, 68, 29), [this](ttt) { client_.createRoomClicked(); });
  // The row number is enough to tell the client which room is meant, because the list shows
  // displayed() in the order of rooms().
  newbutton("Enter", newrect(26, 533, 68, 29), [this](ttt) { client_.enterRoomClicked(getlistitem(roomList_)); });
  newbutton("Close", newrect(132, 533, 68, 29), [this](ttt) { hide(roomsWindow_); });
  // Placed off screen, this field only catches keys for type-ahead; the typed text is gathered in
  // jumpText_.
  roomJump_ = newfield("", newrect(-1000, -1000, 1, 1));
  setkeydown(roomJump_, [this](ttt, int key) { roomListJump(key); });
  setclose(roomsWindow_, [this](ttt window) { hide(window); });
  buildRoomWindow();
}

void rendezvousWindows::buildRoomWindow() {
  roomWindow_ = new_window("Chat Room", newrect(200, 120, 625, 450), windowFixed);
  roomTranscript_ = newtextboxstyle("", newrect(0, 300, 485, 100));
  setdata(roomTranscript_, protectedFieldTag);
  // An empty key handler swallows typing, so the transcript changes only through roomText,
  // roomNotice and roomEntered.
  setkeydown(roomTranscript_, [](ttt, int) {});
  roomEntry_ = newtextbox("", newrect(0, 400, 420, 50));
  setkeydown(roomEntry_, [this](ttt, int key) { roomEntryKey(key); });
  roomMembers_ = newlistbox({}, newrect(485, 0, 140, 353), [](ttt) {});
  // The list box is filled from members().names() in the same order, so its row indexes that
  // vector. A row out of range, as with nothing chosen, hands the client an empty name.
  newbutton("Send IM", newrect(515, 360, 75, 30), [this](ttt) {
    const int row = getlistitem(roomMembers_);
    const auto& names = client_.members().names();
    client_.roomSendIM(row >= 0 && row < int(names.size()) ? names[size_t(row)] : "");
  });
  newbutton("Send", newrect(424, 408, 55, 30), [this](ttt) { roomSend(); });
  newbutton("Close", newrect(515, 408, 75, 30), [this](ttt) { client_.leaveRoom(); });
  // Both ways of closing go through the client, so that it knows the user left; the window itself
  // is hidden by hideRoomWindow.
  setclose(roomWindow_, [this](ttt) { client_.leaveRoom(); });
}

// Keys typed in quick succession add up: "m" then "u" looks for "mu", while "u" after more than
// 180 ticks starts afresh.
void rendezvousWindows::roomListJump(int key) {
  // Turns milliseconds into ticks: 5000 becomes 300. The unsigned subtraction below stays right
  // when the tick count wraps.
  const uint32_t now = uint32_t(currenttime() * 60 / 1000);
  if (now - lastJumpKey_ > jumpPause) jumpText_.clear();
  lastJumpKey_ = now;
  // Only printable ASCII joins the text, but other keys have already restarted the pause above.
  if (key < 32 || key >= 127) return;
  jumpText_ += char(key);
  const int32_t row = client_.rooms().jumpTo(jumpText_);
  // When every room name is less than the text, the present choice stays.
  if (row >= 0) setlistitem(roomList_, row);
}

void rendezvousWindows::roomEntryKey(int key) {
  // 10 is the line feed character, taken as Enter too.
  if (key == keyEnter || key == keyReturn || key == 10) {
    roomSend();
    return;
  }
  if (key == keyLeft || key == keyRight || key == keyUp || key == keyDown || key == keyTab) {
    passOntoField(roomEntry_, key);
    return;
  }
  // Delete works like Backspace here. With no selection, the character before the caret is
  // selected first: a caret at 5 selects 4 to 5, and the key passed on then removes it. At
  // position 0 there is nothing to select.
  if (key == keyBackspace || key == keyDelete) {
    auto [start, end] = textselection(roomEntry_);
    if (start == end && start > 0) selecttext(roomEntry_, start - 1, end);
    passOntoField(roomEntry_, keyBackspace);
    return;
  }
  // A field already holding roomTextLimit bytes takes no more characters; the editing and cursor
  // keys were handled above, so they still work when it is full.
  if (gettext(roomEntry_).size() > size_t(roomTextLimit - 1)) return;
  passOntoField(roomEntry_, key);
}

void rendezvousWindows::roomSend() {
  const std::string text = gettext(roomEntry_);
  if (text.empty()) return;
  // When the client refuses the text it stays in the field, cut to roomTextLimit, so that the user
  // can try again.
  if (client_.sendRoomText(text)) {
    settext(roomEntry_, "");
  } else {
    settext(roomEntry_, text.substr(0, size_t(roomTextLimit)));
  }
  setFocus(roomEntry_);
}

void rendezvousWindows::showChatRoomsG() {
  if (!client_.connectedToService()) {
    askok("You must log in first to view chat rooms.");
    return;
  }
  // The window opens with the rows it already has; roomListChanged replaces them.
  show(roomsWindow_);
  client_.refreshRoomList();
}

void rendezvousWindows::roomListChanged() { changelistbox(roomList_, client_.rooms().displayed()); }

void rendezvousWindows::roomEntered() {
  settext(roomWindow_, client_.currentRoomName());
  settext(roomTranscript_, "");
  changelistbox(roomMembers_, client_.members().names());
  // Clearing the board keeps shapes of an earlier room out of this one. The client ID is set on
  // each entry because the one given in attachRoomBoard may be out of date.
  if (roomBoardModel_) {
    roomBoardModel_->clear();
    roomBoardModel_->setClient(client_.loginClientID());
    roomBoardView_->redraw();
    if (showPickers_) showPickers_();
  }
  show(roomWindow_);
  setFocus(roomEntry_);
}

void rendezvousWindows::roomMembersChanged() { changelistbox(roomMembers_, client_.members().names()); }

void rendezvousWindows::roomText(const std::string& user, const std::string& text, bool own) {
  // The equal ends select nothing, so the line is added without replacing text. The caret is
  // placed before the colour is set, and both come before the insertion.
  selecttext(roomTranscript_, transcriptInsertAt, transcriptInsertAt);
  // The user's own lines stand out in a colour of their own, where bold type is not at hand.
  settextrgb(roomTranscript_, own ? 0x000080 : 0x000000);
  inserttext(roomTranscript_, "<" + user + "> " + text);
  show(roomWindow_);
  setFocus(roomEntry_);
}

void rendezvousWindows::roomNotice(const std::string& text, uint32_t colour) {
  selecttext(roomTranscript_, transcriptInsertAt, transcriptInsertAt);
  settextrgb(roomTranscript_, colour);
  inserttext(roomTranscript_, text);
  // Back to black, so the notice's colour does not carry over to later text. Unlike roomText, a
  // notice neither shows the window nor moves the focus.
  settextrgb(roomTranscript_, 0x000000);
}

void rendezvousWindows::roomShape(int32_t mode, const uint8_t* record, int32_t length) {
  // The record says what it is; the mode byte only repeats its tool.
  if (!roomBoardModel_) return;
  // The model changes first, then the view is told to follow it.
  roomBoardModel_->applyMessage(record, length);
  roomBoardView_->followBoard();
}

// Must run after chatRoomListGui, since the view is added to roomWindow_. The model and the view
// are made together, which is why the other methods test only roomBoardModel_ before using either.
void rendezvousWindows::attachRoomBoard(whiteboardChoices& choices, const whiteboardPalette& palette,
                                        std::function<void()> showPickers) {
  roomBoardModel_ = std::make_unique<whiteboardBoard>(client_.loginClientID(), choices, roomOutlet_);
  showPickers_ = std::move(showPickers);
  addto(roomWindow_);
  roomBoardView_ = new boardView(0, 0, *roomBoardModel_, palette, [] { return int64_t(currenttime()); });
  addNativeWidget(roomBoardView_);
}

void rendezvousWindows::roomBoardTick() {
  if (!roomBoardModel_) return;
  roomBoardModel_->blink(currenttime());
  roomBoardView_->followBoard();
  if (!roomBoardModel_->takeTextQuestion() || textQuestionPending_) return;
  // Asked from its own timeout, not inside the tick that found the question.
  textQuestionPending_ = true;
  // A zero timeout runs from the FLTK event loop. Its callback is a plain function pointer, so the
  // lambda captures nothing and this object travels as the data argument.
  Fl::add_timeout(0, [](void* data) {
    auto* windows = static_cast<rendezvousWindows*>(data);
    std::optional<std::string> answer = askstring(textQuestion, textProposal);
    // Cleared before the answer is looked at, so a cancelled question does not block the next one.
    // Until here the flag keeps further ticks from opening a second question.
    windows->textQuestionPending_ = false;
    if (!answer || !windows->roomBoardModel_) return;
    const std::string text = answer->substr(0, size_t(shapeTextLimit));
    // Text is measured outside any drawing here, so the board's window is made current first to
    // give FLTK a graphics context.
    windows->roomBoardView_->window()->make_current();
    fltkBoardCanvas measure(0, 0);
    windows->roomBoardModel_->placeText(text, measure.textSize(text));
    windows->roomBoardView_->followBoard();
  }, this);
}

void roomShapeOutlet::sendShape(const uint8_t* message, int32_t length, int32_t tool) {
  // The record begins with its maker and its number, which message 43 repeats.
  byteReader reader(message, length);
  // Each read moves the reader on, so maker and number are read in separate statements, in this
  // order.
  const int32_t maker = reader.readLong();
  const int32_t id = reader.readLong();
  // A message too short for both numbers is not sent. Otherwise the whole record goes out, its
  // first two numbers included.
  if (!reader.ok()) return;
  client_.sendRoomShape(maker, id, tool, message, length);
}

void rendezvousWindows::hideRoomWindow() { hide(roomWindow_); }

void rendezvousWindows::hideRoomWindows() {
  hide(roomWindow_);
  hide(roomsWindow_);
}

}  // namespace pendrel
