// What a running logger publishes for `status`, and what status makes of it: the file read
// back as written, the lines it shows, and "not running" wherever no live logger of the same
// settings file wrote it.
#include "service/logger_state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "tests/support/test_environment.h"

namespace service {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

// Only the port and state are set; every counter keeps its default, which the status lines below
// show as zero bytes, no line errors and zero reconnects.
PortSample Sample(std::string port, PortState state) {
  PortSample sample;
  sample.port = std::move(port);
  sample.state = state;
  return sample;
}

// The time is fixed at 1'800'000'000, so a test can pass that same value as "now" and have each
// age come from lastByteTime alone.
PublishedState StateOf(fs::path settings, pid_t pid, std::vector<PortSample> ports) {
  return {std::move(settings), pid, 1'800'000'000, std::move(ports)};
}

TEST(LoggerStateTest, ReadsBackWhatWasWritten) {
  PortSample busy = Sample("ttyUSB0", PortState::kSilent);
  // The byte counts exceed 32 bits, so the round trip fails unless the text form keeps the full
  // 64-bit values.
  busy.receivedBytes = 123456789012;
  busy.writtenBytes = 123456789000;
  busy.lastByteTime = 1'799'999'000;
  // Each line-error field gets a different number, so a swap of two fields in writing or parsing
  // shows up as a mismatch.
  busy.lineErrors = {.overrun = 1, .bufferOverrun = 2, .frame = 3, .parity = 4, .breaks = 5};
  busy.reconnects = 6;
  busy.fileErrors = 7;
  busy.silenceAlarms = 8;
  const PublishedState written =
      StateOf("/etc/corvessa/settings.toml", 42, {busy, Sample("ttyS0", PortState::kWaiting)});
  const auto read = ParseState(StateText(written));
  ASSERT_TRUE(read) << StateText(written);
  EXPECT_EQ(read->settingsFile, written.settingsFile);
  EXPECT_EQ(read->pid, 42);
  EXPECT_EQ(read->time, written.time);
  ASSERT_EQ(read->ports.size(), 2u);
  const PortSample& back = read->ports[0];
  EXPECT_EQ(back.port, "ttyUSB0");
  EXPECT_EQ(back.state, PortState::kSilent);
  EXPECT_EQ(back.receivedBytes, busy.receivedBytes);
  EXPECT_EQ(back.writtenBytes, busy.writtenBytes);
  EXPECT_EQ(back.lastByteTime, busy.lastByteTime);
  EXPECT_EQ(back.lineErrors.overrun, 1u);
  EXPECT_EQ(back.lineErrors.bufferOverrun, 2u);
  EXPECT_EQ(back.lineErrors.frame, 3u);
  EXPECT_EQ(back.lineErrors.parity, 4u);
  EXPECT_EQ(back.lineErrors.breaks, 5u);
  EXPECT_EQ(back.reconnects, 6u);
  EXPECT_EQ(back.fileErrors, 7u);
  EXPECT_EQ(back.silenceAlarms, 8u);
  EXPECT_EQ(read->ports[1].state, PortState::kWaiting);
}

// Each bad text starts from, or imitates, a valid state, so only the damage named beside it can
// make ParseState refuse it.
TEST(LoggerStateTest, RefusesWhatIsNoStateFile) {
  const std::string good = StateText(StateOf("/s.toml", 42, {Sample("ttyS0", PortState::kLogging)}));
  for (const std::string& bad :
       {std::string(), std::string("settings\t/s.toml\npid\t42\ntime\t1\n"),  // no header
        good.substr(0, good.find("pid")),                                    // cut short
        good + "port\tttyS1\tasleep\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\n",   // no such state
        good + "port\tttyS1\tlogging\t0\t0\n",                              // fields missing
        good + "pid\tforty\n", good + "color\tblue\n"})
    EXPECT_FALSE(ParseState(bad)) << bad;
}

// Pairs one port's sample with the exact tab-separated line StatusText must print for it.
struct StatusCase {
  PortSample port;
  std::string line;
};

// Takes the sample by value, changes the copy and returns it, so a changed sample can be built
// inside an array initializer.
PortSample With(PortSample sample, const std::function<void(PortSample&)>& change) {
  change(sample);
  return sample;
}

TEST(LoggerStateTest, StatusShowsEachPortOnALine) {
  // Equal to StateOf's time: lastByteTime now - 12 prints "12 s ago", now - 600 prints "10 min
  // ago" and now - 3 * 3600 prints "3 h ago".
  const int64_t now = 1'800'000'000;
  const StatusCase cases[] = {
      {Sample("ttyS0", PortState::kStopped),
       "ttyS0\tstopped\treceived 0 bytes, 0 in the file\tno byte yet\tline errors: none\treconnects 0"},
      {With(Sample("ttyUSB0", PortState::kLogging),
            [&](PortSample& p) {
              p.receivedBytes = 1000;
              p.writtenBytes = 990;
              p.lastByteTime = now - 12;
              p.reconnects = 2;
            }),
       "ttyUSB0\tlogging\treceived 1000 bytes, 990 in the file\tlast byte 12 s ago\tline "
       "errors: none\treconnects 2"},
      {With(Sample("ttyUSB1", PortState::kSilent),
            [&](PortSample& p) {
              p.lastByteTime = now - 600;
              p.lineErrors.frame = 3;
              p.lineErrors.parity = 1;
            }),
       "ttyUSB1\tsilent\treceived 0 bytes, 0 in the file\tlast byte 10 min ago\tline errors: 3 "
       "framing, 1 parity\treconnects 0"},
      {With(Sample("ttyACM0", PortState::kWaiting),
            [&](PortSample& p) { p.lastByteTime = now - 3 * 3600; }),
       "ttyACM0\twaiting\treceived 0 bytes, 0 in the file\tlast byte 3 h ago\tline errors: "
       "none\treconnects 0"},
  };
  // Each case goes in a state of its own with that one port, so the output is the header line
  // followed by exactly that port's line.
  for (const StatusCase& one : cases) {
    const std::string text = StatusText(StateOf("/etc/corvessa/settings.toml", 42, {one.port}), now);
    EXPECT_EQ(text, "corvessa-logger (pid 42) logs for /etc/corvessa/settings.toml\n" + one.line +
                        "\n");
  }
  // With no ports the body reads "no ports"; a state 10 s old shows no warning, while one 300 s
  // old is flagged as 5 min old.
  PublishedState old = StateOf("/s.toml", 42, {});
  EXPECT_EQ(StatusText(old, old.time + 10), "corvessa-logger (pid 42) logs for /s.toml\nno ports\n");
  EXPECT_THAT(StatusText(old, old.time + 300),
              HasSubstr("; its state is 5 min old: is it hung?\n"));
}

// A pid that was this process's child and is gone now.
pid_t GonePid() {
  // The child exits at once and is reaped, so the returned pid names no running process unless the
  // system reuses it.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST(LoggerStateTest, StatusSaysNotRunningUnlessALiveLoggerOfTheSameSettingsWroteIt) {
  testing_support::TempDir dir;
  const fs::path settings = dir / "settings.toml", other = dir / "other.toml";
  const fs::path empty = dir / "empty", run = dir / "run";
  fs::create_directories(empty);
  fs::create_directories(run);
  std::ofstream(settings) << "";
  // Every state goes to the file named for `settings`, whatever settings file it claims, so a
  // mismatch must be caught from the file's content.
  const auto write = [&](const fs::path& servedFile, pid_t pid) {
    std::ofstream(StateFileIn(run, settings))
        << StateText(StateOf(servedFile, pid, {Sample("ttyS0", PortState::kLogging)}));
  };
  const auto status = [&](const std::vector<fs::path>& folders) {
    std::ostringstream out;
    const int exit = ShowStatus(settings, folders, out);
    return std::pair{exit, out.str()};
  };
  const std::string notRunning = "corvessa-logger is not running for " + settings.string() + "\n";

  // The folder holds no state file at all.
  EXPECT_EQ(status({empty}), std::pair(kExitNotRunning, notRunning)) << "no file";
  write(settings, GonePid());
  EXPECT_EQ(status({run}), std::pair(kExitNotRunning, notRunning)) << "its logger is gone";
  // The writer is alive (this very process), but the state names another settings file.
  write(other, ::getpid());
  EXPECT_EQ(status({run}), std::pair(kExitNotRunning, notRunning)) << "another settings file";
  // Different settings files map to different state file names in the same folder.
  EXPECT_NE(StateFileIn(run, settings), StateFileIn(run, other));

  write(settings, ::getpid());
  // Both folders are searched: the empty one yields nothing and the run folder supplies the state.
  const auto [exit, text] = status({empty, run});
  EXPECT_EQ(exit, 0);
  EXPECT_THAT(text, HasSubstr("logs for " + settings.string() + "\nttyS0\tlogging\t"));
  // The same file named through a link is the same logger's.
  fs::create_symlink(settings, dir / "link.toml");
  std::ostringstream out;
  EXPECT_EQ(ShowStatus(dir / "link.toml", {run}, out), 0) << out.str();
}

}  // namespace
}  // namespace service
