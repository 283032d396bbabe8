/*
 * Runs the instant message window: keys and the button lead to sendClicked, which passes the
 * composed text to the session through senders_, while the session driver calls the view methods
 * to add texts, show the typing status and follow the connection. IMGui has to run before the
 * other methods, since it creates the controls they use. A sent text is not added to the
 * conversation here; it appears when placeTextInConversation is called with isEcho.
 */
#include "channels/instant_message_window.h"

#include <climits>

#include "channels/text_cut.h"

namespace pendrel {

namespace {
constexpr rgb ownTextColour = 0xFE0000;   // the echo of one's own message
constexpr rgb peerTextColour = 0x0000FE;  // the peer's message
}  // namespace

instantMessageWindow::instantMessageWindow(appPreferences& prefs, const tickClock& clock, newMessageNotice& notice,
                                           instantMessageSenders senders, int32_t protectedTag)
    : prefs_(prefs),
      clock_(clock),
      notice_(notice),
      senders_(std::move(senders)),
      protectedTag_(protectedTag),
      typing_(clock.tickCount()),
      lastReceivedUserIsTyping_(clock.tickCount()) {}

void instantMessageWindow::IMGui() {
  window_ = new_window("Instant Message", newrect(100, 100, 385, 285), windowFixed);
  newlabel("UserName: ", newrect(23, 11, 70, 20));
  userNameF_ = newfield("UnamedUser", newrect(100, 7, 100, 22));
  setkeyaction(userNameF_, [this](ttt field) { prefs_.setPref(userNamePreference, gettext(field).c_str()); });
  conversationBox_ = newtextboxstyle("", newrect(23, 31, 350, 160));
  setdata(conversationBox_, protectedTag_);
  setkeydown(conversationBox_, [](ttt, int) {});  // read-only: typed keys are ignored
  messageStatusLabel_ = newlabel("", newrect(23, 195, 350, 20));
  addingBox_ = newtextbox("", newrect(23, 215, 275, 55));
  setkeydown(addingBox_, [this](ttt field, int key) { catchKeyIM(field, key); });
  sendButton_ = newbutton("Send", newrect(300, 215, 70, 30), [this](ttt) { sendClicked(); });
  // Starts disabled; updateIMWin enables it at the first tick with a viewer.
  disable(sendButton_);
}

std::string instantMessageWindow::userName() const {
  char stored[prefTextSize] = {};
  // The buffer is zeroed, so a missing preference reads as empty and the default name is returned.
  if (prefs_.prefExists(userNamePreference)) prefs_.getPref(userNamePreference, stored);
  return stored[0] ? stored : unnamedUserText;
}

void instantMessageWindow::IMScreen() {
  settext(userNameF_, userName());
  showWindow();
}

void instantMessageWindow::showWindow() {
  show(window_);
  setFocus(addingBox_);
  if (senders_.shown) senders_.shown(getWindowPtr(window_));
}

void instantMessageWindow::sendClicked() {
  // The Return key also arrives here through catchKeyIM, past the button, so the button's state is
  // checked again.
  if (!isenabled(sendButton_)) return;
  const std::string text = instantMessageText(gettext(userNameF_), gettext(addingBox_));
  // An empty entry gives an empty text even when a name is set.
  if (text.empty()) return;
  if (senders_.sendInstantMessage) senders_.sendInstantMessage(text);
  settext(addingBox_, "");
  setFocus(addingBox_);
}

void instantMessageWindow::catchKeyIM(ttt field, int key) {
  // The limit counts UTF-8 characters, not bytes.
  const entryKeyAction action = entryKeyFor(key, static_cast<int32_t>(utf8Characters(gettext(field))));
  switch (action) {
    case entryKeyAction::send: sendClicked(); return;
    case entryKeyAction::eraseBackward: eraseBackward(field); break;
    case entryKeyAction::moveCaret:
    case entryKeyAction::insert: passOntoField(field, key); break;
    case entryKeyAction::refuse: return;
  }
  // noticeDue counts the notice as sent when it returns true, so it is asked after entryKeyTypes;
  // otherwise an arrow key would use up the interval.
  if (entryKeyTypes(action) && typing_.noticeDue(clock_.tickCount()) && senders_.sendUserIsTyping)
    senders_.sendUserIsTyping();
}

// Backspace and Delete both take the selection, or else the character before the caret.
void instantMessageWindow::eraseBackward(ttt field) {
  const auto [start, end] = textselection(field);
  if (start == end) {
    if (start <= 0) return;
    const std::string text = gettext(field);
    // Steps back over UTF-8 continuation bytes so that a whole character goes: in "aé" with the
    // caret at 3, byte 2 is a continuation, so before becomes 1 and bytes 1 to 3 are selected.
    int32_t before = start - 1;
    while (before > 0 && (static_cast<unsigned char>(text[before]) & 0xC0) == 0x80) --before;
    selecttext(field, before, start);
  }
  passOntoField(field, keyBackspace);
}

void instantMessageWindow::placeTextInConversation(const char* text, bool isEcho) {
  // Moves past the end first, so that the colour and the text do not land on a selection the user
  // left in the conversation.
  selecttext(conversationBox_, INT32_MAX, INT32_MAX);
  settextrgb(conversationBox_, isEcho ? ownTextColour : peerTextColour);
  inserttext(conversationBox_, text);
  showWindow();
  notice_.notifyUserNewIM(getWindowPtr(window_));
}

void instantMessageWindow::instantMessageStatus(const char* text) {
  settext(messageStatusLabel_, text);
  // Restarts the lifetime, so a repeated status stays up for its full time.
  lastReceivedUserIsTyping_ = clock_.tickCount();
  statusShown_ = text[0] != 0;
}

void instantMessageWindow::updateIMWin(bool connected) {
  if (connected && !isenabled(sendButton_)) enable(sendButton_);
  if (!connected && isenabled(sendButton_)) disable(sendButton_);
  notice_.updateNotifyNewIM();
  const uint32_t now = clock_.tickCount();
  // The unsigned difference stays right when the tick counter wraps. A status set at 1000 is still
  // up at 1479 and is cleared by the first call from 1480 on.
  if (now - lastReceivedUserIsTyping_ > static_cast<uint32_t>(typingStatusLifetime)) {
    lastReceivedUserIsTyping_ = now;
    if (statusShown_) instantMessageStatus("");
  }
}

}  // namespace pendrel
