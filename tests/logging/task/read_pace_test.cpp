// How long a task without its time index lets bytes gather between reads.
#include "logging/task/read_pace.h"

#include <gtest/gtest.h>

#include "serial/control_block.h"

namespace {

using std::chrono::milliseconds;

struct PaceCase {
  uint32_t baudRate;
  uint8_t byteSize, parity;
  milliseconds limit;
};

class GatherLimitTest : public testing::TestWithParam<PaceCase> {};

TEST_P(GatherLimitTest, AQuarterOfTheBufferAtTheLinesRateAndNeverMoreThan45ms) {
  const PaceCase& c = GetParam();
  EXPECT_EQ(GatherLimit({c.baudRate, c.byteSize, serial::ONESTOPBIT, c.parity, 0}), c.limit);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, GatherLimitTest,
    testing::Values(PaceCase{9600, 8, serial::NOPARITY, milliseconds(45)},
                    // 4096 bytes of 10 bits fill in 355 ms: a quarter is more than 45 ms.
                    PaceCase{115200, 8, serial::NOPARITY, milliseconds(45)},
                    PaceCase{230400, 8, serial::NOPARITY, milliseconds(44)},
                    PaceCase{460800, 8, serial::NOPARITY, milliseconds(22)},
                    // With parity a byte takes 11 bits: 24.4 ms, where 8N1 takes 22.2 ms.
                    PaceCase{460800, 8, serial::EVENPARITY, milliseconds(24)},
                    PaceCase{921600, 7, serial::NOPARITY, milliseconds(10)},
                    PaceCase{3000000, 8, serial::NOPARITY, milliseconds(3)},
                    // So fast that a quarter is less than a millisecond: no pause at all.
                    PaceCase{12000000, 8, serial::NOPARITY, milliseconds(0)}));

struct SpeedCase {
  const char* name;
  uint32_t baudRate;
  uint32_t count;
  std::chrono::steady_clock::duration since;
  bool faster;
};

class FasterThanLineTest : public testing::TestWithParam<SpeedCase> {};

TEST_P(FasterThanLineTest, OnlyAReadOfHalfABlockBeyondTwiceTheLinesRate) {
  const SpeedCase& c = GetParam();
  EXPECT_EQ(FasterThanLine({c.baudRate, 8, serial::ONESTOPBIT, serial::NOPARITY, 0}, c.count,
                           4096, c.since),
            c.faster)
      << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Reads, FasterThanLineTest,
    testing::Values(
        // A full buffer a millisecond after the last read: a pseudo-terminal at full speed.
        SpeedCase{"full at once", 115200, 4095, milliseconds(1), true},
        // 3000 bytes in 10 ms is what 3 Mbaud brings: a burst at the line's rate.
        SpeedCase{"burst at 3 Mbaud", 3000000, 3000, milliseconds(10), false},
        // Bytes that gathered are no older than the gather time: a full buffer in that time is
        // too fast, however long the line was quiet before.
        SpeedCase{"full after a quiet second", 115200, 4095, milliseconds(1000), true},
        SpeedCase{"half a block at 9600 after a quiet second", 9600, 2048, milliseconds(1000), true},
        SpeedCase{"half a block at 460800", 460800, 2048, milliseconds(40), false},
        SpeedCase{"less than half a block", 9600, 2047, milliseconds(0), false},
        SpeedCase{"no rate", 0, 4095, milliseconds(0), false}));

}  // namespace
