// The conversation windows: fifty made at start-up, each given to one friend at a time.

#include "rendezvous/rendezvous_windows.h"

namespace pendrel {

namespace {
constexpr int32_t transcriptInsertAt = 30000;
constexpr rgb mineColour = 0xFE0000, theirsColour = 0x0000FE, presenceColour = 0x800080;

// 10 is the line feed character, which counts as Enter too.
bool sendKey(int key) { return key == keyEnter || key == keyReturn || key == 10; }
}  // namespace

// Places the windows in a cascade, each 20 further right and down, starting again at 20, 20 when
// the next would cross the screen's edge. On an 800 by 600 screen the fifteenth window is at 300,
// 300; the sixteenth would need 320 + 285 = 605 rows and so goes back to the start.
void rendezvousWindows::buildConversationWindows() {
  const rect screen = screenbounds();
  int32_t x = 20, y = 20;
  for (int32_t index = 0; index < conversationCount; ++index) {
    if (x + 385 > screen.width || y + 285 > screen.height) x = y = 20;
    conversationWindow& talk = conversations_[size_t(index)];
    talk.window = new_window("Instant Message with \"Nobody\"", newrect(x, y, 385, 285), windowFixed);
    x += 20;
    y += 20;
    talk.transcript = newtextboxstyle("", newrect(23, 11, 350, 180));
    setdata(talk.transcript, protectedFieldTag);
    // The empty handler passes no key on to the field, so typing does not alter the transcript.
    setkeydown(talk.transcript, [](ttt, int) {});
    talk.typing = newlabel("", newrect(23, 195, 350, 20));
    talk.entry = newtextbox("", newrect(23, 215, 275, 55));
    // The handlers capture the slot number and not a friend's name, as the same window serves
    // different friends over time.
    setkeydown(talk.entry, [this, index](ttt, int key) { conversationKey(index, key); });
    talk.send = newbutton("Send", newrect(300, 215, 70, 30), [this, index](ttt) { conversationSend(index); });
    setclose(talk.window, [this, index](ttt) { closeConversation(index); });
  }
}

// The entry field gets only the keys passed on here. Sending, moving the caret and refused
// characters return early, so they do not count as typing for the client.
void rendezvousWindows::conversationKey(int32_t index, int key) {
  conversationWindow& talk = conversations_[size_t(index)];
  if (sendKey(key)) {
    conversationSend(index);
    return;
  }
  if (key == keyLeft || key == keyRight || key == keyUp || key == keyDown || key == keyTab) {
    passOntoField(talk.entry, key);
    return;
  }
  if (key == keyBackspace || key == keyDelete) {
    // Both delete backwards.
    auto [start, end] = textselection(talk.entry);
    // With no selection, the character before the caret is selected first: a caret at 5 selects 4
    // to 5. At 0 there is nothing to select.
    if (start == end && start > 0) selecttext(talk.entry, start - 1, end);
    passOntoField(talk.entry, keyBackspace);
  } else {
    // A key is still taken at imTextLimit - 1 characters, which fills the text to the limit; from
    // there on it is dropped.
    if (gettext(talk.entry).size() > size_t(imTextLimit - 1)) return;
    passOntoField(talk.entry, key);
  }
  client_.typedInConversation(index);
}

// The text is copied out of the field before the field is emptied; an empty entry sends nothing.
void rendezvousWindows::conversationSend(int32_t index) {
  conversationWindow& talk = conversations_[size_t(index)];
  const std::string text = gettext(talk.entry);
  if (text.empty()) return;
  client_.sendInstantMessage(index, text);
  settext(talk.entry, "");
  setFocus(talk.entry);
}

// Hides the window and wipes its texts, so the next friend given this slot does not see the old
// conversation. The client is told last, once the window is blank.
void rendezvousWindows::closeConversation(int32_t index) {
  conversationWindow& talk = conversations_[size_t(index)];
  hide(talk.window);
  settext(talk.transcript, "");
  settext(talk.entry, "");
  settext(talk.typing, "");
  settext(talk.window, "Instant Message with \"Nobody\"");
  client_.conversationClosed(index);
}

// The title comes from the client's record, so the slot must already have its peer when this is
// called.
void rendezvousWindows::conversationOpened(int32_t index) {
  conversationWindow& talk = conversations_[size_t(index)];
  settext(talk.window, "Instant Message with \"" + client_.conversationAt(index).peer + "\"");
  show(talk.window);
  setFocus(talk.entry);
}

void rendezvousWindows::conversationLine(int32_t index, const std::string& prefix, const std::string& text,
                                         lineKind kind) {
  conversationWindow& talk = conversations_[size_t(index)];
  // Start and end are equal, so the insertion replaces no text; position and colour must be set
  // before the line goes in.
  selecttext(talk.transcript, transcriptInsertAt, transcriptInsertAt);
  settextrgb(talk.transcript, kind == lineKind::mine ? mineColour : kind == lineKind::theirs ? theirsColour : presenceColour);
  inserttext(talk.transcript, kind == lineKind::presence ? text + "\n" : prefix + ": " + text + "\n");
  // Presence lines only add to the transcript: they neither open a hidden window nor take the
  // focus.
  if (kind == lineKind::presence) return;
  show(talk.window);
  setFocus(talk.entry);
  if (notify_) notify_(getWindowPtr(talk.window));
}

void rendezvousWindows::conversationTyping(int32_t index, bool shown) {
  settext(conversations_[size_t(index)].typing, shown ? typingText : "");
}

}  // namespace pendrel
