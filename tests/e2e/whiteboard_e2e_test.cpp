// The Varer-Orud whiteboard under X: the real pendrel and a library viewer. The host's user
// draws on the host's board with the mouse, the viewer's board receives the shape, the
// viewer's erase takes it off the host's board (read back from the screen), and chat lines
// travel both ways, the host's typed into its entry box.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <memory>
#include <string>
#include <vector>

#include "channels/whiteboard_board.h"
#include "tests/e2e/running_host.h"
#include "tests/e2e/viewer_run.h"
#include "tests/e2e/x_probe.h"
#include "tests/support/child_process.h"
#include "tests/support/xvfb_server.h"

namespace pendrel::e2e {
namespace {

constexpr long red = 0xff0000;

class WhiteboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hostOptions options;
    options.width = 1024;
    options.height = 700;
    ASSERT_TRUE(host_.start(PENDREL_HOST_PROGRAM, options)) << host_.hostOutput();
    display_ = XOpenDisplay(host_.xServer().display().c_str());
    ASSERT_NE(display_, nullptr);
    viewerWishes wishes;
    wishes.maxOutstanding = 8;
    ASSERT_TRUE(viewer_.connect(host_.port(), host_.options().user, host_.options().password, wishes));
    ASSERT_TRUE(viewer_.waitReady()) << viewer_.session().endReason() << "\n" << host_.hostOutput();
  }
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
    host_.stop();
  }

  bool xdotool(const std::vector<std::string>& args) {
    testsupport::childProcess tool;
    if (!tool.start("xdotool", args, host_.environment(), host_.folder() + "/xdotool.log")) return false;
    // The viewer keeps being served while the tool runs.
    for (int waited = 0; waited < 15000 && tool.running(); waited += 5) viewer_.pollFor(5);
    return tool.waitForExit(1000) == 0;
  }
  // Waits until a window of that name is shown, polling the viewer meanwhile.
  Window waitForWindow(const std::string& name) {
    Window found = 0;
    viewer_.pollUntil(
        [&] {
          found = findWindowNamed(display_, name);
          XWindowAttributes attributes{};
          return found && XGetWindowAttributes(display_, found, &attributes) && attributes.map_state == IsViewable;
        },
        10000);
    return found;
  }
  std::string at(Window window, int x, int y) {
    int left = 0, top = 0;
    windowOrigin(display_, window, left, top);
    return std::to_string(left + x) + " " + std::to_string(top + y);
  }
  bool mouseTo(Window window, int x, int y) {
    int left = 0, top = 0;
    windowOrigin(display_, window, left, top);
    return xdotool({"mousemove", "--sync", std::to_string(left + x), std::to_string(top + y)});
  }
  std::vector<std::string> viewerLines() {
    for (std::string& line : viewer_.session().whiteboard().takeTexts()) lines_.push_back(line);
    return lines_;
  }

  runningHost host_;
  viewerRun viewer_;
  Display* display_ = nullptr;
  std::vector<std::string> lines_;
};

TEST_F(WhiteboardTest, ShapeDrawnOnTheHostReachesTheViewerAndTheViewersEraseRemovesIt) {
  // A line from the viewer brings the host's Varer-Orud window forward with its Tools and
  // Colors windows; the echo tells the viewer the host took it.
  ASSERT_TRUE(viewer_.session().whiteboard().sendTextHit("hello @C1 100% from the viewer"));
  const Window board = waitForWindow("Varer-Orud");
  ASSERT_NE(board, 0u) << host_.hostOutput();
  const Window tools = waitForWindow("Tools");
  ASSERT_NE(tools, 0u);
  ASSERT_TRUE(viewer_.pollUntil([&] { return viewerLines().size() == 1; }, 10000));
  EXPECT_EQ(lines_[0], "hello @C1 100% from the viewer");

  // The filled rectangle (tool 5, second column of the third row), then a drag on the board
  // in the first colour, red, to the right of where the Tools window floats.
  ASSERT_TRUE(mouseTo(tools, 2 + 40 + 19, 2 + 80 + 19));
  ASSERT_TRUE(xdotool({"click", "1"}));
  ASSERT_TRUE(mouseTo(board, 250, 100));
  ASSERT_TRUE(xdotool({"mousedown", "1"}));
  for (int step = 1; step <= 5; ++step) ASSERT_TRUE(mouseTo(board, 250 + 20 * step, 100 + 10 * step));
  ASSERT_TRUE(xdotool({"mouseup", "1"}));

  const whiteboardBoard& viewerBoard = viewer_.session().whiteboard().board();
  ASSERT_TRUE(viewer_.pollUntil([&] { return viewerBoard.objects().size() == 1; }, 10000)) << host_.hostOutput();
  const shape& arrived = viewerBoard.objects().at(0);
  EXPECT_EQ(arrived.getClient(), 1);
  EXPECT_EQ(arrived.getTool(), filledRectangleTool);
  EXPECT_EQ(arrived.getColor(), 0);
  EXPECT_EQ(arrived.getFrom(), (shapePoint{250, 100}));
  EXPECT_EQ(arrived.getTo(), (shapePoint{350, 150}));
  ASSERT_TRUE(viewer_.pollUntil([&] { return windowPixel(display_, board, 300, 125) == red; }, 5000))
      << "the host's board shows the rectangle: " << std::hex << windowPixel(display_, board, 300, 125);

  // The viewer's user erases it on the viewer's board.
  viewer_.session().boardChoices().currentTool = eraseTool;
  viewer_.session().whiteboard().board().press({300, 125});
  viewer_.session().whiteboard().board().release({300, 125}, 0);
  EXPECT_EQ(viewerBoard.objects().size(), 0);
  ASSERT_TRUE(viewer_.pollUntil(
      [&] {
        return windowPixel(display_, board, 300, 125) == 0 && windowPixel(display_, board, 251, 101) == 0 &&
               windowPixel(display_, board, 348, 148) == 0;
      },
      5000))
      << "the host's board is black again: " << std::hex << windowPixel(display_, board, 300, 125);
}

TEST_F(WhiteboardTest, ShapeMovedOnTheHostMovesOnTheViewer) {
  ASSERT_TRUE(xdotool({"search", "--sync", "--name", "^Share Desktop$", "windowactivate", "--sync"}));
  ASSERT_TRUE(xdotool({"key", "ctrl+b"}));
  const Window board = waitForWindow("Varer-Orud");
  const Window tools = waitForWindow("Tools");
  ASSERT_TRUE(board && tools) << host_.hostOutput();
  // An oval (tool 8: first column, fifth row), then the move tool (the first).
  ASSERT_TRUE(mouseTo(tools, 2 + 19, 2 + 160 + 19));
  ASSERT_TRUE(xdotool({"click", "1"}));
  ASSERT_TRUE(mouseTo(board, 250, 100));
  ASSERT_TRUE(xdotool({"mousedown", "1"}));
  ASSERT_TRUE(mouseTo(board, 300, 140));
  ASSERT_TRUE(xdotool({"mouseup", "1"}));
  const whiteboardBoard& viewerBoard = viewer_.session().whiteboard().board();
  ASSERT_TRUE(viewer_.pollUntil([&] { return viewerBoard.objects().size() == 1; }, 10000));
  ASSERT_TRUE(mouseTo(tools, 2 + 19, 2 + 19));
  ASSERT_TRUE(xdotool({"click", "1"}));

  // Hovering highlights the oval; a drag moves it by the pointer's travel.
  ASSERT_TRUE(mouseTo(board, 275, 120));
  ASSERT_TRUE(mouseTo(board, 276, 121));
  ASSERT_TRUE(xdotool({"mousedown", "1"}));
  for (int step = 1; step <= 4; ++step) ASSERT_TRUE(mouseTo(board, 276 + 25 * step, 121 + 10 * step));
  ASSERT_TRUE(xdotool({"mouseup", "1"}));
  ASSERT_TRUE(viewer_.pollUntil([&] { return viewerBoard.objects().at(0).getFrom() == shapePoint{350, 140}; }, 10000))
      << "the oval on the viewer's board is at " << viewerBoard.objects().at(0).getFrom().x << ","
      << viewerBoard.objects().at(0).getFrom().y;
  EXPECT_EQ(viewerBoard.objects().at(0).getTo(), (shapePoint{400, 180}));
  EXPECT_EQ(viewerBoard.objects().size(), 1) << "a move is no new shape";
}

TEST_F(WhiteboardTest, ChatTypedOnTheHostReachesTheViewer) {
  ASSERT_TRUE(xdotool({"search", "--sync", "--name", "^Share Desktop$", "windowactivate", "--sync"}));
  ASSERT_TRUE(xdotool({"key", "ctrl+b"}));
  const Window board = waitForWindow("Varer-Orud");
  ASSERT_NE(board, 0u) << host_.hostOutput();
  ASSERT_TRUE(mouseTo(board, 200, 425));
  ASSERT_TRUE(xdotool({"click", "1"}));
  ASSERT_TRUE(xdotool({"type", "--delay", "20", "typed on the host %s @b"}));
  ASSERT_TRUE(xdotool({"key", "Return"}));
  ASSERT_TRUE(viewer_.pollUntil([&] { return viewerLines().size() == 1; }, 10000)) << host_.hostOutput();
  EXPECT_EQ(lines_[0], "typed on the host %s @b");

  // The entry was emptied; a line sent with "Send" goes too.
  ASSERT_TRUE(xdotool({"type", "--delay", "20", "second"}));
  ASSERT_TRUE(mouseTo(board, 425 + 27, 410 + 15));
  ASSERT_TRUE(xdotool({"click", "1"}));
  ASSERT_TRUE(viewer_.pollUntil([&] { return viewerLines().size() == 2; }, 10000));
  EXPECT_EQ(lines_[1], "second");
}

// varrow's whiteboard, as its user drives it on a second X server: a line typed on the host
// brings varrow's Varer-Orud window forward, a stroke drawn there with varrow's pen shows on
// the host's board, and varrow's eraser dragged across it clears the host's board again.
class VarrowWhiteboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hostOptions options;
    options.width = 1024;
    options.height = 700;
    ASSERT_TRUE(host_.start(PENDREL_HOST_PROGRAM, options)) << host_.hostOutput();
    hostDisplay_ = XOpenDisplay(host_.xServer().display().c_str());
    testsupport::xvfbOptions viewerScreen;
    viewerScreen.width = 1024;
    viewerScreen.height = 700;
    ASSERT_TRUE(viewerServer_.start(viewerScreen));
    viewerDisplay_ = XOpenDisplay(viewerServer_.display().c_str());
    ASSERT_TRUE(hostDisplay_ && viewerDisplay_);
  }
  void TearDown() override {
    varrow_.stop();
    if (viewerDisplay_) XCloseDisplay(viewerDisplay_);
    if (hostDisplay_) XCloseDisplay(hostDisplay_);
    viewerServer_.stop();
    host_.stop();
  }
  bool xdotool(const std::vector<std::string>& environment, const std::vector<std::string>& args) {
    testsupport::childProcess tool;
    if (!tool.start("xdotool", args, environment, host_.folder() + "/xdotool.log")) return false;
    return tool.waitForExit(15000) == 0;
  }
  bool onHost(const std::vector<std::string>& args) { return xdotool(host_.environment(), args); }
  bool onViewer(const std::vector<std::string>& args) { return xdotool(viewerServer_.environment(), args); }
  static Window waitForWindow(Display* display, const std::string& name) {
    for (int waited = 0; waited < 10000; waited += 50) {
      const Window found = findWindowNamed(display, name);
      XWindowAttributes attributes{};
      if (found && XGetWindowAttributes(display, found, &attributes) && attributes.map_state == IsViewable)
        return found;
      pauseMs(50);
    }
    return 0;
  }
  // Moves the viewer's pointer to a point of a window on the viewer's display.
  bool viewerMouseTo(Window window, int x, int y) {
    int left = 0, top = 0;
    windowOrigin(viewerDisplay_, window, left, top);
    return onViewer({"mousemove", "--sync", std::to_string(left + x), std::to_string(top + y)});
  }
  bool hostBoardShows(Window board, const std::vector<std::pair<int, int>>& points, long colour) {
    for (int waited = 0; waited < 5000; waited += 50) {
      bool all = true;
      for (const auto& [x, y] : points) all = all && windowPixel(hostDisplay_, board, x, y) == colour;
      if (all) return true;
      pauseMs(50);
    }
    return false;
  }

  runningHost host_;
  testsupport::xvfbServer viewerServer_;
  testsupport::childProcess varrow_;
  Display* hostDisplay_ = nullptr;
  Display* viewerDisplay_ = nullptr;
};

TEST_F(VarrowWhiteboardTest, DrawAndEraseFromVarrowsWhiteboard) {
  const std::string address = "127.0.0.1:" + std::to_string(host_.port());
  ASSERT_TRUE(varrow_.start(PENDREL_VARROW_PROGRAM, {address, "--user", host_.options().user},
                            viewerServer_.environment(), host_.folder() + "/varrow.log"));
  ASSERT_TRUE(onViewer({"search", "--sync", "--name", "^Connect to a Pendrel host$", "windowfocus", "--sync"}));
  ASSERT_TRUE(onViewer({"type", "--delay", "20", host_.options().password}));
  ASSERT_TRUE(onViewer({"key", "Return"}));
  ASSERT_NE(waitForWindow(viewerDisplay_, address + " - varrow"), 0u);

  // The host's user opens the board and says hello; varrow shows its board for the line.
  ASSERT_TRUE(onHost({"search", "--sync", "--name", "^Share Desktop$", "windowactivate", "--sync"}));
  ASSERT_TRUE(onHost({"key", "ctrl+b"}));
  const Window hostBoard = waitForWindow(hostDisplay_, "Varer-Orud");
  ASSERT_NE(hostBoard, 0u) << host_.hostOutput();
  int left = 0, top = 0;
  windowOrigin(hostDisplay_, hostBoard, left, top);
  ASSERT_TRUE(onHost({"mousemove", "--sync", std::to_string(left + 200), std::to_string(top + 425), "click", "1"}));
  ASSERT_TRUE(onHost({"type", "--delay", "20", "hello varrow"}));
  ASSERT_TRUE(onHost({"key", "Return"}));
  const Window board = waitForWindow(viewerDisplay_, "Varer-Orud");
  ASSERT_NE(board, 0u) << "varrow's whiteboard did not come forward";
  const Window tools = waitForWindow(viewerDisplay_, "Tools");
  ASSERT_NE(tools, 0u);

  // A stroke with the pen (the tool chosen at start) in red.
  ASSERT_TRUE(viewerMouseTo(board, 240, 100));
  ASSERT_TRUE(onViewer({"mousedown", "1"}));
  for (int x = 260; x <= 360; x += 20) ASSERT_TRUE(viewerMouseTo(board, x, 100));
  ASSERT_TRUE(onViewer({"mouseup", "1"}));
  const std::vector<std::pair<int, int>> stroke = {{250, 100}, {300, 100}, {350, 100}};
  EXPECT_TRUE(hostBoardShows(hostBoard, stroke, red))
      << "the stroke on the host's board: " << std::hex << windowPixel(hostDisplay_, hostBoard, 300, 100);

  // The eraser (the second tool) dragged along the stroke.
  ASSERT_TRUE(viewerMouseTo(tools, 2 + 40 + 19, 2 + 19));
  ASSERT_TRUE(onViewer({"click", "1"}));
  ASSERT_TRUE(viewerMouseTo(board, 230, 100));
  ASSERT_TRUE(onViewer({"mousedown", "1"}));
  for (int x = 240; x <= 370; x += 5) ASSERT_TRUE(viewerMouseTo(board, x, 100));
  ASSERT_TRUE(onViewer({"mouseup", "1"}));
  EXPECT_TRUE(hostBoardShows(hostBoard, stroke, 0))
      << "the host's board after the erase: " << std::hex << windowPixel(hostDisplay_, hostBoard, 300, 100);
}

}  // namespace
}  // namespace pendrel::e2e
