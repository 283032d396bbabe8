/*
 * Checks the shell's small decision functions by feeding them fixed inputs and comparing the
 * texts, points and states that come back. Several tests walk a table of cases and stream the
 * input or case name into the assertion, so a failure says which row broke. Two groups carry
 * state: the masked field tests replay key presses on an editor and then read its password and
 * bullet count, and the web launcher tests share a fixture that swaps the process's PATH and
 * collects failure messages. There the order matters: launch first, then reap, because a script's
 * exit status is learned only after it has ended.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>
#include <string>

#include "shell/local_ip.h"
#include "shell/main_status.h"
#include "shell/masked_field.h"
#include "shell/number_text.h"
#include "shell/web_page.h"
#include "shell/window_place.h"
#include "shell/share_setup_model.h"
#include "shell/toolkit/toolkit.h"

namespace pendrel {
namespace {

TEST(LongToString, GroupsDigitsAndSwitchesToKilobytesAbove1024) {
  // The switch comes after 1024, not at it, and kilobytes are cut rather than rounded: 6000 / 1024
  // is 5.86 and gives "5 K", 1048575 / 1024 is just under 1024 and gives "1,023 K". There is no
  // larger unit, so a gigabyte still reads "1,048,576 K".
  const struct {
    int64_t value;
    const char* text;
  } cases[] = {{0, "0 Bytes"},        {999, "999 Bytes"},  {1000, "1,000 Bytes"}, {1024, "1,024 Bytes"},
               {1025, "1 K"},         {2048, "2 K"},       {6000, "5 K"},         {1234567, "1,205 K"},
               {1048575, "1,023 K"},  {1073741824, "1,048,576 K"}, {4294967295LL, "4,194,303 K"}};
  for (const auto& c : cases) EXPECT_EQ(longToString(c.value), c.text) << c.value;
}

// xdg-open stands in for the desktop's own: a script that succeeds or fails as the browser
// lookup would, on a PATH of its own.
class WebLauncherFailures : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pendrel-web-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    const char* path = std::getenv("PATH");
    // getenv may return null, which a std::string can't be built from.
    savedPath_ = path ? path : "";
    // With the new folder as the whole PATH, a desktop's real xdg-open can't be found, and until
    // installXdgOpen runs there is none at all.
    setenv("PATH", folder_.c_str(), 1);
    launcher_.onFailure([this](const std::string& text) { told_.push_back(text); });
  }
  void TearDown() override {
    setenv("PATH", savedPath_.c_str(), 1);
    std::filesystem::remove_all(folder_);
  }
  void installXdgOpen(int status) {
    const std::string script = folder_ + "/xdg-open";
    // The temporary stream closes at the end of this statement, so the script is complete before
    // it is made executable and run. It names /bin/sh in full and needs only echo and exit, which
    // the shell has built in, since PATH leads nowhere else. A second call overwrites the first
    // script.
    std::ofstream(script) << "#!/bin/sh\necho 'xdg-open: no method available for opening' >&2\nexit " << status << "\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  }
  // Reaps for half a second, long enough for the script to end.
  void reapAll() {
    // All 50 rounds run even after a failure has been told, so a second report of the same launch
    // would show up in told_.
    for (int round = 0; round < 50; ++round) {
      launcher_.reap();
      usleep(10000);
    }
  }

  std::string folder_, savedPath_;
  webLauncher launcher_;
  std::vector<std::string> told_;
};

TEST_F(WebLauncherFailures, APageNoBrowserOpensIsToldOnceAndAnOpenedOneNotAtAll) {
  const struct {
    int status;
    size_t lines;
  } cases[] = {{0, 0}, {3, 1}, {4, 1}};
  for (const auto& c : cases) {
    told_.clear();
    installXdgOpen(c.status);
    // True even for the scripts that exit with 3 or 4: the result says the launch began, and the
    // failure arrives through the callback during reapAll.
    EXPECT_TRUE(launcher_.launchWebPage("localhost/pendrel"));
    reapAll();
    // Fatal on a mismatch, because told_[0] is read next.
    ASSERT_EQ(told_.size(), c.lines) << c.status;
    if (c.lines)
      EXPECT_EQ(told_[0], webPageFailureText("http://localhost/pendrel", "no web browser answered (xdg-open failed)"));
  }
}

TEST_F(WebLauncherFailures, NoXdgOpenAndARefusedAddressAreToldAtOnce) {
  // No script is installed yet, so starting fails, and the message is there without any reap.
  EXPECT_FALSE(launcher_.launchWebPage("localhost/pendrel"));
  ASSERT_EQ(told_.size(), 1u);
  EXPECT_NE(told_[0].find("xdg-open could not be started"), std::string::npos) << told_[0];
  // With a working script in place, the second refusal can only be due to the address. told_ isn't
  // cleared, so that message is at index 1.
  installXdgOpen(0);
  EXPECT_FALSE(launcher_.launchWebPage("file:///etc/passwd"));
  ASSERT_EQ(told_.size(), 2u);
  EXPECT_NE(told_[1].find("not an http or https address"), std::string::npos) << told_[1];
}

TEST(MainStatus, SaysWhetherAndWhereThisComputerSharesAndWhoIsConnected) {
  const struct {
    // Fields left out of a row keep their defaults. Once a viewer is connected its line replaces
    // the sharing line, and an empty user name reads as still logging in.
    sharingStatus status;
    const char* text;
  } cases[] = {
      {{}, "Not Connected.\nNot sharing."},
      {{true, "192.0.2.7", 7000}, "Not Connected.\nSharing on 192.0.2.7 port 7000."},
      {{true, "::1", 7100}, "Not Connected.\nSharing on ::1 port 7100."},
      {{true, "192.0.2.7", 7000, true, "", "198.51.100.4"}, "Connected Directly.\nA viewer at 198.51.100.4 is logging in."},
      {{true, "192.0.2.7", 7000, true, "bob", "198.51.100.4"}, "Connected Directly.\n\"bob\" from 198.51.100.4."},
  };
  for (const auto& c : cases) EXPECT_EQ(mainStatusText(c.status), c.text);
}

TEST(KeepOnScreen, LeavesAStripOfTheWindowOnTheMainScreen) {
  // A coordinate changes only when 10 pixels or fewer would remain at the left, or when the start
  // lies past right - 10; then 75 pixels are left showing. For a width of 300, x = -290 becomes 75
  // - 300 = -225, and x = 1015 becomes 1024 - 75 = 949.
  const rect screen = newrect(0, 0, 1024, 768);
  const struct {
    int32_t x, y, width, height;
    point expected;
  } cases[] = {
      {100, 200, 300, 150, {100, 200}},    // on screen: unchanged
      {-500, 40, 300, 150, {-225, 40}},    // 75 - width
      {-289, 40, 300, 150, {-289, 40}},    // x > 10 - width keeps it
      {-290, 40, 300, 150, {-225, 40}},    // x = 10 - width does not
      {40, -400, 300, 150, {40, -75}},     // 75 - height
      {1500, 40, 300, 150, {949, 40}},     // beyond the right edge: 75 from it
      {1014, 40, 300, 150, {1014, 40}},    // right - 10 still counts as on screen
      {1015, 900, 300, 150, {949, 693}},   // both edges
  };
  for (const auto& c : cases) {
    const point kept = keepOnScreen(c.x, c.y, c.width, c.height, screen);
    EXPECT_EQ(kept.x, c.expected.x) << c.x << "," << c.y;
    EXPECT_EQ(kept.y, c.expected.y) << c.x << "," << c.y;
  }
}

// One step of typing: the key and the field's selection before it.
struct typed {
  int key;
  // Equal values mean a bare caret. The ends may come in either order: the removal case passes 2,
  // 0.
  int32_t selectionStart, selectionEnd;
};

TEST(MaskedField, EditingRules) {
  const struct {
    const char* name;
    const char* stored;
    std::vector<typed> keys;
    const char* password;
    // Kept apart from the password's length because a filled field shows 8 bullets for the ten
    // letters of "secretword".
    int32_t shown;
  } cases[] = {
      {"typing into an empty field", "", {{'a', 0, 0}, {'b', 1, 1}, {'c', 2, 2}}, "abc", 3},
      {"the first key clears a filled field", "secretword", {{'x', 8, 8}}, "x", 1},
      {"the first backspace clears a filled field", "secretword", {{keyBackspace, 8, 8}}, "", 0},
      {"insert at the caret", "", {{'a', 0, 0}, {'c', 1, 1}, {'b', 1, 1}}, "abc", 3},
      {"backspace removes the character before the caret", "", {{'a', 0, 0}, {'b', 1, 1}, {'c', 2, 2}, {keyBackspace, 2, 2}}, "ac", 2},
      {"backspace at the start does nothing", "", {{'a', 0, 0}, {keyBackspace, 0, 0}}, "a", 1},
      {"forward delete removes the character after the caret", "", {{'a', 0, 0}, {'b', 1, 1}, {keyDelete, 0, 0}}, "b", 1},
      {"a selection is replaced", "", {{'a', 0, 0}, {'b', 1, 1}, {'c', 2, 2}, {'Z', 0, 2}}, "Zc", 2},
      {"a selection is removed", "", {{'a', 0, 0}, {'b', 1, 1}, {'c', 2, 2}, {keyBackspace, 2, 0}}, "c", 1},
      {"a stored 0 is no password", "0", {}, "", 0},
      {"a character beyond ASCII is kept out", "", {{'a', 0, 0}, {0xE9, 1, 1}, {'b', 1, 1}}, "ab", 2},
      {"a character beyond ASCII leaves a filled field filled", "secretword", {{0x20AC, 8, 8}}, "secretword", 8},
  };
  const std::string longest(size_t(maskedFieldMaximum), 'k');
  std::vector<typed> typeLongest;
  // Each key is typed with the caret at the end of what is already there.
  for (int32_t i = 0; i < maskedFieldMaximum; ++i) typeLongest.push_back({'k', i, i});
  std::vector<typed> oneMore = typeLongest, replaceOne = typeLongest;
  oneMore.push_back({'x', maskedFieldMaximum, maskedFieldMaximum});
  // Replacing the first character frees one place, so the length stays at the maximum.
  replaceOne.push_back({'x', 0, 1});
  const struct {
    const char* name;
    std::vector<typed> keys;
    std::string password;
  } limits[] = {
      {"the longest password a user keeps", typeLongest, longest},
      {"one character more is not taken", oneMore, longest},
      {"a full field still takes a replaced selection", replaceOne, "x" + longest.substr(1)},
  };
  for (const auto& c : limits) {
    maskedFieldEditor editor;
    // True means the editor dealt with the key, not that the text changed: the character over the
    // limit is consumed too.
    for (const typed& key : c.keys) EXPECT_TRUE(editor.key(key.key, key.selectionStart, key.selectionEnd, nullptr)) << c.name;
    EXPECT_EQ(editor.passwordText(), c.password) << c.name;
    EXPECT_EQ(editor.shown(), int32_t(c.password.size())) << c.name;
  }
  for (const auto& c : cases) {
    maskedFieldEditor editor;
    // Must precede the keys, since the first edit of a filled field clears the stored password.
    editor.fill(c.stored);
    for (const typed& key : c.keys) EXPECT_TRUE(editor.key(key.key, key.selectionStart, key.selectionEnd, nullptr)) << c.name;
    EXPECT_EQ(editor.passwordText(), c.password) << c.name;
    EXPECT_EQ(editor.shown(), c.shown) << c.name;
  }
}

TEST(MaskedField, FilledShowsEightBulletsAndAClickSelectsAllUntilAKeyIsTyped) {
  maskedFieldEditor editor;
  // Two characters show as many bullets as any other stored password, so the display doesn't give
  // its length away.
  EXPECT_EQ(editor.fill("ab").shown, filledBulletCount);
  EXPECT_EQ(editor.passwordText(), "ab");
  EXPECT_TRUE(editor.clickSelectsAll());
  maskedFieldEditor::display shown;
  EXPECT_FALSE(editor.key(keyTab, 0, 0, &shown));  // left to the field; nothing cleared
  EXPECT_EQ(editor.passwordText(), "ab");
  // The selection covers all eight bullets although only two characters are stored; the key
  // replaces everything and leaves one bullet with the caret behind it.
  EXPECT_TRUE(editor.key('q', 0, 8, &shown));
  EXPECT_EQ(shown.shown, 1);
  EXPECT_EQ(shown.caret, 1);
  EXPECT_FALSE(editor.clickSelectsAll());
  EXPECT_EQ(bulletText(2), "\xE2\x80\xA2\xE2\x80\xA2");
}

TEST(PortRules, EmptyOrLeadingZeroSharesOn7000AndTheFieldTakesDigitsOnly) {
  const struct {
    const char* field;
    const char* port;
  } cases[] = {{"", "7000"}, {"0", "7000"}, {"0123", "7000"}, {"7001", "7001"}, {"65535", "65535"}};
  for (const auto& c : cases) EXPECT_EQ(portForSharing(c.field), c.port) << '"' << c.field << '"';
  // Naming int lets character literals and key constants share one list. Tab and the two deleting
  // keys must pass along with the digits.
  for (int key : std::initializer_list<int>{'0', '5', '9', keyTab, keyBackspace, keyDelete}) EXPECT_TRUE(portFieldAcceptsKey(key)) << key;
  for (int key : std::initializer_list<int>{'a', '-', ' ', '.', keyReturn, keyLeft}) EXPECT_FALSE(portFieldAcceptsKey(key)) << key;
}

TEST(SessionPassword, OnlyTheFirstSixteenCharacters) {
  // The cut falls after "p", the sixteenth letter.
  EXPECT_EQ(sessionPassword("abcdefghijklmnopqrstuvwxyz"), "abcdefghijklmnop");
  EXPECT_EQ(sessionPassword("short"), "short");
}

TEST(WebAddress, HttpAndHttpsOnlyWithoutShellOrOptionTricks) {
  const struct {
    const char* text;
    std::optional<std::string> address;
  } cases[] = {
      {"localhost/quillon", "http://localhost/quillon"},
      {"example.org:8080/page", "http://example.org:8080/page"},
      {"http://example.org", "http://example.org"},
      {"https://example.org/a?b=c", "https://example.org/a?b=c"},
      {"file:///etc/passwd", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"ftp://example.org", std::nullopt},
      {"example.org/a b", std::nullopt},
      {"example.org/\n--help", std::nullopt},
      {"", std::nullopt},
      {"http://", std::nullopt},
      {"//evil", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(webAddress(c.text), c.address) << c.text;
}

TEST(LocalAddress, DefaultRouteInterfaceFromTheRouteTable) {
  const std::string table =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
      "eth1\t0010A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
      "eth0\t00000000\t0100A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";
  // eth1 is listed first but has a nonzero destination; the all-zero destination marks the default
  // route, so the row order doesn't decide.
  EXPECT_EQ(defaultRouteInterface(table), "eth0");
  EXPECT_EQ(defaultRouteInterface("Iface\tDestination\n"), "");
  // The address depends on the machine running the test, so only its presence is checked.
  EXPECT_FALSE(getLocalIP().empty());
}

}  // namespace
}  // namespace pendrel
