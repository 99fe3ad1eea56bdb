// Modem-line and line-error events from the driver's counters, and when the reader looks at
// them.
#include <gtest/gtest.h>

#include <chrono>

#include "serial/comm_events.h"
#include "serial/counter_look.h"
#include "serial/line_counts.h"

namespace serial {
namespace {

using namespace std::chrono_literals;

// `counter` points to the one LineCounts field the case moves; `event` and `error` are the bits
// EventsBetween and ErrorsBetween must give for that move.
struct CounterCase {
  uint32_t LineCounts::*counter;
  uint32_t event;
  uint32_t error;
};

class CounterMeaning : public testing::TestWithParam<CounterCase> {};

TEST_P(CounterMeaning, AMovedCounterRaisesItsEventAndError) {
  LineCounts before;
  // Starting at the largest value makes the +1 below wrap to 0, so a smaller new count must still
  // count as a change.
  before.*GetParam().counter = 0xFFFFFFFF;
  LineCounts after = before;
  after.*GetParam().counter += 1;  // wraps, and still counts as moved
  EXPECT_EQ(EventsBetween(before, after), GetParam().event);
  EXPECT_EQ(ErrorsBetween(before, after), GetParam().error);
  // Equal counts give no events and no errors.
  EXPECT_EQ(EventsBetween(after, after), 0u);
  EXPECT_EQ(ErrorsBetween(after, after), 0u);
}

// Modem-line counters raise only their event. A break raises EV_BREAK with CE_BREAK, and the four
// receive-error counters share EV_ERR while each sets its own CE_ bit.
INSTANTIATE_TEST_SUITE_P(Counters, CounterMeaning,
                         testing::Values(CounterCase{&LineCounts::cts, EV_CTS, 0},
                                         CounterCase{&LineCounts::dsr, EV_DSR, 0},
                                         CounterCase{&LineCounts::carrier, EV_RLSD, 0},
                                         CounterCase{&LineCounts::ring, EV_RING, 0},
                                         CounterCase{&LineCounts::breaks, EV_BREAK, CE_BREAK},
                                         CounterCase{&LineCounts::frame, EV_ERR, CE_FRAME},
                                         CounterCase{&LineCounts::overrun, EV_ERR, CE_OVERRUN},
                                         CounterCase{&LineCounts::parity, EV_ERR, CE_RXPARITY},
                                         CounterCase{&LineCounts::bufferOverrun, EV_ERR,
                                                     CE_RXOVER}));

using Clock = CounterLook::Clock;
const Clock::time_point t0 = Clock::time_point() + 1h;

// Due is never true without arrivals, and a WaitMs of -1 lets the reader wait with no limit.
TEST(CounterLookTest, AnIdleLineIsNeverLookedAtAndNeverWakesTheReader) {
  CounterLook look;
  EXPECT_FALSE(look.Due(false, t0));
  EXPECT_EQ(look.WaitMs(t0), -1);
}

// The interval shown here is 50 ms: a look at t0 makes the next arrival due at t0 + 50 ms, not at
// 49 ms.
TEST(CounterLookTest, ArrivalsAreLookedAtNoMoreOftenThanTheInterval) {
  CounterLook look;
  EXPECT_TRUE(look.Due(true, t0));  // the first arrival
  EXPECT_EQ(look.WaitMs(t0), -1);
  EXPECT_FALSE(look.Due(true, t0 + 10ms));
  EXPECT_FALSE(look.Due(true, t0 + 49ms));
  EXPECT_TRUE(look.Due(true, t0 + 50ms));
}

// At t0 + 20 ms the look is 30 ms away (50 - 20). At 20.1 ms, 29.9 ms remain and WaitMs still
// gives 30. At 40 ms the look is not yet due; at 60 ms the wait is 0, and Due is true with no new
// bytes.
TEST(CounterLookTest, ALookPutOffIsTakenWhenItsTimeComesWithoutMoreBytes) {
  CounterLook look;
  ASSERT_TRUE(look.Due(true, t0));
  ASSERT_FALSE(look.Due(true, t0 + 20ms));  // put off: the next wait must end in time
  EXPECT_EQ(look.WaitMs(t0 + 20ms), 30);
  EXPECT_EQ(look.WaitMs(t0 + 20ms + 100us), 30);  // rounded up, never early
  EXPECT_FALSE(look.Due(false, t0 + 40ms));
  EXPECT_EQ(look.WaitMs(t0 + 60ms), 0);
  EXPECT_TRUE(look.Due(false, t0 + 60ms));
  // Taken: the line is idle again and the reader sleeps without a limit.
  EXPECT_EQ(look.WaitMs(t0 + 61ms), -1);
  EXPECT_FALSE(look.Due(false, t0 + 500ms));
}

}  // namespace
}  // namespace serial
