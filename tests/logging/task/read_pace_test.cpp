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

TEST_P(GatherLimitTest, AQuarterOfTheBufferAtTheLinesRateAndNeverMoreThan50ms) {
  const PaceCase& c = GetParam();
  EXPECT_EQ(GatherLimit({c.baudRate, c.byteSize, serial::ONESTOPBIT, c.parity, 0}), c.limit);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, GatherLimitTest,
    testing::Values(PaceCase{9600, 8, serial::NOPARITY, milliseconds(50)},
                    // 4096 bytes of 10 bits fill in 355 ms: a quarter is more than 50 ms.
                    PaceCase{115200, 8, serial::NOPARITY, milliseconds(50)},
                    PaceCase{460800, 8, serial::NOPARITY, milliseconds(22)},
                    // With parity a byte takes 11 bits: 24.4 ms, where 8N1 takes 22.2 ms.
                    PaceCase{460800, 8, serial::EVENPARITY, milliseconds(24)},
                    PaceCase{921600, 7, serial::NOPARITY, milliseconds(10)},
                    PaceCase{3000000, 8, serial::NOPARITY, milliseconds(3)},
                    // So fast that a quarter is less than a millisecond: no pause at all.
                    PaceCase{12000000, 8, serial::NOPARITY, milliseconds(0)}));

}  // namespace
