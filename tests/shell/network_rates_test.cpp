#include <gtest/gtest.h>

#include "shell/network_rates.h"
#include "shell/number_text.h"

namespace pendrel {
namespace {

TEST(SecondRate, SixThousandBytesInSixtyTicksShowsFiveK) {
  directionRates rates;
  rates.initialize(1000);
  rates.update(1060, 6000);
  EXPECT_EQ(rates.pastSecond(), 6000);
  EXPECT_EQ(longToString(rates.pastSecond()) + " / Sec", "5 K / Sec");
}

TEST(SecondRate, DecaysWithTimeAndRestartsAfterAGap) {
  const struct {
    const char* name;
    uint32_t dt;
    uint32_t bytes;
    int32_t expected;
  } cases[] = {
      {"same tick keeps the rate", 0, 500, 6000},
      {"half a second decays half and scales the new bytes", 30, 100, 3000 + 200},
      {"sixty ticks decay all", 60, 0, 0},
      {"a long gap starts from zero", 600, 6000, 600},
      {"fractions are dropped", 7, 1, 5308},  // 6000 - 700 = 5300, + 60/7 = 8.57
  };
  for (const auto& c : cases) {
    horizonRate rate{1000, 0, 0, 0, 1000};
    updateSecondRate(rate, 1060, 6000);
    ASSERT_EQ(rate.pastValue, 6000);
    updateSecondRate(rate, 1060 + c.dt, 6000 + c.bytes);
    EXPECT_EQ(rate.pastValue, c.expected) << c.name;
  }
}

TEST(LongRates, SteadyTrafficApproachesTheRateAndAGapResetsIt) {
  directionRates rates;
  uint32_t now = 5000, counter = 0;
  rates.initialize(now);
  for (int second = 0; second < 300; ++second) {  // five minutes at 36000 bytes per second
    now += 60;
    counter += 36000;
    rates.update(now, counter);
  }
  EXPECT_EQ(rates.pastSecond(), 36000);
  EXPECT_GT(rates.pastMinute(), 32400);
  EXPECT_LE(rates.pastMinute(), 36000);
  // Five minutes of an hour's time constant: roughly a twelfth of the rate.
  EXPECT_GT(rates.pastHour(), 2000);
  EXPECT_LT(rates.pastHour(), 3600);
  EXPECT_GE(rates.minute().largestPastValue, rates.pastMinute());

  // Hidden for more than a minute: the next computation starts again from the new bytes.
  now += 3700;
  counter += 60000;
  rates.update(now, counter);
  EXPECT_EQ(rates.pastMinute(), int32_t((60.0f / 3700.0f) / 60.0 * 60000.0));
  EXPECT_EQ(rates.minute().largestPastValue, rates.pastMinute());  // the old peak was too old
}

TEST(LongRates, ANewStreamsSmallerCounterCountsFromZero) {
  directionRates rates;
  rates.initialize(0);
  rates.update(60, 50000);
  rates.update(120, 300);  // a new connection began counting again
  EXPECT_GE(rates.pastSecond(), 0);
  EXPECT_EQ(rates.pastSecond(), 300);
}

TEST(StatsPacer, FirstCallThenOncePerSecondWhileVisible) {
  statsPacer pacer;
  EXPECT_TRUE(pacer.due(100, false));
  EXPECT_FALSE(pacer.due(200, false));
  EXPECT_FALSE(pacer.due(159, true));
  EXPECT_TRUE(pacer.due(200, true));
  EXPECT_FALSE(pacer.due(259, true));
  EXPECT_TRUE(pacer.due(260, true));
  // Opening the window refreshes it at once; the next paced refresh is a second after that.
  pacer.refreshedAt(290);
  EXPECT_FALSE(pacer.due(320, true));
  EXPECT_FALSE(pacer.due(349, true));
  EXPECT_TRUE(pacer.due(350, true));
}

}  // namespace
}  // namespace pendrel
