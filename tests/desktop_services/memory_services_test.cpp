/*
 * Checks the in-memory front window and clipboard, which need no display server. Activation is
 * tried at once and delayed, and clipboard text is read after our own copy and after another
 * application's.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/clipboard.h"
#include "platform/memory_front_window.h"

namespace pendrel {
namespace {

TEST(MemoryFrontWindow, ActivationByProcessOrWindowAndDelayed) {
  memoryFrontWindow desktop;
  frontProcess front;
  EXPECT_FALSE(desktop.currentFront(front));
  desktop.addWindow(100, 1);
  desktop.addWindow(200, 2);
  desktop.addWindow(200, 3);
  // Windows added later do not take the front from the first one.
  EXPECT_TRUE(desktop.isProcessInFront(100));
  // Window 0 names the process alone, so either window of 200 will do.
  ASSERT_TRUE(desktop.bringToFront({200, 0}));
  ASSERT_TRUE(desktop.currentFront(front));
  EXPECT_EQ(front.pid, 200);
  EXPECT_FALSE(desktop.bringToFront({300, 0}));

  desktop.setDelayedActivation(true);
  // Success here means the request was accepted; the front changes only in activatePending.
  ASSERT_TRUE(desktop.bringToFront({100, 1}));
  EXPECT_TRUE(desktop.isProcessInFront(200));  // the manager has not got to it yet
  desktop.activatePending();
  EXPECT_TRUE(desktop.isProcessInFront(100));
}

TEST(MemoryClipboard, ReadsWhatWasCopiedLast) {
  memoryClipboard clipboard;
  std::string text = "stale";
  EXPECT_EQ(clipboard.takeText(text), clipboardReply::failed);  // nothing asked for
  ASSERT_TRUE(clipboard.setText("ours", 4));
  ASSERT_TRUE(clipboard.readText(text, 0));
  EXPECT_EQ(text, "ours");
  clipboard.copyFromOtherApplication("theirs");
  ASSERT_TRUE(clipboard.readText(text, 0));
  EXPECT_EQ(text, "theirs");
}

}  // namespace
}  // namespace pendrel
