/*
 * Drives deferredProc by hand against a real engine session, with hooks that log their calls in
 * order. The rig's answers about viewer and relayed share decide whether a call leaves early,
 * serves the relayed share, or sends the screen directly. What was sent is seen after deliver(),
 * which lets the viewer handle it.
 */
#include "screen/deferred_task.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/screen_engine/engine_fixture.h"

namespace pendrel::enginetest {
namespace {

// The hooks capture this and the session by reference, so the rig must stay where it was built and
// the session must outlive it.
struct deferredRig {
  explicit deferredRig(engineSession& session)
      : context{session.flags, state, session.pair.clock, {}, &session.engine} {
    context.hooks.viewerReady = [this] { return ready; };
    context.hooks.viewerNegotiating = [this] { return negotiating; };
    context.hooks.relayedShareExists = [this] { return relayed; };
    context.hooks.relayedShareActive = [this] { return relayed; };
    context.hooks.serveRelayedShare = [this, &session] { log.push_back("relay " + inside(session)); };
    context.hooks.maintainSoundInput = [this, &session] { log.push_back("sound " + inside(session)); };
    context.hooks.maintainMainServer = [this, &session] {
      log.push_back("server " + inside(session));
      session.pair.host.poll();
    };
  }
  // The flag's value at the moment of the hook call goes into the log, so "server 1" proves the
  // hook ran while the flag was set.
  static std::string inside(engineSession& session) { return std::to_string(session.flags.insideInterrupt); }

  deferredTaskState state;
  deferredTaskContext context;
  // The hooks read these three at call time, so a test can change them between calls.
  bool ready = true;
  bool negotiating = false;
  bool relayed = false;
  std::vector<std::string> log;
};

TEST(DeferredTask, StaysOutWhileFrozenOrWithNothingToServe) {
  engineSession session(400, 300, 4);
  ASSERT_TRUE(session.start());
  deferredRig rig(session);
  rig.state.interruptOutstanding = 1;
  session.flags.freezeForMaintain = 1;
  deferredProc(rig.context);
  EXPECT_TRUE(rig.log.empty());
  // An early exit still clears the outstanding mark and counts the call.
  EXPECT_EQ(rig.state.interruptOutstanding, 0);
  EXPECT_EQ(rig.state.calls, 1u);

  session.flags.freezeForMaintain = 0;
  rig.ready = false;
  rig.state.interruptOutstanding = 1;
  deferredProc(rig.context);
  EXPECT_TRUE(rig.log.empty());
  EXPECT_EQ(rig.state.interruptOutstanding, 0);
  EXPECT_EQ(session.flags.insideInterrupt, 0);

  // A relayed share alone is reason enough to run; the direct engine is not asked to send.
  rig.relayed = true;
  // Ten ticks are more than the three that sound maintenance waits for, so "sound 1" is due in
  // this call.
  session.pair.clock.advance(10);
  deferredProc(rig.context);
  EXPECT_EQ(rig.log, (std::vector<std::string>{"relay 1", "sound 1", "server 1"}));
  // The display was not read at all.
  EXPECT_EQ(session.screen.refreshCount(), 0u);
}

TEST(DeferredTask, ReadsANegotiatingViewerWithoutSendingTheScreen) {
  engineSession session(400, 300, 4);
  drawPattern(session.screen, 400, 300, 4);
  ASSERT_TRUE(session.start());
  deferredRig rig(session);
  rig.ready = false;
  rig.negotiating = true;
  for (int i = 0; i < 6; ++i) deferredProc(rig.context);
  // The main server still runs, which is how a viewer in the middle of negotiating gets read.
  EXPECT_EQ(rig.log.back(), "server 1");
  session.deliver();
  EXPECT_EQ(session.tilesReceived, 0u);
  EXPECT_EQ(session.flags.insideInterrupt, 0);
}

TEST(DeferredTask, SendsTheScreenMarkedAsInsideAndLeavesThePointerToTheDriver) {
  engineSession session(400, 300, 4);
  drawPattern(session.screen, 400, 300, 4);
  ASSERT_TRUE(session.start());
  session.engine.setSendPointer(1);
  session.sink.movePointerLocally(5, 5);
  deferredRig rig(session);
  // No acknowledgement can come back during these calls, since the viewer handles its messages in
  // deliver().
  for (int i = 0; i < 6; ++i) {
    deferredProc(rig.context);
    EXPECT_EQ(session.flags.insideInterrupt, 0);
  }
  session.deliver();
  EXPECT_EQ(session.tilesReceived, 6u);
  EXPECT_TRUE(session.pointerReports.empty());
  // Sound maintenance runs when the clock moved on by more than three ticks, not every call.
  int sound = 0;
  for (const std::string& line : rig.log) sound += line == "sound 1";
  EXPECT_EQ(sound, 1);
  // Four is the smallest step above three ticks, so sound is due once more, ahead of the server.
  session.pair.clock.advance(4);
  deferredProc(rig.context);
  EXPECT_EQ(rig.log.back(), "server 1");
  EXPECT_EQ(rig.log[rig.log.size() - 2], "sound 1");
  // The driver's own sending call reports the pointer move that the deferred calls left alone.
  session.tick();
  EXPECT_EQ(session.pointerReports.size(), 1u);
}

}  // namespace
}  // namespace pendrel::enginetest
