/*
 * Sends copy and paste requests from a connected viewer and follows them through the host:
 * recorded key strokes, clipboard text and requests for the front window. Time moves only by
 * clock.advance and the front window only by setFront or windowManagerTurn, so each waiting stage
 * can be held still and checked before the next is released.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/session/session_fixture.h"

namespace pendrel::testing {
namespace {

using lines = std::vector<std::string>;

// Key 55 goes down before the letter key and up after it, so the letter arrives while it is held;
// the number in brackets is the character, 99 for c.
const lines commandC = {"key 55 down (0)", "key 8 down (99)", "key 8 up (99)", "key 55 up (0)"};
const lines commandV = {"key 55 down (0)", "key 9 down (118)", "key 9 up (118)", "key 55 up (0)"};

struct clipboardFixture : sessionFixture {
  viewerSession* viewer = nullptr;
  std::vector<std::string> copied;

  bool open() {
    if (!start()) return false;
    viewer = &connectViewer("alice", "wonderland");
    viewer->setEvents({nullptr, nullptr, [this](const char* text) { copied.push_back(text); }, nullptr});
    if (!pumpUntil([&] { return host->state().viewingReady; })) return false;
    pumpTimes(5);
    // The session start can record input of its own; clearing it lets the tests compare texts()
    // with the exact key list.
    input.clear();
    return true;
  }
};

TEST(ShareClipboard, CopyWithTheHostInFrontWaitsTwoSeconds) {
  clipboardFixture fixture;
  fixture.front.setFront({hostPid, 1});
  ASSERT_TRUE(fixture.open());
  fixture.clipboard.copyFromOtherApplication("from the host");
  fixture.viewer->sendCopyRequest();
  fixture.pumpTimes(10);
  EXPECT_EQ(fixture.input.texts(), commandC);
  // At 60 ticks a second 120 ticks are exactly two seconds, which is not enough; one tick more,
  // 121 in all, releases the text.
  fixture.clock.advance(120);
  fixture.pumpTimes(10);
  EXPECT_TRUE(fixture.copied.empty());  // 2 seconds have not passed yet
  fixture.clock.advance(1);
  ASSERT_TRUE(fixture.pumpUntil([&] { return !fixture.copied.empty(); }));
  EXPECT_EQ(fixture.copied, std::vector<std::string>{"from the host"});
  EXPECT_TRUE(fixture.front.requests.empty());
}

TEST(ShareClipboard, CopyWithAnotherApplicationInFrontComesBackToIt) {
  clipboardFixture fixture;
  fixture.front.setFront(editorWindow);
  ASSERT_TRUE(fixture.open());
  fixture.clipboard.copyFromOtherApplication("selected in the editor");
  fixture.viewer->sendCopyRequest();
  fixture.pumpTimes(5);
  fixture.clock.advance(121);
  fixture.pumpTimes(10);
  // The host asked to come forward; until it is, nothing is sent.
  ASSERT_EQ(fixture.front.requests.size(), 1u);
  EXPECT_EQ(fixture.front.requests[0].pid, hostPid);
  EXPECT_TRUE(fixture.copied.empty());
  fixture.front.windowManagerTurn();
  ASSERT_TRUE(fixture.pumpUntil([&] { return !fixture.copied.empty(); }));
  EXPECT_EQ(fixture.copied, std::vector<std::string>{"selected in the editor"});
  // The second request hands the front back, and it must name the editor's window as well as its
  // process.
  ASSERT_EQ(fixture.front.requests.size(), 2u);
  EXPECT_EQ(fixture.front.requests[1].pid, editorWindow.pid);
  EXPECT_EQ(fixture.front.requests[1].window, editorWindow.window);
}

TEST(ShareClipboard, PasteWithTheHostInFront) {
  clipboardFixture fixture;
  fixture.front.setFront({hostPid, 1});
  ASSERT_TRUE(fixture.open());
  fixture.viewer->sendPaste("typed far away");
  ASSERT_TRUE(fixture.pumpUntil([&] { return !fixture.input.texts().empty(); }));
  // Extra rounds after the first recorded key, so that a repeated stroke would show up in the
  // comparison.
  fixture.pumpTimes(5);
  EXPECT_EQ(fixture.clipboard.content(), "typed far away");
  EXPECT_EQ(fixture.input.texts(), commandV);
}

TEST(ShareClipboard, PasteLandsInTheApplicationThatWasInFront) {
  clipboardFixture fixture;
  fixture.front.setFront(editorWindow);
  ASSERT_TRUE(fixture.open());
  fixture.viewer->sendPaste("for the editor");
  ASSERT_TRUE(fixture.pumpUntil([&] { return fixture.front.requests.size() == 1; }));
  EXPECT_EQ(fixture.front.requests[0].pid, hostPid);
  EXPECT_TRUE(fixture.input.texts().empty());
  fixture.front.windowManagerTurn();  // the host is in front: text on the clipboard, editor asked back
  ASSERT_TRUE(fixture.pumpUntil([&] { return fixture.front.requests.size() == 2; }));
  EXPECT_EQ(fixture.front.requests[1].pid, editorWindow.pid);
  // Rounds in which a key sent too early would be recorded, since the editor has been asked for
  // but is not in front.
  fixture.pumpTimes(5);
  EXPECT_TRUE(fixture.input.texts().empty());  // not while the host is still in front
  fixture.front.windowManagerTurn();
  ASSERT_TRUE(fixture.pumpUntil([&] { return !fixture.input.texts().empty(); }));
  EXPECT_EQ(fixture.clipboard.content(), "for the editor");
  EXPECT_EQ(fixture.input.texts(), commandV);
}

}  // namespace
}  // namespace pendrel::testing
