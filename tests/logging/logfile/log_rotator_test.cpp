/*
 * Tests when a log rotator sends the next block to a new file, how it moves the current file aside
 * under a name built from when that file began, how many moved files it keeps, and how a failed
 * move is reported. Each test opens a log in a temporary folder, writes some bytes and calls Begin
 * with a clock that reads g_fakeSeconds. Storing to that one atomic moves the day forward. TZ is
 * fixed to UTC while a test runs.
 */
#include "logging/logfile/log_rotator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "logging/logfile/log_rotation.h"
#include "tests/support/test_environment.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using WallClock = LogRotator::WallClock;

constexpr int64_t kLateOnTheTenth = 1796947199;  // 2026-12-10T23:59:59Z
// Reset in SetUp so each test begins at the same second; two seconds later is already the next
// day.
std::atomic<int64_t> g_fakeSeconds{kLateOnTheTenth};
WallClock::time_point FakeNow() {
  return WallClock::time_point(std::chrono::seconds(g_fakeSeconds.load()));
}

class RotatorTest : public testing::Test {
 protected:
  void SetUp() override {
    // tzset makes the C library reread TZ at once, so local-time conversions see UTC.
    setenv("TZ", "UTC0", 1);
    tzset();
    g_fakeSeconds = kLateOnTheTenth;
  }
  void TearDown() override {
    unsetenv("TZ");
    tzset();
  }
  // A log holding `bytes` bytes, and a rotator begun on it.
  void BeginWith(const LogOptions& options, size_t bytes) {
    ASSERT_TRUE(file.Open(log.string(), true));
    const std::string block(bytes, 'x');
    file.Write(std::span(reinterpret_cast<const uint8_t*>(block.data()), block.size()));
    rotator.Begin(options, file, bytes, &FakeNow);
  }

  TempDir dir;
  fs::path log = dir / "port.txt";
  LogFile file;
  LogRotator rotator;
};

struct DueCase {
  const char* name;
  LogOptions options;
  uint64_t at;        // bytes in the file before the block
  uint32_t block;     // the next block
  int64_t later = 0;  // seconds on the clock before the block
  bool due;
};

// Size: a file that already has bytes rotates when the block would pass rotateSize (61 + 40 = 101
// > 100), but not at exactly the limit (60 + 40 = 100). Day: it rotates once the clock reaches a
// new day. An empty file takes the block either way.
const DueCase kDueCases[] = {
    {"a block that fills the file exactly stays", {.rotateSize = 100}, 60, 40, 0, false},
    {"a block that would take it past goes on", {.rotateSize = 100}, 61, 40, 0, true},
    {"an empty file takes even a bigger block", {.rotateSize = 100}, 0, 400, 0, false},
    {"no size, no day: never", {}, 1'000'000, 4096, 90'000, false},
    {"the same day stays", {.rotateDaily = 1}, 10, 10, 0, false},
    {"a new day goes on", {.rotateDaily = 1}, 10, 10, 2, true},
    {"an empty file is the new day's", {.rotateDaily = 1}, 0, 10, 2, false},
};

TEST_F(RotatorTest, WhenTheNextBlockGoesToANewFile) {
  for (const DueCase& c : kDueCases) {
    SCOPED_TRACE(c.name);
    BeginWith(c.options, 0);  // begun now, on the fake clock
    g_fakeSeconds = kLateOnTheTenth + c.later;
    EXPECT_EQ(rotator.Due(file, c.at, c.block), c.due);
    file.Close();
    fs::remove(log);
    g_fakeSeconds = kLateOnTheTenth;
  }
}

TEST_F(RotatorTest, AFileBegunOnADayWithoutBytesIsTheNewDaysAfterItsFirstBlock) {
  BeginWith({.rotateDaily = 1}, 0);
  g_fakeSeconds = kLateOnTheTenth + 2;
  // The first block on an empty file does not rotate it. The file then counts as the new day's, so
  // that day's next block stays too.
  EXPECT_FALSE(rotator.Due(file, 0, 10));
  // The same day's next block stays with it.
  EXPECT_FALSE(rotator.Due(file, 10, 10));
}

TEST_F(RotatorTest, APipeIsNeverRotated) {
  // /dev/null is not a regular file, so even a block far past the size limit never rotates it.
  ASSERT_TRUE(file.Open("/dev/null", true));
  rotator.Begin({.rotateSize = 10}, file, 0, &FakeNow);
  EXPECT_FALSE(rotator.Due(file, 100, 100));
}

TEST_F(RotatorTest, MovesTheFileAsideByItsBeginAndSkipsANameWhoseIndexIsLeft) {
  BeginWith({.rotateSize = 10}, 0);  // empty: it begins now, on the fake clock
  // An index left under the first candidate name makes that name taken, so the move adds the -1
  // counter.
  std::ofstream(dir / "port-20261210-235959.txt.times") << "left from before\n";
  const std::string block = "0123456789";
  file.Write(std::span(reinterpret_cast<const uint8_t*>(block.data()), block.size()));

  const LogRotator::Moved moved = rotator.MoveAside(file);
  ASSERT_EQ(moved.error, 0);
  EXPECT_EQ(moved.aside, (dir / "port-20261210-235959-1.txt").string());
  EXPECT_EQ(fs::file_size(moved.aside), block.size());
  EXPECT_EQ(file.Size(), 0u) << "the file at the path is not a new one";
}

TEST_F(RotatorTest, KeepsOnlyTheNewestRotatedFiles) {
  // With a limit of one byte, each one-byte round is a rotation. All four files began in the same
  // fake second, so the newest carries counter 3, and only two are kept.
  BeginWith({.rotateSize = 1, .rotateKeep = 2}, 0);
  for (int i = 0; i < 4; ++i) {
    file.Write(std::span(reinterpret_cast<const uint8_t*>("y"), 1));
    ASSERT_EQ(rotator.MoveAside(file).error, 0);
    rotator.Renewed(file);
  }
  const auto rotated = log_rotation::RotatedFiles(log);
  ASSERT_EQ(rotated.size(), 2u);
  EXPECT_EQ(rotated.back().filename(), "port-20261210-235959-3.txt");
}

TEST_F(RotatorTest, AFailedMoveIsSaidOnceAndNotTriedAgainAtOnce) {
  BeginWith({.rotateSize = 10}, 20);
  // The open descriptor stays writable, but the rename has nowhere to go, so the move fails.
  fs::remove_all(dir.path());  // nowhere to rename to; the open file is still written on

  const LogRotator::Moved first = rotator.MoveAside(file);
  EXPECT_NE(first.error, 0);
  EXPECT_TRUE(first.firstFailure);
  // Right after a failure Due stays false, so the move is not retried at the next block. A second
  // MoveAside does not report a first failure again.
  EXPECT_FALSE(rotator.Due(file, 20, 10)) << "a failing rotation is tried at every block";
  EXPECT_FALSE(rotator.MoveAside(file).firstFailure) << "the failure is said twice";
}

}  // namespace
