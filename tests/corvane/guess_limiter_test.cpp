/*
 * Feeds the limiter hand-picked tick values, so growth, cap and expiry of the wait are checked
 * without a clock.
 */
#include "tools/corvane-server/guess_limiter.h"

#include <gtest/gtest.h>

namespace pendrel {
namespace {

TEST(GuessLimiter, WaitsDoubleAfterTheFreeFailuresUpToTheCeilingAndAreForgotten) {
  guessLimiter limiter({3, 60, 480, 10000, 1000});
  const uint32_t start = 1000;
  struct row {
    int failures;
    uint32_t wait;
  } rows[] = {{1, 0}, {2, 0}, {3, 60}, {4, 120}, {5, 240}, {6, 480}, {7, 480}};
  // One failure is added per row, so the rows must stay in order without gaps: the wait starts at
  // the third failure, doubles from 60 to 480 and then holds.
  for (const row& r : rows) {
    limiter.failed("k", start);
    EXPECT_EQ(start + r.wait, limiter.verdictAllowedAt("k", start)) << r.failures;
  }
  EXPECT_EQ(start, limiter.verdictAllowedAt("other", start));
  // Quiet for longer than the forget period: a fresh start.
  EXPECT_EQ(start + 10001, limiter.verdictAllowedAt("k", start + 10001));
  EXPECT_EQ(0, limiter.failures("k"));
  limiter.failed("k", start + 20000);
  EXPECT_EQ(1, limiter.failures("k"));
  limiter.succeeded("k");
  EXPECT_EQ(0, limiter.failures("k"));
}

TEST(GuessLimiter, TableStaysBoundedUnderAFloodOfNames) {
  guessLimiter limiter({3, 60, 480, 10000, 100});
  // The ticks run from 1000 to 1999, inside the forget period of 10000, so age alone cannot keep
  // the table small.
  for (int i = 0; i < 1000; ++i) limiter.failed("name" + std::to_string(i), 1000 + static_cast<uint32_t>(i));
  EXPECT_LE(limiter.trackedKeys(), 101u);
}

}  // namespace
}  // namespace pendrel
