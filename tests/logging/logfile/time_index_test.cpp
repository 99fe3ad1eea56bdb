// The time index beside a log and the rotation of logs, over a pseudo-terminal: the index
// says when each run of bytes came, its lengths always add up to the log, and rotated files
// in order are exactly the stream.
#include "logging/logfile/time_index.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "logging/logfile/log_rotation.h"
#include "logging/store/settings_store.h"
#include "logging/task/redirect_port.h"
#include "serial/line_settings.h"
#include "tests/support/pty_pair.h"
#include "tests/support/recording_owner.h"
#include "tests/support/test_environment.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::Bytes;
using testing_support::FileBytes;
using testing_support::PtyPair;
using testing_support::RandomBytes;
using testing_support::RecordingOwner;
using testing_support::TempDir;

// The index lives at the log's path with .times appended.
std::vector<IndexLine> ReadIndex(const fs::path& log) {
  std::ifstream in(log.string() + ".times");
  return ReadIndexLines(in);
}

// Lines with an empty event are runs of bytes. Lines with an event mark things such as starts and
// stops at an offset, with length zero.
std::vector<IndexLine> Runs(const std::vector<IndexLine>& lines) {
  std::vector<IndexLine> runs;
  for (const IndexLine& line : lines)
    if (line.event.empty()) runs.push_back(line);
  return runs;
}

std::vector<std::string> Events(const std::vector<IndexLine>& lines) {
  std::vector<std::string> events;
  for (const IndexLine& line : lines)
    if (!line.event.empty()) events.push_back(line.event);
  return events;
}

// Each run begins where the one before ended, and together they are the whole file.
void ExpectRunsCover(const fs::path& log) {
  // Starting from zero makes the first run begin at the file's start. Comparing the final end with
  // the file size catches bytes written to the log but never indexed.
  uint64_t end = 0;
  for (const IndexLine& run : Runs(ReadIndex(log))) {
    EXPECT_EQ(run.offset, end) << log;
    end = run.offset + run.length;
  }
  EXPECT_EQ(end, fs::file_size(log)) << log;
}

bool Digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
}

// "port-20261210-101319.txt" or "port-20261210-101319-7.txt" (24 characters without a counter).
bool IsRotatedName(std::string_view name) {
  // The name is port-, a 15-character stamp, an optional counter and .txt, so 5 + 15 + 4 = 24
  // characters without a counter. The counter is what lies between index 20 and the last four
  // characters.
  if (!name.starts_with("port-") || !name.ends_with(".txt") || name.size() < 24) return false;
  const std::string_view stamp = name.substr(5, 15);
  const std::string_view counter = name.substr(20, name.size() - 24);
  // The stamp is 8 digits, a dash and 6 digits. A counter is a dash and at least one digit, so -x
  // is refused.
  return Digits(stamp.substr(0, 8)) && stamp[8] == '-' && Digits(stamp.substr(9)) &&
         (counter.empty() || (counter[0] == '-' && Digits(counter.substr(1))));
}

class IndexTest : public testing::Test {
 protected:
  // The log path and options are set through members after construction, before any start reads
  // them.
  std::unique_ptr<CRedirectPort> MakeTask(LogOptions options) {
    auto task = std::make_unique<CRedirectPort>(pty.portName(), true, &owner, 0,
                                                serial::SystemPortOpener(), store);
    task->m_strFile = log.string();
    task->m_options = options;
    return task;
  }
  static bool Start(CRedirectPort& task) {
    return task.StartLogging(115200, 8, serial::NOPARITY, serial::ONESTOPBIT, 0);
  }
  // Waits on the task's received count rather than on the file; 20 seconds bounds a stuck test.
  bool WaitReceived(const CRedirectPort& task, size_t count) {
    return owner.WaitUntil([&] { return task.m_nReceived == count; }, 20s);
  }
  // Starts the task, sends `stream` over the line, and stops it once it has had all of it.
  bool LogThrough(CRedirectPort& task, const Bytes& stream) {
    if (!Start(task)) return false;
    pty.Send(stream);
    // Stopping only after all bytes are received leaves the whole stream in the log when it is
    // read.
    const bool received = WaitReceived(task, stream.size());
    task.StopLogging();
    return received;
  }

  TempDir dir;
  fs::path log = dir / "port.txt";
  PtyPair pty;
  RecordingOwner owner;
  SettingsStore store{dir / "settings.toml"};
};

TEST(IndexTimeTest, WritesAndReadsUtcWithMicroseconds) {
  const WallClock::time_point time =
      WallClock::time_point(std::chrono::seconds(1796897599) + 123456us);
  EXPECT_EQ(IndexTime(time), "2026-12-10T10:13:19.123456Z");
  EXPECT_EQ(ParseIndexTime("2026-12-10T10:13:19.123456Z"), time);
  // A time without a fraction parses to the whole second. An empty fraction, a space instead of T,
  // or an offset instead of Z is refused.
  EXPECT_EQ(ParseIndexTime("2026-12-10T10:13:19Z"), time - 123456us);
  for (const char* bad :
       {"", "2026-12-10 10:13:19", "2026-12-10T10:13:19.Z", "2026-12-10T10:13:19+01"})
    EXPECT_FALSE(ParseIndexTime(bad)) << bad;

  // Offset, length and time are separated by tabs, followed by the optional event text.
  const auto event = ParseIndexLine("200\t0\t2026-12-10T10:13:19.123456Z\tPort lost, waiting");
  ASSERT_TRUE(event);
  EXPECT_EQ(event->offset, 200u);
  EXPECT_EQ(event->length, 0u);
  EXPECT_EQ(event->event, "Port lost, waiting");
  // The header without its final newline is not an index line, and neither is a line whose length
  // is not numeric.
  EXPECT_FALSE(
      ParseIndexLine(std::string(kTimeIndexHeader.substr(0, kTimeIndexHeader.size() - 1))));
  EXPECT_FALSE(ParseIndexLine("12\tx\t2026-12-10T10:13:19Z"));
}

TEST_F(IndexTest, EachBurstGetsItsOwnLineWithTheTimeItCame) {
  auto task = MakeTask({.timestamps = 1});
  ASSERT_TRUE(Start(*task));
  constexpr int kBursts = 12;
  std::vector<WallClock::time_point> sent;
  for (int i = 0; i < kBursts; ++i) {
    sent.push_back(WallClock::now());
    // Each burst is a new letter, 50 ms after the last, so each is read as its own run, timed
    // within 10 ms of sending.
    pty.Send(Bytes(100, static_cast<uint8_t>('a' + i)));
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(WaitReceived(*task, 100 * kBursts));
  task->StopLogging();

  const std::vector<IndexLine> runs = Runs(ReadIndex(log));
  ASSERT_EQ(runs.size(), static_cast<size_t>(kBursts));
  for (int i = 0; i < kBursts; ++i) {
    EXPECT_EQ(runs[i].offset, 100u * i);
    EXPECT_EQ(runs[i].length, 100u);
    EXPECT_LT(std::chrono::abs(runs[i].time - sent[i]), 10ms) << "burst " << i;
  }
  ExpectRunsCover(log);
  // getline strips the newline that kTimeIndexHeader carries, hence it is added back for the
  // comparison.
  std::ifstream in(log.string() + ".times");
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first + "\n", kTimeIndexHeader);
}

TEST_F(IndexTest, ASteadyStreamGetsAboutOneLinePerBlock) {
  auto task = MakeTask({.timestamps = 1});
  // 400000 / 4096 + 1 = 98 blocks, so the check below allows at most 196 runs.
  const Bytes stream = RandomBytes(400'000, 1);
  ASSERT_TRUE(LogThrough(*task, stream));
  EXPECT_EQ(FileBytes(log), stream);
  ExpectRunsCover(log);
  // A block holds at most 4096 bytes; a pause now and then may split one.
  EXPECT_LE(Runs(ReadIndex(log)).size(), 2 * (stream.size() / 4096 + 1));
}

TEST_F(IndexTest, LengthsAddUpWhenTheTaskIsDestroyedMidStream) {
  auto task = MakeTask({.timestamps = 1});
  ASSERT_TRUE(Start(*task));
  std::atomic<bool> sending{true};
  // Never blocked on a full line, so it ends once nobody reads any more.
  ::fcntl(pty.masterFd(), F_SETFL, ::fcntl(pty.masterFd(), F_GETFL) | O_NONBLOCK);
  std::thread sender([&] {
    const Bytes chunk = RandomBytes(1000, 2);
    while (sending) {
      // A failed write, as on a full buffer, waits a millisecond instead of spinning.
      if (::write(pty.masterFd(), chunk.data(), chunk.size()) < 0) std::this_thread::sleep_for(1ms);
    }
  });
  // After more than 100000 bytes, the task is destroyed while the sender still writes. Teardown
  // alone must leave the index lengths matching the log.
  ASSERT_TRUE(owner.WaitUntil([&] { return task->m_nReceived > 100'000; }, 20s));
  // Destroys the task without StopLogging; the sender is stopped only afterwards.
  task.reset();
  sending = false;
  sender.join();
  ExpectRunsCover(log);
}

TEST_F(IndexTest, EventsOfTheRunGoInAtTheirOffsets) {
  auto task = MakeTask({.timestamps = 1});
  ASSERT_TRUE(Start(*task));
  pty.Send(std::string(10, 'x'));
  ASSERT_TRUE(WaitReceived(*task, 10));
  // The member is set as well as applied, so the logged event names 19200.
  task->m_nBaudRate = 19200;
  ASSERT_TRUE(task->SetBaudRate(19200));
  task->StopLogging();

  // An appending start goes on in the same index, at the end of the log.
  task->m_bAppend = true;
  ASSERT_TRUE(Start(*task));
  pty.Send(std::string(5, 'y'));
  ASSERT_TRUE(WaitReceived(*task, 15));
  task->StopLogging();

  const std::vector<IndexLine> lines = ReadIndex(log);
  EXPECT_EQ(Events(lines),
            (std::vector<std::string>{"Logging started",
                                      "Line settings now 19200 8N1, hardware flow control",
                                      "Logging stopped", "Logging started", "Logging stopped"}));
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0].offset, 0u);
  EXPECT_EQ(lines[4].offset, 10u);  // the second start
  EXPECT_EQ(lines[6].offset, 15u);
  ExpectRunsCover(log);

  // A start without appending empties the index with the log.
  task->m_bAppend = false;
  ASSERT_TRUE(Start(*task));
  task->StopLogging();
  EXPECT_EQ(Events(ReadIndex(log)),
            (std::vector<std::string>{"Logging started", "Logging stopped"}));
}

TEST_F(IndexTest, WithoutTimestampsNoIndexIsMadeAndAStaleOneGoesWithTheOldBytes) {
  // A stale index left from an earlier log. A fresh start without timestamps must remove it along
  // with the old bytes.
  std::ofstream(log.string() + ".times") << "0\t10\t2026-12-10T10:13:19Z\n";
  auto task = MakeTask({});
  ASSERT_TRUE(LogThrough(*task, Bytes(10, 'x')));
  EXPECT_FALSE(fs::exists(log.string() + ".times"));
}

TEST_F(IndexTest, AnIndexThatCannotBeWrittenIsSaidOnceAndTheLogGoesOn) {
  // A folder at the index's path makes the index impossible to open.
  fs::create_directory(log.string() + ".times");  // in the index's way
  auto task = MakeTask({.timestamps = 1});
  ASSERT_TRUE(Start(*task));
  EXPECT_EQ(task->Status(), "Time index: " + log.string() +
                                ".times cannot be opened: is a folder; the log goes on without it");
  // The owner hears of the failure exactly once, as a file error, while the log is still written
  // in full.
  EXPECT_EQ(owner.Count(testing_support::StatusMessage(0, PORT_STATUS_FILE_ERROR)), 1u);
  pty.Send(std::string(10, 'x'));
  ASSERT_TRUE(WaitReceived(*task, 10));
  task->StopLogging();
  EXPECT_EQ(FileBytes(log), Bytes(10, 'x'));
}

TEST_F(IndexTest, RotationBySizeCutsTheStreamIntoWholeBlocksWithNothingLostOrTwice) {
  // With 600000 bytes and a 10000-byte limit, at least 60 rotated files must appear, each at most
  // the limit and each fully covered by its runs.
  constexpr uint32_t kLimit = 10'000;
  auto task = MakeTask({.timestamps = 1, .rotateSize = kLimit});
  const Bytes stream = RandomBytes(600'000, 3);
  ASSERT_TRUE(LogThrough(*task, stream));

  const std::vector<fs::path> rotated = log_rotation::RotatedFiles(log);
  ASSERT_GE(rotated.size(), stream.size() / kLimit);
  Bytes joined;
  for (const fs::path& file : rotated) {
    EXPECT_TRUE(IsRotatedName(file.filename().string())) << file;
    const Bytes bytes = FileBytes(file);
    EXPECT_LE(bytes.size(), kLimit) << file;
    joined.insert(joined.end(), bytes.begin(), bytes.end());
    ExpectRunsCover(file);
  }
  const Bytes current = FileBytes(log);
  joined.insert(joined.end(), current.begin(), current.end());
  // The rotated files, in the order RotatedFiles gives, followed by the current file, must rebuild
  // the stream byte for byte.
  EXPECT_TRUE(joined == stream) << "the rotated files and the current one are not the stream";
  ExpectRunsCover(log);
  // A fast line fills several files in one second: they are told apart by a counter.
  EXPECT_TRUE(std::any_of(rotated.begin(), rotated.end(), [](const fs::path& file) {
    return IsRotatedName(file.filename().string()) && file.filename().string().size() > 24;
  }));
}

TEST_F(IndexTest, RotationKeepsOnlyTheNewestFilesItIsToldTo) {
  auto task = MakeTask({.timestamps = 1, .rotateSize = 5000, .rotateKeep = 3});
  const Bytes stream = RandomBytes(200'000, 4);
  ASSERT_TRUE(LogThrough(*task, stream));

  const std::vector<fs::path> rotated = log_rotation::RotatedFiles(log);
  ASSERT_EQ(rotated.size(), 3u);
  size_t files = 0;
  // Counts every file except the settings store's .toml and .lock files. Each kept log and the
  // current one needs its own index, hence twice the number of logs.
  for (const auto& entry : fs::directory_iterator(dir.path()))
    files += entry.path().extension() != ".toml" && entry.path().extension() != ".lock";
  EXPECT_EQ(files, 2 * (rotated.size() + 1)) << "an index was left without its log";
  // The kept ones are the newest: they and the current file are the stream's end.
  Bytes tail;
  for (const fs::path& file : rotated) {
    const Bytes bytes = FileBytes(file);
    tail.insert(tail.end(), bytes.begin(), bytes.end());
  }
  const Bytes current = FileBytes(log);
  tail.insert(tail.end(), current.begin(), current.end());
  ASSERT_LE(tail.size(), stream.size());
  // The kept bytes must be the stream's last bytes, so the deleted files were the oldest.
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), stream.end() - static_cast<long>(tail.size())));
}

// The day as the injected clock tells it.
std::atomic<int64_t> g_fakeSeconds{0};
// The task reads this through m_wallClock, and the test moves the day by storing to the atomic.
WallClock::time_point FakeNow() {
  return WallClock::time_point(std::chrono::seconds(g_fakeSeconds.load()));
}

TEST_F(IndexTest, DailyRotationStartsANewFileWithTheFirstBytesOfTheDay) {
  // With UTC fixed, the day changes two seconds after the start value. TZ is unset again before
  // the checks.
  setenv("TZ", "UTC0", 1);
  tzset();
  constexpr int64_t kLateOnTheTenth = 1796947199;  // 2026-12-10T23:59:59Z
  g_fakeSeconds = kLateOnTheTenth;
  auto task = MakeTask({.rotateDaily = 1});
  task->m_wallClock = &FakeNow;
  ASSERT_TRUE(Start(*task));
  pty.Send(std::string("tenth"));
  ASSERT_TRUE(WaitReceived(*task, 5));
  // Now on the next day, the next bytes open a new file, and the earlier one is moved aside under
  // its begin time.
  g_fakeSeconds = kLateOnTheTenth + 2;
  pty.Send(std::string("eleventh"));
  ASSERT_TRUE(WaitReceived(*task, 13));
  task->StopLogging();
  unsetenv("TZ");
  tzset();

  const fs::path rotated = dir / "port-20261210-235959.txt";
  EXPECT_EQ(log_rotation::RotatedFiles(log), std::vector<fs::path>{rotated});
  EXPECT_EQ(FileBytes(rotated), Bytes({'t', 'e', 'n', 't', 'h'}));
  EXPECT_EQ(FileBytes(log), Bytes({'e', 'l', 'e', 'v', 'e', 'n', 't', 'h'}));
}

TEST(RotatedNameTest, NamesAreOrderedByBeginThenCounter) {
  TempDir dir;
  const fs::path log = dir / "ttyUSB0port.txt";
  // Only names with the log's stem, an 8-digit date, a 6-digit time, an optional numeric counter
  // and .txt are listed. The index, the 7-digit date, the other stem and the letter counter are
  // left out.
  for (const char* name :
       {"ttyUSB0port-20261210-101319-10.txt", "ttyUSB0port-20261210-101319.txt",
        "ttyUSB0port-20261209-235959.txt", "ttyUSB0port-20261210-101319-2.txt",
        "ttyUSB0port-20261210-101319.txt.times", "ttyUSB0port-2026121-101319.txt",
        "other-20261210-101319.txt", "ttyUSB0port-20261210-101319-x.txt"})
    std::ofstream(dir / name) << name;
  std::vector<std::string> names;
  for (const fs::path& file : log_rotation::RotatedFiles(log)) names.push_back(file.filename());
  // Names are ordered by stamp, then by counter as a number: no counter first, then 2 before 10,
  // which text order would reverse.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "ttyUSB0port-20261209-235959.txt", "ttyUSB0port-20261210-101319.txt",
                       "ttyUSB0port-20261210-101319-2.txt", "ttyUSB0port-20261210-101319-10.txt"}));
}

}  // namespace
