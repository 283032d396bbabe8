/*
 * Feeds key messages to the remote input state and compares the key events it posts, which a
 * recording sink keeps as lines of text. A message is a run of 16-bit words: a character and then
 * an optional modifier word, or a 0 followed by a special code and the optional modifier word. The
 * modifier word is applied first, then the keystroke is posted with shift adjusted to suit the
 * character. The translation tables are also tested on their own, as are typed command shortcuts
 * and the release of held modifiers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/key_translation.h"
#include "input/remote_input.h"
#include "platform/recording_input.h"
#include "tests/input/input_test_support.h"

namespace pendrel {
namespace {

using inputtest::pack;
using inputtest::S;
using lines = std::vector<std::string>;

struct keyFixture {
  // The sink and the clock come before the input state because it is constructed from them.
  recordingInputSink sink;
  manualTickClock clock;
  remoteInputState input{sink, clock};

  bool key(const std::vector<uint8_t>& message) {
    return input.keyCallBack(message.data(), static_cast<int32_t>(message.size()));
  }
};

// The number in brackets is the argument posted with the event. For messages it equals the key
// code; postKeyEvent passes other values, so its test spells the lines out.
std::string down(int key) { return "key " + std::to_string(key) + " down (" + std::to_string(key) + ")"; }
std::string up(int key) { return "key " + std::to_string(key) + " up (" + std::to_string(key) + ")"; }

struct keyCase {
  const char* name;
  int heldModifiers;  // modifier word applied before the message
  std::vector<uint8_t> message;
  lines expected;
  bool shiftAfter;
};

TEST(KeyCallBack, CharacterAndSpecialForms) {
  // If a character needs shift and the viewer does not hold it, shift is pressed around the key:
  // 'A' gives 56 down, 0 down, 0 up, 56 up. A digit works the other way: with shift held, '1'
  // gives 56 up, then key 18, and shift is left up, hence false in the last column. A missing
  // modifier word counts as no modifiers, and a character without an entry is typed as shifted 8,
  // key 28.
  const keyCase cases[] = {
      {"capital A without modifiers", 0, pack({S('A'), S(0)}), {down(56), down(0), up(0), up(56)}, false},
      {"capital A without a modifier word", 0, pack({S('A')}), {down(56), down(0), up(0), up(56)}, false},
      {"a with shift held keeps shift down", 0, pack({S('a'), S(modifierShift)}), {down(56), down(0), up(0)}, true},
      {"A while the viewer holds shift leaves shift held", modifierShift, pack({S('A'), S(modifierShift)}),
       {down(0), up(0)}, true},
      {"1 with shift releases shift and types the digit", modifierShift, pack({S('1'), S(modifierShift)}),
       {up(56), down(18), up(18)}, false},
      {"! is shifted 1", 0, pack({S('!'), S(0)}), {down(56), down(18), up(18), up(56)}, false},
      {"an unknown character types shifted 8", 0, pack({S(0xE9), S(0)}), {down(56), down(28), up(28), up(56)}, false},
      {"a character above 0x7fff is unknown too", 0, pack({S(0x9000)}), {down(56), down(28), up(28), up(56)}, false},
      {"line feed is Return", 0, pack({S(10)}), {down(36), up(36)}, false},
      {"carriage return is Return", 0, pack({S(13)}), {down(36), up(36)}, false},
      {"enter sign is keypad Enter", 0, pack({S(0x2324)}), {down(76), up(76)}, false},
      {"escape", 0, pack({S(27)}), {down(53), up(53)}, false},
      {"tab and backspace", 0, pack({S(9)}), {down(48), up(48)}, false},
      {"arrow characters", 0, pack({S(0x2191)}), {down(126), up(126)}, false},
      {"special code F7", 0, pack({S(0), S(0x2772)}), {down(98), up(98)}, false},
      {"special code without a pair is the key itself", 0, pack({S(0), S(53)}), {down(53), up(53)}, false},
      {"special code 8 is keypad Clear", 0, pack({S(0), S(8)}), {down(71), up(71)}, false},
      {"special code with control", 0, pack({S(0), S(0x2190), S(modifierControl)}),
       {down(59), down(123), up(123)}, false},
      {"special code 0 posts nothing but applies the modifier word", 0, pack({S(0), S(0), S(modifierCommand)}),
       {down(55)}, false},
      {"modifier keys change in the order shift, control, option, command", 0,
       pack({S(0), S(0), S(modifierShift | modifierControl | modifierOption | modifierCommand)}),
       {down(56), down(59), down(58), down(55)}, true},
      {"a message cut short posts nothing", 0, pack({}), {}, false},
      {"a special form without its code posts nothing", 0, pack({S(0)}), {}, false},
  };
  for (const keyCase& c : cases) {
    SCOPED_TRACE(c.name);
    keyFixture f;
    f.input.setModifierKeys(c.heldModifiers);
    // Setting the modifiers posts events of its own, which must not mix with those of the message.
    f.sink.clear();
    f.key(c.message);
    EXPECT_EQ(f.sink.texts(), c.expected);
    EXPECT_EQ(f.input.lastShiftIsDown, c.shiftAfter);
    // Holding shift off is a state within one message and must be over when the call returns.
    EXPECT_FALSE(f.input.pretendShiftIsUp);
  }
}

TEST(KeyCallBack, DigitHoldsShiftOffOnlyForItsOwnKeystroke) {
  keyFixture f;
  f.key(pack({S('5'), S(modifierShift)}));
  // Shift was not down before, so none of its events appear; in the table above it was already
  // held and had to be released first.
  EXPECT_EQ(f.sink.texts(), lines({down(23), up(23)}));
  f.sink.clear();
  f.key(pack({S('%'), S(modifierShift)}));
  // The viewer still holds shift: the next message's word presses it again.
  EXPECT_EQ(f.sink.texts(), lines({down(56), down(23), up(23)}));
}

TEST(KeyCallBack, ReportsShortMessages) {
  keyFixture f;
  EXPECT_TRUE(f.key(pack({S('x')})));
  // The modifier word may be missing in the special form too, but the code after the 0 may not.
  EXPECT_TRUE(f.key(pack({S(0), S(0x2190)})));
  EXPECT_FALSE(f.key(pack({S(0)})));
  // One byte is half a word, too short even for the character.
  EXPECT_FALSE(f.key({0x00}));
  // A null pointer must be refused before reading, even with a length that promises two words.
  EXPECT_FALSE(f.input.keyCallBack(nullptr, 4));
}

TEST(KeyTranslation, CharacterTableOfTheUsKeyboard) {
  // Each row pairs its characters with key codes by position, and one shift value holds for the
  // whole row.
  const struct {
    const char* characters;
    std::vector<int> keys;
    bool shift;
  } rows[] = {
      {"abcdefghijklm", {0, 11, 8, 2, 14, 3, 5, 4, 34, 38, 40, 37, 46}, false},
      {"nopqrstuvwxyz", {45, 31, 35, 12, 15, 1, 17, 32, 9, 13, 7, 16, 6}, false},
      {"ABCDEFGHIJKLM", {0, 11, 8, 2, 14, 3, 5, 4, 34, 38, 40, 37, 46}, true},
      {"NOPQRSTUVWXYZ", {45, 31, 35, 12, 15, 1, 17, 32, 9, 13, 7, 16, 6}, true},
      {"0123456789", {29, 18, 19, 20, 21, 23, 22, 26, 28, 25}, false},
      {"',-./;=[\\]`", {39, 43, 27, 47, 44, 41, 24, 33, 42, 30, 10}, false},
      {"!\"#$%&()*+", {18, 39, 20, 21, 23, 26, 25, 29, 28, 24}, true},
      {":<>?@^_{|}~", {41, 43, 47, 44, 19, 22, 27, 33, 42, 30, 10}, true},
      {" \t\n\r\b", {49, 48, 36, 36, 51}, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.characters);
    // Stops on a miscounted row before the loop below can read past the string.
    ASSERT_EQ(std::string(row.characters).size(), row.keys.size());
    for (size_t i = 0; i < row.keys.size(); ++i) {
      // The cast keeps a character above 0x7f from turning negative where char is signed.
      const keyStroke stroke = translateCharacter(static_cast<unsigned char>(row.characters[i]));
      EXPECT_EQ(stroke.virtualKey, row.keys[i]) << "character " << row.characters[i];
      EXPECT_EQ(stroke.shift, row.shift) << "character " << row.characters[i];
    }
  }
  // These are results of the table alone. Messages treat some characters differently: 0x2324 gives
  // key 36 here but keypad Enter, 76, through keyCallBack, and 27 falls back to shifted 8 here but
  // gives key 53 there.
  const struct {
    int32_t character;
    int key;
    bool shift;
  } others[] = {{0x2326, 51, false}, {0x2190, 123, false}, {0x2191, 126, false}, {0x2192, 124, false},
                {0x2193, 125, false}, {0x2324, 36, false}, {27, 28, true},      {0xE9, 28, true},
                {0, 28, true},       {127, 28, true},      {0xFFFF, 28, true}};
  for (const auto& c : others) {
    EXPECT_EQ(translateCharacter(c.character).virtualKey, c.key) << c.character;
    EXPECT_EQ(translateCharacter(c.character).shift, c.shift) << c.character;
  }
}

TEST(KeyTranslation, SpecialCodes) {
  // A code without a pair comes back unchanged, as 53, 0x2776 and 1 do. Some values differ from
  // the character table: 0x2326 is key 117 as a special code but 51 as a character.
  const struct {
    int32_t code;
    int key;
  } cases[] = {{0x21B8, 115}, {0x2198, 119}, {0x21DE, 116}, {0x21DF, 121}, {8, 71},     {0x2326, 117},
               {0x276C, 122}, {0x276D, 120}, {0x276E, 99},  {0x276F, 118}, {0x2770, 96}, {0x2771, 97},
               {0x2772, 98},  {0x2773, 100}, {0x2774, 101}, {0x2775, 109}, {0x2190, 123}, {0x2192, 124},
               {0x2191, 126}, {0x2193, 125}, {53, 53},      {0x2776, 0x2776}, {1, 1}};
  for (const auto& c : cases) EXPECT_EQ(translateSpecialCode(c.code), c.key) << std::hex << c.code;
}

TEST(PostKeyEvent, TypesCommandShortcutsWithCharacterArguments) {
  // Events carry the character as their argument, and modifier events carry 0. Command goes down
  // first and comes up last with shift nested inside, so '?' gives 55, 56, 44 down and then 44,
  // 56, 55 up.
  const struct {
    const char* name;
    int heldModifiers;
    int32_t character;
    bool command;
    lines expected;
  } cases[] = {
      {"command-v", 0, 'v', true, {"key 55 down (0)", "key 9 down (118)", "key 9 up (118)", "key 55 up (0)"}},
      {"command-c", 0, 'c', true, {"key 55 down (0)", "key 8 down (99)", "key 8 up (99)", "key 55 up (0)"}},
      {"a shifted sign, command inside", 0, '?', true,
       {"key 55 down (0)", "key 56 down (0)", "key 44 down (63)", "key 44 up (63)", "key 56 up (0)",
        "key 55 up (0)"}},
      {"no command", 0, 'x', false, {"key 7 down (120)", "key 7 up (120)"}},
      {"command already held by the viewer stays held", modifierCommand, 'v', true,
       {"key 9 down (118)", "key 9 up (118)"}},
      {"line feed keeps the table's Return", 0, 10, false, {"key 36 down (10)", "key 36 up (10)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    keyFixture f;
    f.input.setModifierKeys(c.heldModifiers);
    f.sink.clear();
    f.input.postKeyEvent(c.character, c.command);
    EXPECT_EQ(f.sink.texts(), c.expected);
    // Command pressed just for the shortcut must not be recorded as held by the viewer, while one
    // held beforehand must still be.
    EXPECT_EQ(f.input.lastCommandIsDown, (c.heldModifiers & modifierCommand) != 0);
  }
}

TEST(ReleaseInput, ReleasesOnlyHeldModifiersInOrder) {
  keyFixture f;
  // Special code 0 types no key, so this message just puts control and command down.
  f.key(pack({S(0), S(0), S(modifierControl | modifierCommand)}));
  f.sink.clear();
  f.input.releaseInput();
  // Shift and option were never down, so no release is posted for them; the rest come up in the
  // order they are pressed.
  EXPECT_EQ(f.sink.texts(), lines({up(59), up(55)}));
  f.sink.clear();
  f.key(pack({S('a'), S(0)}));
  // The release also updates the remembered state, otherwise this message with no modifiers would
  // post control and command up a second time.
  EXPECT_EQ(f.sink.texts(), lines({down(0), up(0)}));
}

}  // namespace
}  // namespace pendrel
