/*
 * Checks a clock that moves in 50 ms steps, the repeating timer that runs on it, and the tick
 * clocks and scripted dialog answers used with them. In the timer tests a tick clock is moved by
 * hand, the toolkit clock turns its ticks into milliseconds, and the timer compares that time with
 * its deadline when asked. Firing happens inside poll(), so a test first moves the clock and then
 * polls. The three objects are built on one another and must be declared in that order.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/ticks.h"
#include "shell/toolkit/clock.h"
#include "shell/toolkit/responder.h"

namespace pendrel {
namespace {

TEST(ToolkitClock, StepsInFiftyMilliseconds) {
  struct sample {
    uint32_t ticks;
    int64_t milliseconds;
  };
  // 1 tick = 16.7 ms, 3 ticks = 50 ms, 59 ticks = 983 ms.
  const sample samples[] = {{0, 0}, {1, 0}, {2, 0}, {3, 50}, {5, 50}, {6, 100}, {59, 950}, {60, 1000}, {61, 1000}};
  // Three ticks make one step, so the result is ticks / 3 rounded down, times 50: 5 ticks give 50
  // and 59 give 19 * 50 = 950.
  manualTickClock ticks(0);
  toolkitClock clock(ticks);
  for (const sample& s : samples) {
    ticks.set(s.ticks);
    EXPECT_EQ(clock.currenttime(), s.milliseconds) << "ticks " << s.ticks;
  }
}

// Polls the timer on every tick for one second and counts the firings.
int firingsInOneSecond(int32_t interval) {
  // 6000 is a multiple of three, so the run starts on a step boundary and its 60 ticks cross
  // exactly 20 steps.
  manualTickClock ticks(6000);
  toolkitClock clock(ticks);
  repeatingTimer timer(clock);
  int fired = 0;
  timer.settimerfn([&](void*) { ++fired; }, nullptr);
  timer.settimer(interval);
  for (int tick = 0; tick < 60; ++tick) {
    ticks.advance(1);
    timer.poll();
    timer.poll();  // a second pass within the same clock step never fires again
  }
  return fired;
}

TEST(RepeatingTimer, FiresOncePerClockStepAtMost) {
  struct row {
    int32_t interval;
    int fired;
  };
  // Intervals under 50 ms cannot beat the step, so 10 and 40 fire as often as 50. 250 ms is 15
  // ticks, giving 60 / 15 = 4, and 0 disarms the timer.
  const row rows[] = {{10, 20}, {40, 20}, {50, 20}, {100, 10}, {250, 4}, {1000, 1}, {0, 0}};
  for (const row& r : rows) EXPECT_EQ(firingsInOneSecond(r.interval), r.fired) << "interval " << r.interval;
}

TEST(RepeatingTimer, PassesItsDataAndCanBeRearmedFromItsHandler) {
  manualTickClock ticks(600);
  toolkitClock clock(ticks);
  repeatingTimer timer(clock);
  int marker = 0;
  void* seen = nullptr;
  timer.settimerfn(
      [&](void* data) {
        seen = data;
        timer.settimer(1000);  // the handler slows its own timer down
      },
      &marker);
  timer.settimer(10);
  ticks.advance(3);
  EXPECT_TRUE(timer.poll());
  EXPECT_EQ(seen, &marker);
  // The interval set by the handler counts from the firing at 10050 ms: 30 ticks later the clock
  // shows 10550, and the next 30 bring it to 11050.
  ticks.advance(30);
  EXPECT_FALSE(timer.poll());
  ticks.advance(30);
  EXPECT_TRUE(timer.poll());
}

TEST(RepeatingTimer, WithoutHandlerNothingFires) {
  manualTickClock ticks(600);
  toolkitClock clock(ticks);
  repeatingTimer timer(clock);
  timer.settimer(10);
  ticks.advance(10);
  EXPECT_FALSE(timer.poll());
}

TEST(ScriptedResponder, AnswersInOrderThenDefaultsAndKeepsTexts) {
  scriptedResponder responder;
  responder.answerYes();
  responder.answerText("Alice");
  responder.answerButton(3);
  EXPECT_TRUE(responder.askyesno("first?"));
  EXPECT_EQ(responder.askstring("name?", "Unamed"), std::optional<std::string>("Alice"));
  EXPECT_EQ(responder.askbuttonstrings("which?", "a", "b", "c"), 3);
  responder.askok("note");
  // With the script used up, a yes/no question is declined and a text question counts as
  // cancelled; the suggested text is not returned.
  EXPECT_FALSE(responder.askyesno("again?"));
  EXPECT_EQ(responder.askstring("name?", "x"), std::nullopt);
  EXPECT_EQ(responder.shown, (std::vector<std::string>{"first?", "name?", "which?", "note", "again?", "name?"}));
}


// A clock that knows the moment of every tick, as the monotonic one does.
class secondsClock final : public tickClock {
 public:
  explicit secondsClock(double now) : now_(now) {}
  uint32_t tickCount() const override { return static_cast<uint32_t>(now_ * 60); }
  double secondsUntil(uint32_t tick) const override { return std::max(0.0, tick / 60.0 - now_); }
  void set(double now) { now_ = now; }

 private:
  double now_;
};

TEST(RepeatingTimer, SaysWhenItIsDueSoTheLoopCanSleepUntilThen) {
  struct row {
    double armedAt;
    int32_t interval;
    double due;  // seconds after armedAt
  };
  // Armed at 100.01 s the clock shows 100.000; +10 ms is reached at the step 100.050.
  const row rows[] = {{100.01, 10, 0.04}, {100.049, 10, 0.001}, {100.05, 10, 0.05}, {100.0, 250, 0.25},
                      {100.02, 1000, 0.98}};
  for (const row& r : rows) {
    secondsClock ticks(r.armedAt);
    toolkitClock clock(ticks);
    repeatingTimer timer(clock);
    int fired = 0;
    timer.settimerfn([&](void*) { ++fired; }, nullptr);
    timer.settimer(r.interval);
    const double due = timer.secondsUntilDue();
    EXPECT_NEAR(due, r.due, 1e-6) << "armed at " << r.armedAt << " for " << r.interval;
    // The two probes lie half a millisecond either side of the reported moment. That is less than
    // the shortest wait in the table, 1 ms, so the first probe still comes after arming.
    ticks.set(r.armedAt + due - 0.0005);
    EXPECT_FALSE(timer.poll()) << "armed at " << r.armedAt;
    ticks.set(r.armedAt + due + 0.0005);
    EXPECT_TRUE(timer.poll()) << "armed at " << r.armedAt;
    EXPECT_EQ(fired, 1);
  }
}

TEST(RepeatingTimer, DisarmedOrWithoutHandlerIsNeverDue) {
  secondsClock ticks(50);
  toolkitClock clock(ticks);
  repeatingTimer timer(clock);
  timer.settimer(10);
  // A negative result means there is nothing to wait for, which keeps it apart from 0, due now.
  EXPECT_LT(timer.secondsUntilDue(), 0);  // no handler
  timer.settimerfn([](void*) {}, nullptr);
  timer.settimer(0);
  EXPECT_LT(timer.secondsUntilDue(), 0);
}

TEST(MonotonicTickClock, TheNextTickIsAtMostOneSixtiethAway) {
  monotonicTickClock ticks;
  const uint32_t now = ticks.tickCount();
  EXPECT_EQ(ticks.secondsUntil(now), 0);
  EXPECT_EQ(ticks.secondsUntil(now - 5), 0);
  const double next = ticks.secondsUntil(now + 1);
  EXPECT_GT(next, 0);
  EXPECT_LE(next, 1 / 60.0 + 1e-9);
  // Sixty ticks further is one second further, less whatever time passed
  // between the two readings (never more than the clock's own progress).
  const double sixtyMore = ticks.secondsUntil(now + 61) - next;
  EXPECT_LE(sixtyMore, 1.0 + 1e-9);
  EXPECT_GT(sixtyMore, 1.0 - 1 / 60.0);
}

TEST(ManualTickClock, PollsBrieflyUntilMovedThere) {
  manualTickClock ticks(100);
  EXPECT_GT(ticks.secondsUntil(101), 0);
  EXPECT_EQ(ticks.secondsUntil(100), 0);
}

}  // namespace
}  // namespace pendrel
