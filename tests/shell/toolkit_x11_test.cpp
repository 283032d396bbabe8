// The toolkit on a real X server: text boxes, fields, lists, menus and the toolkit's own dialogs.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Return_Button.H>
#include <FL/x.H>

#include <cstdlib>
#include <cstring>

#include "shell/toolkit/toolkit.h"
#include "shell/toolkit/toolkit_state.h"
#include "tests/support/xvfb_server.h"

namespace pendrel {
namespace {

// One X server and one initialised toolkit serve the whole suite. The server has to be running
// before DISPLAY names it, and DISPLAY must be set before initapp() connects; teardown goes the
// other way, so the toolkit lets go of the display first.
class ToolkitOnX : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new testsupport::xvfbServer();
    ASSERT_TRUE(server->start());
    setenv("DISPLAY", server->display().c_str(), 1);
    ASSERT_TRUE(initapp("Pendrel"));
  }
  static void TearDownTestSuite() {
    endapp();
    delete server;
    server = nullptr;
  }
  static testsupport::xvfbServer* server;
};
testsupport::xvfbServer* ToolkitOnX::server = nullptr;

std::string styleOf(ttt box) {
  // text() returns a malloc'd copy that the caller owns, hence the copy into a string and the
  // free().
  char* all = box->style->text();
  std::string styles = all;
  free(all);
  return styles;
}

TEST_F(ToolkitOnX, StyledTextKeepsAColourPerCharacterAcrossEdits) {
  new_window("styles", newrect(10, 10, 300, 200));
  ttt box = newtextboxstyle("", newrect(10, 10, 280, 180));
  inserttext(box, "ab");
  // The colour applies to what is inserted from here on; "ab" keeps the style it was given.
  settextrgb(box, makergb(254, 0, 0));
  selecttext(box, 30000, 30000);  // beyond the text: the end
  inserttext(box, "red\n");
  EXPECT_EQ(gettext(box), "abred\n");
  const std::string styles = styleOf(box);
  // One style character belongs to each text byte: two for "ab", four for "red" and its newline.
  // The size is asserted because the checks below index into the string.
  ASSERT_EQ(styles.size(), 6u);
  EXPECT_EQ(styles.substr(0, 2), std::string(2, styles[0]));
  EXPECT_NE(styles[2], styles[0]);
  EXPECT_EQ(styles.substr(2), std::string(4, styles[2]));
  // Replacing a selection that spans both colours keeps the two buffers the same length.
  selecttext(box, 1, 3);
  // Two characters, 'b' and 'r', give way to three, so a style buffer that missed either the
  // removal or the insertion would end with a different length.
  inserttext(box, "XYZ");
  EXPECT_EQ(gettext(box), "aXYZed\n");
  EXPECT_EQ(styleOf(box).size(), gettext(box).size());
  settext(box, "");
  EXPECT_EQ(styleOf(box), "");
}

TEST_F(ToolkitOnX, FieldSelectionInsertAndClampedOffsets) {
  new_window("fields", newrect(10, 10, 300, 100));
  ttt field = newfield("hello", newrect(10, 10, 200, 24));
  // The end offset is exclusive: 1 to 3 covers "el", which the insertion replaces.
  selecttext(field, 1, 3);
  EXPECT_EQ(textselection(field), (std::pair<int32_t, int32_t>(1, 3)));
  inserttext(field, "EE");
  EXPECT_EQ(gettext(field), "hEElo");
  // Offsets outside the text are pulled to its ends, here 0 and 5.
  selecttext(field, -5, 30000);
  EXPECT_EQ(textselection(field), (std::pair<int32_t, int32_t>(0, 5)));
  cleartext(field);
  EXPECT_EQ(gettext(field), "");
}

TEST_F(ToolkitOnX, KeyFilterSwallowsUnlessPassedOn) {
  ttt window = new_window("keys", newrect(10, 10, 300, 100));
  ttt field = newfield("", newrect(10, 10, 200, 24));
  std::vector<int> seen;
  setkeydown(field, [&](ttt object, int key) {
    seen.push_back(key);
    // The filter decides alone what reaches the field: a key it does not pass on is dropped.
    if (key >= '0' && key <= '9') passOntoField(object, key);
  });
  show(window);
  Fl::flush();
  setFocus(field);
  for (const char* typed : {"1", "a", "2"}) {
    // The key press is made by filling in FLTK's event variables and calling the widget's handler
    // directly, so no X event is involved.
    Fl::e_keysym = typed[0];
    Fl::e_text = const_cast<char*>(typed);
    Fl::e_length = 1;
    Fl::e_state = 0;
    field->widget->handle(FL_KEYBOARD);
  }
  Fl::e_keysym = FL_BackSpace;
  Fl::e_text = const_cast<char*>("\b");
  field->widget->handle(FL_KEYBOARD);
  EXPECT_EQ(seen, (std::vector<int>{'1', 'a', '2', keyBackspace}));
  // Backspace was reported but not passed on, so it erased nothing and both digits remain.
  EXPECT_EQ(gettext(field), "12");
  hide(window);
}

TEST_F(ToolkitOnX, TextBeyondAsciiReachesTheFilterAndNeverBypassesIt) {
  ttt window = new_window("wide keys", newrect(10, 10, 300, 100));
  ttt digits = newfield("", newrect(10, 10, 200, 24));
  ttt open = newfield("", newrect(10, 40, 200, 24));
  std::vector<int> seen;
  setkeydown(digits, [&](ttt object, int key) {
    seen.push_back(key);
    if (key >= '0' && key <= '9') passOntoField(object, key);
  });
  setkeydown(open, [](ttt object, int key) { passOntoField(object, key); });
  show(window);
  Fl::flush();
  auto type = [](ttt field, const char* text) {
    setFocus(field);
    // With no key symbol set, the text is the only thing that tells which character was typed.
    Fl::e_keysym = 0;
    Fl::e_text = const_cast<char*>(text);
    // The length is in bytes, so e acute counts as 2 and the euro sign as 3.
    Fl::e_length = int(strlen(text));
    Fl::e_state = 0;
    field->widget->handle(FL_KEYBOARD);
  };
  // e acute, the euro sign, then two characters committed at once by an input method.
  for (const char* text : {"1", "\xC3\xA9", "\xE2\x82\xAC", "ab", "2"}) type(digits, text);
  // The filter receives code points, not bytes: C3 A9 arrives as the single key 0xE9. The pair
  // "ab" does not fit one key and is dropped, neither reported nor inserted.
  EXPECT_EQ(seen, (std::vector<int>{'1', 0xE9, 0x20AC, '2'}));
  EXPECT_EQ(gettext(digits), "12");
  type(open, "\xC3\xA9");
  EXPECT_EQ(gettext(open), "\xC3\xA9");  // a filter that hands it on gets the character typed
  hide(window);
}

TEST_F(ToolkitOnX, ListItemsAreShownAsPlainText) {
  new_window("list", newrect(10, 10, 300, 200));
  ttt list = newlistbox({"@C1@bred", "plain"}, newrect(10, 10, 200, 100), nullptr);
  auto* browser = static_cast<Fl_Browser*>(list->widget);
  // The browser would read a leading "@C1" as a colour; every line starts by ending such codes.
  EXPECT_STREQ(browser->text(1), "@.@C1@bred");
  EXPECT_EQ(getlistitem(list), -1);
  setlistitem(list, 1);
  EXPECT_EQ(getlistitem(list), 1);
  // An index past the two items clears the selection instead of keeping the previous one.
  setlistitem(list, 7);
  EXPECT_EQ(getlistitem(list), -1);
}

TEST_F(ToolkitOnX, MenuBarMovesContentDownAndItemsEnable) {
  ttt window = new_window("menus", newrect(10, 10, 245, 155));
  ttt button = newbutton("Start", newrect(12, 20, 100, 30), nullptr);
  // One button is made before the menu bar and one after, so both the shifting of existing widgets
  // and the placing of new ones are covered.
  newmenubar(window);
  new_menu("Share");
  int chosen = 0;
  ttt item = newmenuitem("Disconnect From Viewer...", 'D', [&](ttt) { ++chosen; });
  ttt later = newbutton("Later", newrect(12, 70, 100, 30), nullptr);
  EXPECT_EQ(getrect(button).y, 20);
  EXPECT_EQ(getrect(later).y, 70);
  // getrect() reports positions within the content area, while the widgets' own positions include
  // the bar. A difference of 50 in both shows that the two buttons were shifted by the same
  // amount.
  EXPECT_EQ(button->widget->y(), later->widget->y() - 50);
  EXPECT_EQ(getrect(window).height, 155 + window->contentTop);
  disable(item);
  EXPECT_FALSE(isenabled(item));
  enable(item);
  EXPECT_TRUE(isenabled(item));
}

// Presses the default button of the dialog that is up, after reading the text it publishes.
std::string dialogText;
void answerDialog(void*) {
  Fl_Window* dialog = Fl::first_window();
  if (!dialog || !dialog->modal()) {
    // The dialog may not be up yet, so the check repeats every 0.05 s until a modal window is in
    // front.
    Fl::repeat_timeout(0.05, answerDialog);
    return;
  }
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  // The length limit counts 32-bit units, so up to 16384 bytes are read. Xlib adds a zero byte
  // after the data, which lets it be used as a C string.
  XGetWindowProperty(fl_display, fl_xid(dialog), XInternAtom(fl_display, "_PENDREL_DIALOG_TEXT", False), 0, 4096,
                     False, AnyPropertyType, &type, &format, &count, &after, &data);
  dialogText = data ? reinterpret_cast<char*>(data) : "";
  if (data) XFree(data);
  for (int child = 0; child < dialog->children(); ++child) {
    if (auto* yes = dynamic_cast<Fl_Return_Button*>(dialog->child(child))) yes->do_callback();
  }
}

TEST_F(ToolkitOnX, OwnDialogPublishesItsTextAndKeepsTimersRunning) {
  setDialogResponder(nullptr);
  manualTickClock ticks(6000);
  setToolkitTickClock(ticks);
  int fired = 0;
  settimerfn([&](void*) { ++fired; }, nullptr);
  settimer(10);
  // askyesno() does not return until it is answered, so everything that happens meanwhile is
  // scheduled beforehand. At 0.3 s the manual clock moves one 50 ms step, making the 10 ms timer
  // due; the answer at 0.6 s leaves time for it to fire.
  Fl::add_timeout(0.3, [](void* data) { static_cast<manualTickClock*>(data)->advance(3); }, &ticks);
  Fl::add_timeout(0.6, answerDialog);
  EXPECT_TRUE(askyesno("Are you sure you want to quit Pendrel?"));
  EXPECT_EQ(dialogText, "Are you sure you want to quit Pendrel?");
  EXPECT_GE(fired, 1);  // the timer fired while the dialog was up
  // The handler and the clock refer to locals of this test, so the timer is disarmed and the
  // system clock put back before they go away.
  settimer(0);
  setToolkitTickClock(systemTickClock());
}

// Closes the dialog that is up as the window manager's close box does.
void closeDialog(void*) {
  Fl_Window* dialog = Fl::first_window();
  if (!dialog || !dialog->modal()) {
    Fl::repeat_timeout(0.05, closeDialog);
    return;
  }
  dialog->do_callback();
}

TEST_F(ToolkitOnX, ClosingADialogAnswersWithItsLastButton) {
  setDialogResponder(nullptr);
  Fl::add_timeout(0.2, closeDialog);
  // An empty label means no button, so the last one here is the second; with three labels it is
  // the third.
  EXPECT_EQ(askbuttonstrings("Let your friend control this computer?", "Accept", "Decline", ""), 2);
  Fl::add_timeout(0.2, closeDialog);
  EXPECT_EQ(askbuttonstrings("Which?", "One", "Two", "Three"), 3);
  Fl::add_timeout(0.2, closeDialog);
  EXPECT_FALSE(askyesno("Are you sure you want to quit Pendrel?"));
  Fl::add_timeout(0.2, closeDialog);
  EXPECT_EQ(askstring("Name of New User:", "Unamed"), std::nullopt);
}

TEST_F(ToolkitOnX, ReplacedResponderSeesEveryDialog) {
  scriptedResponder responder;
  responder.answerYes();
  setDialogResponder(&responder);
  EXPECT_TRUE(askyesno("question"));
  askok("note");
  // The toolkit holds a pointer to a local object, so it is reset before the test ends.
  setDialogResponder(nullptr);
  EXPECT_EQ(responder.shown, (std::vector<std::string>{"question", "note"}));
}

}  // namespace
}  // namespace pendrel
