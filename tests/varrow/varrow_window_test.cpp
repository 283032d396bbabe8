// varrow's menus: each entry asks for what it says, colour choices combine the palette with
// the grey toggle, and the entries show the session's settings.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Menu_Bar.H>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/xvfb_server.h"
#include "tools/varrow/connect_dialog.h"
#include "tools/varrow/varrow_window.h"

namespace pendrel {
namespace {

// Writes down what the menus asked for.
class recordedActions final : public varrowActions {
 public:
  void connectChosen() override { said.push_back("connect"); }
  void disconnectChosen() override { said.push_back("disconnect"); }
  void quitChosen() override { said.push_back("quit"); }
  // Records the resolution with the grey flag, so {3, true} reads "colour 3 grey" and one string
  // checks both parts.
  void colourChosen(colourChoice choice) override {
    said.push_back("colour " + std::to_string(choice.resolution) + (choice.grey ? " grey" : ""));
  }
  void zoomChosen(int factor) override { said.push_back("zoom " + std::to_string(factor)); }
  void compressionChosen(int level) override { said.push_back("compression " + std::to_string(level)); }
  void pauseChosen(bool paused) override { said.push_back(paused ? "pause" : "resume"); }
  void refreshChosen() override { said.push_back("refresh"); }
  void pasteChosen() override { said.push_back("paste"); }
  void copyChosen() override { said.push_back("copy"); }
  void whiteboardChosen() override { said.push_back("whiteboard"); }
  void instantMessageChosen() override { said.push_back("instant message"); }
  void filesChosen() override { said.push_back("files"); }
  void fitChosen(bool fit) override { said.push_back(fit ? "fit" : "unfit"); }
  void fullScreenChosen(bool full) override { said.push_back(full ? "full screen" : "window"); }
  void sendMenuKeyChosen() override { said.push_back("send F8"); }
  // The result tells the menu whether the switch took; true lets the entry keep its new check
  // mark.
  bool playHostSoundChosen(bool on) override {
    said.push_back(on ? "play sound" : "silence");
    return true;
  }
  bool sendMicrophoneChosen(bool on) override {
    said.push_back(on ? "send microphone" : "keep microphone");
    return true;
  }
  void showHostCameraChosen(bool on) override { said.push_back(on ? "show camera" : "hide camera"); }
  // As on a computer without a camera: switching it on does not take.
  bool sendCameraChosen(bool on) override {
    // Switching on is refused and switching off is accepted, so the menu has to take back its
    // check mark after the first.
    said.push_back(on ? "send camera" : "keep camera");
    return !on;
  }
  void friendsChosen() override { said.push_back("friends"); }
  std::vector<std::string> said;
};

// Shares one X server across the suite but gives each test its own window and record, so check
// marks and recorded requests do not carry over.
class VarrowMenus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new testsupport::xvfbServer;
    ASSERT_TRUE(server_->start());
    // Set before the first window is made, because FLTK reads the display name when it connects.
    Fl::display(server_->display().c_str());
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { window_ = std::make_unique<varrowWindow>(640, 480, actions_); }

  // The cast relies on the menu bar being the first child the window adds.
  Fl_Menu_Bar& bar() { return *static_cast<Fl_Menu_Bar*>(window_->child(0)); }
  // The path has to match the labels exactly, with their & marks. picked() does what a user's
  // choice does: it changes a check or radio entry first and then runs its callback. A failed
  // ASSERT leaves only this helper, not the calling test.
  void choose(const char* path) {
    const Fl_Menu_Item* item = bar().find_item(path);
    ASSERT_NE(item, nullptr) << path;
    bar().picked(item);
  }
  // A path that finds no entry gives false, the same as an unchecked one.
  bool isOn(const char* path) {
    const Fl_Menu_Item* item = bar().find_item(path);
    return item && item->value();
  }
  // Tells whether the entry can be chosen. choose() does not look at this, so the tests check
  // greyed entries through here.
  bool isActive(const char* path) {
    const Fl_Menu_Item* item = bar().find_item(path);
    return item && item->active();
  }

  static testsupport::xvfbServer* server_;
  // Declared before window_, so it is destroyed after the window that was given it.
  recordedActions actions_;
  std::unique_ptr<varrowWindow> window_;
};

testsupport::xvfbServer* VarrowMenus::server_ = nullptr;

// The sound and camera switches ask for what they say; one that could not be turned on (here
// the camera, as on a computer without one) is unchecked again.
TEST_F(VarrowMenus, SoundAndCameraSwitchesAskAndStayOffWhenRefused) {
  // The order matters: the last row picks the first entry again, which turns the host's sound off
  // and asks for "silence".
  const std::pair<const char*, const char*> entries[] = {
      {"&Sound/&Play the host's sound", "play sound"},   {"&Sound/&Send my microphone", "send microphone"},
      {"C&amera/&Show the host's camera", "show camera"}, {"C&amera/Send &my camera", "send camera"},
      {"&Sound/&Play the host's sound", "silence"},
  };
  for (const auto& [path, said] : entries) {
    // Cleared first, so the comparison also shows that one choice makes exactly one request.
    actions_.said.clear();
    choose(path);
    EXPECT_EQ(actions_.said, std::vector<std::string>{said}) << path;
  }
  // Switched on and off again, so it ends unchecked, while the next two were switched on once and
  // accepted.
  EXPECT_FALSE(isOn("&Sound/&Play the host's sound"));
  EXPECT_TRUE(isOn("&Sound/&Send my microphone"));
  EXPECT_TRUE(isOn("C&amera/&Show the host's camera"));
  EXPECT_FALSE(isOn("C&amera/Send &my camera"));  // refused: no camera
}

// Picks the entries one after another in the same window, so each row starts from the state the
// rows before it left. This is how the toggles are tested: picking Pause, Fit or Full screen twice
// has to ask for the opposite the second time.
TEST_F(VarrowMenus, EntriesAskForWhatTheySay) {
  // Several of these entries act on a session and are active only while there is one.
  window_->setConnected(true);
  // The colour rows build on each other: 64 colours sets resolution 6, Grey adds grey to it, 8
  // colours keeps grey while changing to 3, and Grey again leaves plain 3.
  const std::pair<const char*, const char*> entries[] = {
      {"&View/Millions of colours (24-bit)", "colour 24"},
      {"&View/64 colours", "colour 6"},
      {"&View/&Grey", "colour 6 grey"},  // grey keeps the palette chosen before
      {"&View/8 colours", "colour 3 grey"},
      {"&View/&Grey", "colour 3"},
      {"&View/Zoom 1:4", "zoom 4"},
      {"&View/Run-length compression", "compression 2"},
      {"&View/No compression", "compression 0"},
      {"&View/&Pause display", "pause"},
      {"&View/&Pause display", "resume"},
      {"&View/&Refresh screen", "refresh"},
      {"&Edit/&Paste local clipboard into host", "paste"},
      {"&Edit/&Copy host clipboard here", "copy"},
      {"&Window/&Whiteboard (Varer-Orud)...", "whiteboard"},
      {"&Window/&Instant Message...", "instant message"},
      {"&Window/Shared &Files...", "files"},
      {"&Connection/&Disconnect", "disconnect"},
      {"&Connection/&Connect...", "connect"},
      {"&View/&Fit to window", "fit"},
      {"&View/&Fit to window", "unfit"},
      {"&View/F&ull screen", "full screen"},
      {"&View/F&ull screen", "window"},
      {"&Edit/Send F&8 to the host", "send F8"},
      {"&Friends/Log &In or Create Account...", "friends"},
      {"&Friends/Show &Friends...", "friends"},
  };
  for (const auto& [path, expected] : entries) {
    actions_.said.clear();
    choose(path);
    // Makes sure the entry asked once and only once, and that said[0] exists before it is read.
    ASSERT_EQ(actions_.said.size(), 1u) << path;
    EXPECT_EQ(actions_.said[0], expected) << path;
  }
}

// Settings given from outside have to show as check marks, and entries that act on a session have
// to follow setConnected.
TEST_F(VarrowMenus, ShowTheSessionsSettingsAndNeedASessionWhereTheyAct) {
  // 256 colours with grey, zoom 1:2, compression level 0 and paused. Within the colour and zoom
  // choices a second entry is checked too, to show that it is off.
  window_->showSettings({8, true}, 2, 0, true);
  EXPECT_TRUE(isOn("&View/256 colours (8-bit)"));
  EXPECT_FALSE(isOn("&View/Thousands of colours (16-bit)"));
  EXPECT_TRUE(isOn("&View/&Grey"));
  EXPECT_TRUE(isOn("&View/Zoom 1:2"));
  EXPECT_FALSE(isOn("&View/Zoom 1:1"));
  EXPECT_TRUE(isOn("&View/No compression"));
  EXPECT_TRUE(isOn("&View/&Pause display"));

  // Without a session the entries in the list below are greyed, while Connect and the zoom choice
  // stay usable.
  window_->setConnected(false);
  for (const char* path : {"&Connection/&Disconnect", "&View/&Pause display", "&View/&Refresh screen",
                           "&Window/&Whiteboard (Varer-Orud)...", "&Window/&Instant Message...",
                           "&Window/Shared &Files...",
                           "&Edit/&Paste local clipboard into host", "&Edit/&Copy host clipboard here",
                           "&Edit/Send F&8 to the host"})
    EXPECT_FALSE(isActive(path)) << path;
  EXPECT_TRUE(isActive("&Connection/&Connect..."));
  EXPECT_TRUE(isActive("&View/Zoom 1:4"));  // chosen ahead of a session, used when it starts
  window_->setConnected(true);
  EXPECT_TRUE(isActive("&Connection/&Disconnect"));
}

// Follows a session from its title to its end, checking the window label and the picture the view
// holds.
TEST_F(VarrowMenus, TheTitleNamesTheHostAndAnEndedSessionLeavesNoPicture) {
  window_->setHostTitle(hostTitle({"192.0.2.7", 7000, "bob", ""}));
  EXPECT_STREQ(window_->label(), "192.0.2.7:7000 - varrow");
  // An IPv6 address gets brackets, so its own colons cannot be confused with the one before the
  // port.
  window_->setHostTitle(hostTitle({"::1", 7100, "bob", ""}));
  EXPECT_STREQ(window_->label(), "[::1]:7100 - varrow");

  pictureView& view = window_->picture();
  view.setPictureSize(320, 200);
  // Three bytes for each pixel, here 192000, so the empty buffer checked further down is a real
  // change.
  ASSERT_EQ(view.rgb().size(), 320u * 200u * 3u);
  // Has to drop the picture itself, so that the last view of the host's screen does not stay in
  // the window; the title is reset by a separate call.
  window_->showEnded("The session ended: the host ended the session.");
  window_->setHostTitle("");
  // With an empty host title the label is the program name alone, without the " - " separator.
  EXPECT_STREQ(window_->label(), "varrow");
  EXPECT_EQ(view.pictureWidth(), 0);
  EXPECT_TRUE(view.rgb().empty());
}

}  // namespace
}  // namespace pendrel
