/*
 * Input messages are injected into a real X server through the X11 sink, and a second connection
 * checks what an ordinary client receives. A message goes from the state object to the sink,
 * through the server, and back as events on the client's window. Delivery is asynchronous, so the
 * tests wait for a pointer position, an event count or a number of typed keys before they compare.
 * The manual clock is not advanced here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/remote_input.h"
#include "platform/ticks.h"
#include "platform/x11_input.h"
#include "tests/input/input_test_support.h"
#include "tests/support/xvfb_server.h"

// Xlib after gtest: its macros would break gtest's headers.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "tests/input/x11_client.h"

namespace pendrel {
namespace {

using inputtest::C;
using inputtest::pack;
using inputtest::S;

// Members are destroyed in reverse order, so the state object goes first and the server last,
// after the sink and client that are connected to it.
class X11InputTest : public ::testing::Test {
 protected:
  // The server has to run before its display name can be used. A failed assertion here makes gtest
  // skip the test body.
  void SetUp() override {
    ASSERT_TRUE(server.start({.width = 800, .height = 600, .depth = 24, .withMitShm = true,
                              .withWindowManager = false, .extraArguments = {}}));
    ASSERT_TRUE(sink.open(server.display().c_str()));
    ASSERT_TRUE(client.open(server.display()));
  }

  void mouse(const std::vector<uint8_t>& message) {
    input.mouseCallBack(message.data(), static_cast<int32_t>(message.size()));
  }
  void key(const std::vector<uint8_t>& message) {
    input.keyCallBack(message.data(), static_cast<int32_t>(message.size()));
  }
  void wheel(const std::vector<uint8_t>& message) {
    input.wheelCallBack(message.data(), static_cast<int32_t>(message.size()));
  }
  // Asks the server for the pointer every 20 ms, up to 150 times in about 3 seconds, and returns
  // at the first match.
  bool pointerReaches(int32_t x, int32_t y) {
    for (int waited = 0; waited < 3000; waited += 20) {
      int32_t atX = -1;
      int32_t atY = -1;
      if (sink.readPointer(atX, atY) && atX == x && atY == y) return true;
      usleep(20000);
    }
    return false;
  }

  testsupport::xvfbServer server;
  x11InputSink sink;
  inputtest::x11Client client;
  manualTickClock clock;
  remoteInputState input{sink, clock};
};

TEST_F(X11InputTest, MotionPutsThePointerExactlyThere) {
  const struct {
    int32_t x, y;
  } places[] = {{123, 45}, {0, 0}, {799, 599}, {400, 300}};
  // 799,599 is the last pixel of the 800x600 screen, so these places cover both extreme corners.
  for (const auto& place : places) {
    mouse(pack({C(0), S(place.x), S(place.y), C(0)}));
    EXPECT_TRUE(pointerReaches(place.x, place.y)) << place.x << "," << place.y;
  }
  ASSERT_TRUE(client.waitFor([](const XEvent& e) { return e.type == MotionNotify && e.xmotion.x == 400; }, 3000));
  // The pointer report sees the injected position as no local movement.
  input.localHasMousePriority = true;
  int32_t x = 0;
  int32_t y = 0;
  ASSERT_TRUE(input.noteLocalPointer(x, y));
  EXPECT_EQ(x, 400);
  EXPECT_EQ(y, 300);
  // The stamp lies 1800 ticks in the past, well beyond the 180-tick hold. A position counted as
  // local movement would have stamped the current tick instead.
  EXPECT_EQ(input.lastMouseMoveLocalTime, static_cast<int64_t>(clock.tickCount() - 1800));
}

TEST_F(X11InputTest, ClicksAndWheelArriveAsButtons) {
  mouse(pack({C(0), S(200), S(100), C(1)}));
  mouse(pack({C(0), S(200), S(100), C(0)}));
  mouse(pack({C(0), S(210), S(110), C(4)}));
  mouse(pack({C(0), S(210), S(110), C(0)}));
  mouse(pack({C(0), S(220), S(120), C(2)}));
  mouse(pack({C(0), S(220), S(120), C(0)}));
  wheel(pack({C(0), S(2)}));
  wheel(pack({C(0), S(-1)}));
  // Three clicks and three wheel notches make six releases. Each release follows its own press, so
  // by then all the presses have been read too.
  ASSERT_TRUE(client.waitForEventCount(ButtonRelease, 6, 3000));
  std::vector<std::string> seen;
  for (const XEvent& e : client.eventsOf(ButtonPress))
    seen.push_back(std::to_string(e.xbutton.button) + "@" + std::to_string(e.xbutton.x) + "," +
                   std::to_string(e.xbutton.y));
  // X numbers the buttons left 1, middle 2, right 3, wheel up 4 and wheel down 5. The message's
  // right bit 4 therefore arrives as 3, and a wheel delta of 2 becomes two clicks of button 4.
  EXPECT_EQ(seen, (std::vector<std::string>{"1@200,100", "3@210,110", "2@220,120", "4@220,120", "4@220,120",
                                             "5@220,120"}));
}

TEST_F(X11InputTest, SessionEndReleasesAHeldButton) {
  mouse(pack({C(0), S(50), S(60), C(1)}));
  ASSERT_TRUE(client.waitForEventCount(ButtonPress, 1, 3000));
  input.releaseInput();
  ASSERT_TRUE(client.waitForEventCount(ButtonRelease, 1, 3000));
  const XEvent release = client.eventsOf(ButtonRelease).front();
  EXPECT_EQ(release.xbutton.button, 1u);
  EXPECT_EQ(release.xbutton.x, 50);
}

TEST_F(X11InputTest, ClosingTheSinkLetsGoOfHeldKeysAndButtons) {
  mouse(pack({C(0), S(30), S(40), C(4), S(modifierShift | modifierCommand)}));
  ASSERT_TRUE(client.waitForEventCount(ButtonPress, 1, 3000));
  ASSERT_TRUE(client.waitForEventCount(KeyPress, 2, 3000));
  // No releaseInput comes first, so the sink itself has to know which keys and buttons it has
  // pressed.
  sink.close();
  ASSERT_TRUE(client.waitForEventCount(ButtonRelease, 1, 3000));
  ASSERT_TRUE(client.waitForEventCount(KeyRelease, 2, 3000));
  EXPECT_EQ(client.eventsOf(ButtonRelease).front().xbutton.button, 3u);
  // Nothing stays down in the server.
  char keys[32] = {};
  // The server fills 32 bytes with one bit for each of 256 keycodes, set while that key is down.
  XQueryKeymap(client.display(), keys);
  for (char bits : keys) EXPECT_EQ(bits, 0);
}

TEST_F(X11InputTest, TypedCharactersAndSpecialKeysArriveAsTheirKeysyms) {
  const std::string text = "Hi there, 42 [x]!@#$%^&*()_+{}|:\"<>?~`-=\\;',./";
  // The cast to unsigned char keeps a character above 127 from being sign-extended where char is
  // signed.
  for (char c : text) key(pack({S(static_cast<unsigned char>(c)), S(0)}));
  key(pack({S(10), S(0)}));
  key(pack({S(9), S(0)}));
  key(pack({S(8), S(0)}));
  key(pack({S(27), S(0)}));
  const int32_t specials[] = {0x2190, 0x2192, 0x2191, 0x2193, 0x276C, 0x2775, 0x21B8, 0x2198, 0x21DE, 0x21DF, 0x2326};
  // A first word of 0 means there is no character, and the second word then names the key instead
  // of the modifiers.
  for (int32_t code : specials) key(pack({S(0), S(code)}));
  const size_t expectedKeys = text.size() + 4 + std::size(specials);
  // Modifier presses are left out of typedKeys, so the shift needed for "H" does not count, and
  // entry i belongs to character i. After the text come the 4 control characters and the 11
  // special keys, in the order of expected below.
  ASSERT_TRUE(client.waitFor([&](const XEvent&) { return client.typedKeys().size() >= expectedKeys; }, 5000))
      << client.typedKeys().size();

  std::string typedText;
  const auto keys = client.typedKeys();
  for (size_t i = 0; i < text.size(); ++i) typedText += keys[i].text;
  EXPECT_EQ(typedText, text);
  const KeySym expected[] = {XK_Return, XK_Tab,  XK_BackSpace, XK_Escape, XK_Left,  XK_Right, XK_Up, XK_Down,
                             XK_F1,     XK_F10, XK_Home,      XK_End,    XK_Prior, XK_Next,  XK_Delete};
  for (size_t i = 0; i < std::size(expected); ++i)
    EXPECT_EQ(keys[text.size() + i].keysym, expected[i]) << "key " << i;
}

TEST_F(X11InputTest, ModifierWordsHoldTheirXModifiers) {
  // The viewer's command and control both arrive as X Control, and option arrives as Mod1.
  key(pack({S('c'), S(modifierCommand)}));
  key(pack({S('x'), S(modifierOption)}));
  key(pack({S('y'), S(modifierControl)}));
  key(pack({S('1'), S(modifierShift)}));
  // A word of 0 has to let go of whatever the earlier keys held; the last check looks for
  // modifiers left over.
  key(pack({S('z'), S(0)}));
  ASSERT_TRUE(client.waitFor([&](const XEvent&) { return client.typedKeys().size() >= 5; }, 5000));
  const auto keys = client.typedKeys();
  EXPECT_EQ(keys[0].keysym, static_cast<KeySym>(XK_c));
  // X reports the modifiers as they were just before the press, so this also shows that Control
  // went down ahead of the c.
  EXPECT_TRUE(keys[0].state & ControlMask);
  EXPECT_TRUE(keys[1].state & Mod1Mask);
  EXPECT_TRUE(keys[2].state & ControlMask);
  EXPECT_EQ(keys[3].text, "1");  // the viewer's shift is held off for digits
  EXPECT_FALSE(keys[3].state & ShiftMask);
  EXPECT_EQ(keys[4].state & (ControlMask | Mod1Mask | ShiftMask), 0u);
}

TEST_F(X11InputTest, KeypadKeysTypeTheirDigitsWithoutNumLock) {
  // The keypad's digits sit on the Num Lock level of keys whose first level moves the
  // cursor; the virtual key must give the digit whatever the lock says.
  const struct {
    int virtualKey;
    KeySym keysym;
    const char* text;
  } cases[] = {{83, XK_KP_1, "1"}, {82, XK_KP_0, "0"}, {92, XK_KP_9, "9"}, {65, XK_KP_Decimal, "."},
               {76, XK_KP_Enter, "\r"}};
  // Virtual keys travel in the second word behind a 0, like the special keys.
  for (const auto& c : cases) key(pack({S(0), S(c.virtualKey)}));
  ASSERT_TRUE(client.waitFor([&](const XEvent&) { return client.typedKeys().size() >= std::size(cases); }, 5000));
  const auto keys = client.typedKeys();
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(keys[i].keysym, cases[i].keysym) << "virtual key " << cases[i].virtualKey;
    EXPECT_EQ(keys[i].text, cases[i].text) << "virtual key " << cases[i].virtualKey;
  }
}

TEST_F(X11InputTest, AKeysymWithoutAKeyBorrowsAKeycodeAndGivesItBack) {
  // Take ` off the keyboard so the sink has to lend it a spare keycode.
  Display* other = XOpenDisplay(server.display().c_str());
  ASSERT_NE(other, nullptr);
  const KeyCode graveKey = XKeysymToKeycode(other, XK_grave);
  ASSERT_NE(graveKey, 0);
  KeySym nothing[2] = {NoSymbol, NoSymbol};
  // Clears both levels of the key, ` and ~, so neither character has a keycode left. XSync waits
  // until the server has processed the change, before any key is sent.
  XChangeKeyboardMapping(other, graveKey, 2, nothing, 1);
  XSync(other, False);
  XCloseDisplay(other);

  key(pack({S('`'), S(0)}));
  key(pack({S('~'), S(0)}));
  ASSERT_TRUE(client.waitFor([&](const XEvent&) { return client.typedKeys().size() >= 2; }, 5000));
  EXPECT_EQ(client.typedKeys()[0].text, "`");
  // Both texts can be right although the keycode's mapping may change in between, because the
  // client looks each key up as it reads the event.
  EXPECT_EQ(client.typedKeys()[1].text, "~");
  const auto releases = client.eventsOf(KeyRelease);
  const auto presses = client.eventsOf(KeyPress);
  ASSERT_FALSE(releases.empty());
  EXPECT_NE(presses.front().xkey.keycode, graveKey);

  // Both keys used the one borrowed keycode; closing gives it back.
  EXPECT_EQ(presses.front().xkey.keycode, presses.back().xkey.keycode);
  sink.close();
  // Xlib caches the keyboard mapping per connection, so a new one is opened to see the server's
  // current state. A keycode of 0 means no key carries the keysym.
  other = XOpenDisplay(server.display().c_str());
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(XKeysymToKeycode(other, XK_grave), 0) << "the borrowed keycode was not given back";
  XCloseDisplay(other);
}

}  // namespace
}  // namespace pendrel
