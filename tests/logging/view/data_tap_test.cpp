// What a view of a port's data gets from its task: every block as it was written, the newest
// when it falls behind, with the count of what it missed; and how it shows them.
#include "logging/view/data_tap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "logging/view/byte_text.h"

namespace {

using Bytes = std::vector<uint8_t>;
using WallTime = std::chrono::system_clock::time_point;

// Block `n` of a stream of blocks of `size` bytes: every byte tells where it stands.
Bytes BlockOf(uint64_t n, size_t size) {
  Bytes bytes(size);
  // Each byte is its absolute stream position n*size+i taken mod 253. With size 100, block 2
  // starts with 200 and block 3 with 300 % 253 = 47, so a byte moved into another block no longer
  // matches.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((n * size + i) % 253);
  return bytes;
}

TEST(DataTapTest, AViewThatKeepsUpGetsEveryBlockInOrder) {
  DataTap tap;
  tap.StartViewing();
  // Put takes the block's offset in the log, its bytes and a span of runs, here empty.
  for (uint64_t n = 0; n < 10; ++n) tap.Put(n * 100, BlockOf(n, 100), {});
  // `skipped` starts at 1, so expecting 0 afterwards shows that Take sets the count rather than
  // adding to it.
  uint64_t skipped = 1;
  const std::vector<DataTap::Block> blocks = tap.Take(skipped);
  EXPECT_EQ(skipped, 0u);
  ASSERT_EQ(blocks.size(), 10u);
  for (uint64_t n = 0; n < 10; ++n) {
    EXPECT_EQ(blocks[n].offset, n * 100);
    EXPECT_EQ(blocks[n].bytes, BlockOf(n, 100));
  }
  // A second Take with nothing new returns nothing: each block is handed out once.
  EXPECT_TRUE(tap.Take(skipped).empty());
}

TEST(DataTapTest, AViewThatFellBehindGetsTheNewestAndHowManyBytesItSkipped) {
  DataTap tap;
  tap.StartViewing();
  tap.Put(0, BlockOf(0, 10), {});
  uint64_t skipped = 0;
  // This Take drains the first block, so the next Take counts only what comes after it.
  ASSERT_EQ(tap.Take(skipped).size(), 1u);
  constexpr uint64_t kMore = DataTap::kSlots + 36;
  for (uint64_t n = 1; n <= kMore; ++n) tap.Put(n * 10, BlockOf(n, 10), {});
  const std::vector<DataTap::Block> blocks = tap.Take(skipped);
  ASSERT_EQ(blocks.size(), DataTap::kSlots);
  EXPECT_EQ(blocks.back().bytes, BlockOf(kMore, 10));
  // The tap keeps the newest kSlots blocks and drops the 36 oldest. The count is in bytes, not
  // blocks: 36 blocks of 10 bytes give 360.
  EXPECT_EQ(skipped, 36u * 10);
}

TEST(DataTapTest, AViewStartedLateBeginsWithWhatComesThen) {
  DataTap tap;
  tap.Put(0, BlockOf(0, 10), {});
  // The block Put before StartViewing is not kept, and it is not counted as skipped either.
  tap.StartViewing();
  tap.Put(10, BlockOf(1, 10), {});
  uint64_t skipped = 0;
  const std::vector<DataTap::Block> blocks = tap.Take(skipped);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].offset, 10u);
  EXPECT_EQ(skipped, 0u);
}

// The reader never waits and the viewer never sees a torn block, however they meet: each
// block's length, bytes and run time tell which block it is, so words of two blocks disagree.
TEST(DataTapTest, BlocksTakenWhileTheReaderPutsAreWhole) {
  DataTap tap;
  tap.StartViewing();
  constexpr uint64_t kBlocks = 20000;
  constexpr size_t kLargest = 512;
  // Sizes run from 1 to 512. Block n is put at offset n*512, so offset / kLargest recovers n even
  // though most blocks are shorter than 512.
  const auto sizeOf = [](uint64_t n) { return static_cast<size_t>(1 + n % kLargest); };
  // Block n's run carries a time of n microseconds, a third witness besides its length and bytes.
  const auto timeOf = [](uint64_t n) { return WallTime(std::chrono::microseconds(n)); };
  uint64_t total = 0;
  for (uint64_t n = 0; n < kBlocks; ++n) total += sizeOf(n);
  std::atomic<bool> done{false};
  std::jthread reader([&] {
    for (uint64_t n = 0; n < kBlocks; ++n) {
      const DataTap::Run run{0, timeOf(n)};
      tap.Put(n * kLargest, BlockOf(n, sizeOf(n)), std::span(&run, 1));
    }
    done = true;
  });
  uint64_t taken = 0, skipped = 0, lastOffset = 0;
  bool sawLast = false;
  while (!sawLast) {
    // `done` is read before Take. If the reader had finished by then, this Take must hold the last
    // block; otherwise the loop fails instead of spinning forever.
    const bool finished = done;
    uint64_t missed = 0;
    for (const DataTap::Block& block : tap.Take(missed)) {
      const uint64_t n = block.offset / kLargest;
      ASSERT_EQ(block.bytes, BlockOf(n, sizeOf(n))) << "torn at " << block.offset;
      ASSERT_EQ(block.runs.size(), 1u);
      ASSERT_EQ(block.runs[0].time, timeOf(n)) << "torn at " << block.offset;
      // Offsets never go backwards, within a Take or across Takes.
      ASSERT_GE(block.offset, lastOffset);
      lastOffset = block.offset;
      taken += block.bytes.size();
      sawLast = n == kBlocks - 1;
    }
    skipped += missed;
    if (finished && !sawLast) FAIL() << "the last block never came";
  }
  // Every byte put is either taken or counted as skipped, and none is counted twice.
  EXPECT_EQ(taken + skipped, total);
}

struct ShownCase {
  const char* name;
  std::vector<DataTap::Block> blocks;
  bool hex;
  bool times;
  std::string shown;
};

// The times fall on the epoch's first day. With TZ set to UTC they are shown as the hour, minute,
// second and millisecond given.
WallTime At(int hours, int minutes, int seconds, int millis) {
  return WallTime(std::chrono::hours(hours) + std::chrono::minutes(minutes) +
                  std::chrono::seconds(seconds) + std::chrono::milliseconds(millis));
}

// Builds a block from a string. Runs default to none, which makes the text view omit times.
DataTap::Block Block(uint64_t offset, std::string bytes, std::vector<DataTap::Run> runs = {}) {
  return {offset, Bytes(bytes.begin(), bytes.end()), std::move(runs)};
}

class ShownTest : public testing::TestWithParam<ShownCase> {
 protected:
  void SetUp() override {
    // Setting TZ to UTC0 and calling tzset makes local-time conversion yield UTC, so the expected
    // strings hold on any machine. TearDown unsets TZ again for the tests that follow.
    setenv("TZ", "UTC0", 1);
    tzset();
  }
  void TearDown() override {
    unsetenv("TZ");
    tzset();
  }
};

TEST_P(ShownTest, IsAsAPersonReadsIt) {
  const ShownCase& c = GetParam();
  // In the hex view each row is aligned to a multiple of 16 in the log. A block at 0x1e gives a
  // two-byte row ending at 0x20, and the next block starts a row of its own. A gap, as with offset
  // 100 after a block ending at 2, starts a new row at 0x64 with its time in front.
  EXPECT_EQ(c.hex ? byte_text::HexOfBlocks(c.blocks, c.times)
                  : byte_text::TextOfBlocks(c.blocks, c.times),
            c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Views, ShownTest,
    testing::Values(
        ShownCase{"TextLinesAsTheyCame",
                  {Block(0, "$GPGGA\r\nok\n"), Block(11, "par")},
                  false,
                  false,
                  "$GPGGA\\x0d\nok\npar"},
        ShownCase{"TextUtf8CutBetweenBlocksStaysWhole",
                  {Block(0, "caf\xc3"), Block(4, "\xa9!")},
                  false,
                  false,
                  "caf\xc3\xa9!"},
        ShownCase{"TextBrokenUtf8AndControlBytes",
                  {Block(0, std::string("\xc3(\x00\x7f", 4))},
                  false,
                  false,
                  "\\xc3(\\x00\\x7f"},
        ShownCase{"TextEachLineWithTheTimeOfItsFirstByte",
                  {Block(0, "one\ntw", {{0, At(10, 13, 19, 123)}}),
                   Block(6, "o\nthree\n", {{0, At(10, 13, 19, 200)}, {2, At(10, 13, 20, 5)}})},
                  false,
                  true,
                  "10:13:19.123  one\n10:13:19.123  two\n10:13:20.005  three\n"},
        ShownCase{
            "TextWithoutTimesWhereTheBlocksHaveNone", {Block(0, "a\nb")}, false, true, "a\nb"},
        ShownCase{"HexRowsWithTheirOffsetInTheLog",
                  {Block(0x20, "0123456789abcdefXY")},
                  true,
                  false,
                  "00000020  30 31 32 33 34 35 36 37  38 39 61 62 63 64 65 66  |0123456789abcdef|\n"
                  "00000030  58 59                                             |XY|\n"},
        ShownCase{"HexRowsStartAtMultiplesOf16InTheLog",
                  {Block(0x1e, "01"), Block(0x20, "2")},
                  true,
                  false,
                  "0000001e  30 31                                             |01|\n"
                  "00000020  32                                                |2|\n"},
        ShownCase{
            "HexANewRowWhereABlockDoesNotFollow",
            {Block(0, "ab"), Block(100, "c", {{0, At(0, 0, 1, 0)}})},
            true,
            true,
            "00000000  61 62                                             |ab|\n"
            "00:00:01.000  00000064  63                                                |c|\n"}),
    [](const testing::TestParamInfo<ShownCase>& row) { return std::string(row.param.name); });

}  // namespace
