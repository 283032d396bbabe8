// The whiteboard's windows on a private X server: received lines are shown as plain text, a
// line from the peer brings the window forward with its palettes, and the Tools and Colors
// windows choose only on a release over what was pressed.
#include <gtest/gtest.h>

#include <FL/Fl.H>

#include <memory>
#include <string>
#include <vector>

#include "channels/varer_orud_window.h"
#include "tests/support/xvfb_server.h"

// FLTK's Xft fonts keep the fontconfig patterns they matched for the life of the process, and
// fontconfig frees none of them: that is the library's, not a leak of the windows tested here.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace pendrel {
namespace {

struct recordingLink final : varerOrudLink {
  void sendTalkChalk(const uint8_t*, int32_t) override { ++shapes; }
  void sendTalkChalkText(const uint8_t* message, int32_t length) override {
    chatMessage read;
    if (readChatText(message, length, read)) texts.push_back(read.text);
  }
  int shapes = 0;
  std::vector<std::string> texts;
};

class WhiteboardWindows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new testsupport::xvfbServer;
    ASSERT_TRUE(server_->start());
    Fl::display(server_->display().c_str());
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    varerOrudWindowHooks hooks;
    hooks.askText = [this](const std::string& question, const std::string& proposed) {
      questions.push_back(question + "|" + proposed);
      return answer;
    };
    hooks.nowMs = [] { return int64_t(0); };
    window_ = std::make_unique<varerOrudWindow>(whiteboard_, pickers_, palette_, std::move(hooks));
  }
  void receiveLine(const std::string& text) {
    uint8_t message[chatMessageCapacity];
    whiteboard_.textCTCallBack(message, packChatText(message, chatTextType, text));
  }
  // A press and a release of the left button at window coordinates of widget's window.
  static void click(Fl_Widget& widget, int pressX, int pressY, int releaseX, int releaseY) {
    Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
    Fl::e_x = pressX;
    Fl::e_y = pressY;
    widget.handle(FL_PUSH);
    Fl::e_x = releaseX;
    Fl::e_y = releaseY;
    widget.handle(FL_RELEASE);
  }
  void settle() {
    for (int round = 0; round < 20; ++round) Fl::wait(0.01);
  }

  static testsupport::xvfbServer* server_;
  whiteboardChoices choices_;
  whiteboardPalette palette_;
  recordingLink link_;
  varerOrud whiteboard_{1, choices_, link_};
  whiteboardPickers pickers_{choices_, palette_};
  std::unique_ptr<varerOrudWindow> window_;
  std::vector<std::string> questions;
  std::optional<std::string> answer;
};

testsupport::xvfbServer* WhiteboardWindows::server_ = nullptr;

TEST_F(WhiteboardWindows, ReceivedLinesArePlainTextAndBringTheWindowsForward) {
  EXPECT_FALSE(window_->window().shown());
  receiveLine("@C1@b bold? 100% %s%n %d");
  receiveLine("second");
  whiteboard_.varerOrudPeriodic(0);
  window_->periodic();
  settle();
  char* shown = const_cast<Fl_Text_Buffer&>(window_->conversation()).text();
  EXPECT_EQ(std::string(shown), "@C1@b bold? 100% %s%n %d\nsecond\n");
  free(shown);
  EXPECT_TRUE(window_->window().shown());
  EXPECT_TRUE(pickers_.toolsWindow().shown());
  EXPECT_TRUE(pickers_.colorsWindow().shown());
  EXPECT_EQ(link_.texts.size(), 2u) << "both lines were echoed";
}

TEST_F(WhiteboardWindows, ToolChosenOnlyByAReleaseInsideThePressedButton) {
  Fl_Window& tools = pickers_.toolsWindow();
  ASSERT_EQ(tools.children(), numberOfTools);
  Fl_Widget& filledRectangle = *tools.child(filledRectangleTool);
  click(filledRectangle, filledRectangle.x() + 10, filledRectangle.y() + 10, filledRectangle.x() + 20,
        filledRectangle.y() + 20);
  EXPECT_EQ(choices_.currentTool, filledRectangleTool);
  Fl_Widget& oval = *tools.child(ovalTool);
  click(oval, oval.x() + 5, oval.y() + 5, oval.x() + 60, oval.y() + 5);  // released beside it
  EXPECT_EQ(choices_.currentTool, filledRectangleTool);
  EXPECT_EQ(pickers_.pressedTool, -1);
  EXPECT_EQ(tools.h(), 362);
  EXPECT_EQ(tools.child(textTool)->x(), 2);
  EXPECT_EQ(tools.child(textTool)->y(), 2 + 40 * 8);
}

TEST_F(WhiteboardWindows, ColourChosenWhenPressAndReleaseFallOnTheSameSquare) {
  Fl_Widget& squares = *pickers_.colorsWindow().child(0);
  const int column3 = 2 + 19 * 3 + 8, row1 = 2 + 19 + 8;
  click(squares, column3, row1, column3 + 3, row1 - 3);
  EXPECT_EQ(choices_.currentColor, 10);
  click(squares, column3, row1, column3 + 19, row1);  // released on the next square
  EXPECT_EQ(choices_.currentColor, 10);
  click(squares, 1, 1, 1, 1);  // between squares
  EXPECT_EQ(choices_.currentColor, 10);
}

TEST_F(WhiteboardWindows, TheTextQuestionIsAskedFromTheEventLoopAndPlacesTheAnswer) {
  choices_.currentTool = textTool;
  whiteboard_.board().press({40, 50});
  whiteboard_.board().release({40, 50}, 0);
  answer = std::string(300, 'w');
  window_->periodic();
  EXPECT_TRUE(questions.empty()) << "not inside the driver's tick";
  settle();
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], "Please enter text here:|text");
  ASSERT_EQ(whiteboard_.board().objects().size(), 1);
  const shape& text = whiteboard_.board().objects().at(0);
  EXPECT_EQ(std::string(text.getText()).size(), 255u);
  EXPECT_EQ(text.getFrom(), (shapePoint{40, 50}));
  EXPECT_GT(text.getTo().x, 40);
  EXPECT_GT(text.getTo().y, 50);
  EXPECT_EQ(link_.shapes, 1);

  // A cancelled question sends nothing.
  whiteboard_.board().press({10, 10});
  whiteboard_.board().release({10, 10}, 0);
  answer.reset();
  window_->periodic();
  settle();
  EXPECT_EQ(questions.size(), 2u);
  EXPECT_EQ(link_.shapes, 1);
}

}  // namespace
}  // namespace pendrel
