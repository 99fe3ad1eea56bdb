/*
 * Tests ShowLogs, which prints a log's bytes beside the times in its ".times" index, as text or as
 * hexdump rows, limited by optional from and to times, with rotated siblings shown before the live
 * file. Each test builds a Command through Show, captures standard output and standard error in
 * string streams, and compares them with the whole expected text. The fixture writes a 19-byte log
 * and an index whose rows give offset, byte count, time and an optional event. Rows with an event
 * print as "-- event" lines; the other rows print the bytes they cover.
 */
#include "service/show_command.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "logging/logfile/time_index.h"
#include "tests/support/test_environment.h"

namespace service {
namespace {

using testing_support::TempDir;

// Binary mode keeps bytes such as "\0" and "\n" unchanged on disk, so the byte counts in the index
// rows match the file.
void Write(const std::filesystem::path& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

struct Shown {
  int status;
  std::string out, err;
};

using Time = std::optional<std::chrono::system_clock::time_point>;

// With the defaults, output is text with no time bounds. The tests expect status 0 when the file
// was read and 1 when it could not be.
Shown Show(std::vector<std::string> files, bool hex = false, Time from = {}, Time to = {}) {
  Command command;
  command.action = Action::kShow;
  command.files = std::move(files);
  command.hex = hex;
  command.from = from;
  command.to = to;
  std::ostringstream out, err;
  const int status = ShowLogs(command, out, err);
  return {status, out.str(), err.str()};
}

class ShowTest : public testing::Test {
 protected:
  void SetUp() override {
    // 19 bytes: a line, then bytes a terminal must not get as they are.
    Write(log, std::string("GPS fix\n") + std::string("\x01\x1b[2J\t\x7f\xc3\xa9\xc3\n", 11));
    // Offset 0 with 8 bytes covers "GPS fix\n", and offset 8 with 11 bytes covers the rest up to
    // byte 19. The two event rows cover 0 bytes, at the start and at the end.
    Write(log.string() + ".times",
          "# corvessa time index 1: offset, bytes, time (UTC), event\n"
          "0\t0\t2026-12-10T10:13:19.000000Z\tLogging started\n"
          "0\t8\t2026-12-10T10:13:19.123456Z\n"
          "8\t11\t2026-12-10T10:13:20.000001Z\n"
          "19\t0\t2026-12-10T10:13:21.000000Z\tLogging stopped\n");
  }
  TempDir dir;
  std::filesystem::path log = dir / "log.txt";
};

// In text mode each run prints on one line and its closing newline ends that line. Control bytes
// and 0x7f print as \xNN, but the tab is kept. The complete sequence \xc3\xa9 passes through,
// while the lone \xc3 before the newline is escaped.
TEST_F(ShowTest, TextHasOneLinePerRunWithControlBytesWrittenOut) {
  const Shown shown = Show({log.string()});
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.out,
            "2026-12-10T10:13:19.000000Z  -- Logging started\n"
            "2026-12-10T10:13:19.123456Z  GPS fix\n"
            "2026-12-10T10:13:20.000001Z  \\x01\\x1b[2J\t\\x7f\xc3\xa9\\xc3\n"
            "2026-12-10T10:13:21.000000Z  -- Logging stopped\n");
  EXPECT_EQ(shown.err, "");
}

// Each hex row starts with the run's offset in the file (00000008 for the second run). The bytes
// follow in two groups of eight, padded to a full row, and then the printable bytes between bars,
// with each other byte as '.'. Event rows are unchanged from text mode.
TEST_F(ShowTest, HexHasHexdumpRowsEachAfterItsTime) {
  const Shown shown = Show({log.string()}, true);
  EXPECT_EQ(shown.out,
            "2026-12-10T10:13:19.000000Z  -- Logging started\n"
            "2026-12-10T10:13:19.123456Z  00000000  47 50 53 20 66 69 78 0a                        "
            "   |GPS fix.|\n"
            "2026-12-10T10:13:20.000001Z  00000008  01 1b 5b 32 4a 09 7f c3  a9 c3 0a              "
            "   |..[2J......|\n"
            "2026-12-10T10:13:21.000000Z  -- Logging stopped\n");
}

// Only the run at 20.000001 lies between 19.5 and 20.5. The runs and both event rows outside that
// range are dropped.
TEST_F(ShowTest, FromAndToKeepTheRunsBetween) {
  const Shown shown = Show({log.string()}, false, ParseIndexTime("2026-12-10T10:13:19.5Z"),
                           ParseIndexTime("2026-12-10T10:13:20.5Z"));
  EXPECT_EQ(shown.out, "2026-12-10T10:13:20.000001Z  \\x01\\x1b[2J\t\\x7f\xc3\xa9\\xc3\n");
}

// Both rotated logs print before the live one, and the one without the "-1" suffix comes first.
// Their index files have no header line and are still read. The upper bound 19.2 cuts off the
// 20.000001 run and the stopped event.
TEST_F(ShowTest, RotatedFilesComeFirstOldestFirst) {
  Write(dir / "log-20261210-101318-1.txt", "second\n");
  Write(dir / "log-20261210-101318-1.txt.times", "0\t7\t2026-12-10T10:13:18.500000Z\n");
  Write(dir / "log-20261210-101318.txt", "first\n");
  Write(dir / "log-20261210-101318.txt.times", "0\t6\t2026-12-10T10:13:18.000000Z\n");
  const Shown shown = Show({log.string()}, false, ParseIndexTime("2026-12-10T10:13:18Z"),
                           ParseIndexTime("2026-12-10T10:13:19.2Z"));
  EXPECT_EQ(shown.out,
            "2026-12-10T10:13:18.000000Z  first\n"
            "2026-12-10T10:13:18.500000Z  second\n"
            "2026-12-10T10:13:19.000000Z  -- Logging started\n"
            "2026-12-10T10:13:19.123456Z  GPS fix\n");
}

// A log with no index prints its bytes once, under "-" in place of a time, with "\0" shown as
// \x00. It also writes one note to standard error and still returns status 0. A missing file and a
// folder each return status 1 with their own message.
TEST_F(ShowTest, ALogWithoutIndexIsShownWithoutTimesAndSaysSoOnce) {
  const auto bare = dir / "bare.bin";
  Write(bare, std::string("ab\0\n", 4));
  const Shown shown = Show({bare.string()});
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.out, "-  ab\\x00\n");
  EXPECT_EQ(shown.err, "corvessa-logger: " + bare.string() +
                           " has no time index; its bytes are shown without times\n");

  const Shown missing = Show({(dir / "none.txt").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err,
            "corvessa-logger: cannot read " + (dir / "none.txt").string() + ": no such file\n");

  const Shown folder = Show({dir.path().string()});
  EXPECT_EQ(folder.status, 1);
  EXPECT_EQ(folder.err, "corvessa-logger: cannot read " + dir.path().string() + ": is a folder\n");
}

// The index ends at offset 19, so the appended "more" has no time. It is printed after the last
// index row, under "-".
TEST_F(ShowTest, BytesTheIndexDoesNotReachYetAreShownAfterIt) {
  std::ofstream(log, std::ios::binary | std::ios::app) << "more";
  const Shown shown = Show({log.string()});
  EXPECT_TRUE(shown.out.ends_with("Logging stopped\n-  more\n")) << shown.out;
}

}  // namespace
}  // namespace service
