// The silence alarm of a logging task on a pseudo-terminal: when it fires, what it says, the
// reopen it may ask for, and that it costs no wake-ups where it is off.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "logging/logfile/disk_flusher.h"
#include "logging/store/settings_store.h"
#include "logging/task/redirect_port.h"
#include "serial/line_settings.h"
#include "tests/support/pty_pair.h"
#include "tests/support/recording_owner.h"
#include "tests/support/test_environment.h"
#include "tests/support/test_files.h"
#include "tests/support/thread_probe.h"

namespace {

using namespace std::chrono_literals;
using testing_support::PtyPair;
using testing_support::RecordingOwner;
using testing_support::StatusMessage;
using testing_support::TempDir;
using Clock = std::chrono::steady_clock;

constexpr int kIndex = 3;

std::string TextOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SilenceTest : public testing::Test {
 protected:
  void SetUp() override {
    task = std::make_unique<CRedirectPort>(pty.portName(), false, &owner, kIndex,
                                           serial::SystemPortOpener(), store);
    task->m_strFile = logPath.string();
  }
  bool Start(LogOptions options) {
    task->m_options = options;
    return task->StartLogging(115200, 8, serial::NOPARITY, serial::ONESTOPBIT, 0);
  }
  bool AwaitReceived(uint32_t count) {
    return owner.WaitUntil([&] { return task->m_nReceived == count; });
  }
  bool AwaitSilence(size_t times = 1) {
    return owner.WaitFor(StatusMessage(kIndex, PORT_STATUS_SILENT), times);
  }
  // The program's shared threads (the read loop, the disk flusher): the first port that needs
  // one starts it, so they are no start's own.
  static bool IsShared(pid_t tid) {
    return testing_support::ThreadName(tid).starts_with("corvessa-");
  }
  // The threads a start made: the reader's, and the silence watch's where the option is on.
  static std::vector<pid_t> ThreadsSince(const std::vector<pid_t>& before) {
    std::vector<pid_t> made;
    for (const pid_t tid : testing_support::ThreadIds())
      if (std::find(before.begin(), before.end(), tid) == before.end() && !IsShared(tid))
        made.push_back(tid);
    return made;
  }
  static std::vector<pid_t> SharedThreads() {
    std::vector<pid_t> shared;
    for (const pid_t tid : testing_support::ThreadIds())
      if (IsShared(tid)) shared.push_back(tid);
    return shared;
  }
  static uint64_t SwitchesOf(const std::vector<pid_t>& threads) {
    uint64_t total = 0;
    for (const pid_t tid : threads) total += testing_support::ContextSwitches(tid);
    return total;
  }

  TempDir dir;
  std::filesystem::path logPath = dir / "log.bin";
  PtyPair pty;
  RecordingOwner owner;
  SettingsStore store{dir / "settings.toml"};
  std::unique_ptr<CRedirectPort> task;
};

TEST_F(SilenceTest, FiresAfterItsTimeNotBeforeAndBytesBringTheStatusBack) {
  ASSERT_TRUE(Start({.timestamps = 1, .silence = 2}));
  std::this_thread::sleep_for(1200ms);
  pty.Send("a");  // the quiet begins again here
  ASSERT_TRUE(AwaitReceived(1));
  const auto lastByte = Clock::now();
  std::this_thread::sleep_for(1200ms);
  EXPECT_EQ(owner.Count(StatusMessage(kIndex, PORT_STATUS_SILENT)), 0u) << "fired early";

  ASSERT_TRUE(AwaitSilence());
  const auto firedAfter = Clock::now() - lastByte;
  EXPECT_GE(firedAfter, 2s - 50ms);
  EXPECT_LT(firedAfter, 3s);
  EXPECT_EQ(task->Status(), "No data for 2 seconds");
  EXPECT_EQ(task->m_silenceAlarms, 1u);
  EXPECT_FALSE(IsErrorStatus(PORT_STATUS_SILENT));
  EXPECT_EQ(SeverityOf(PORT_STATUS_SILENT), StatusSeverity::kWarning);
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(owner.Count(StatusMessage(kIndex, PORT_STATUS_SILENT)), 1u) << "one alarm a silence";

  pty.Send("bc");
  ASSERT_TRUE(owner.WaitFor(StatusMessage(kIndex, PORT_STATUS_DATA_AGAIN)));
  ASSERT_TRUE(AwaitReceived(3));
  EXPECT_EQ(task->Status(), "Logging started") << "the status as it was";
  EXPECT_EQ(SeverityOf(PORT_STATUS_DATA_AGAIN), StatusSeverity::kInformation);
  task->StopLogging();

  const std::string index = TextOf(logPath.string() + ".times");
  EXPECT_NE(index.find("No data for 2 seconds"), std::string::npos) << index;
  EXPECT_NE(index.find("Data again after "), std::string::npos) << index;
  EXPECT_NE(index.find(" seconds of silence"), std::string::npos) << index;
  EXPECT_EQ(TextOf(logPath), "abc");
}

TEST_F(SilenceTest, AStreamThatNeverPausesThatLongRaisesNoAlarm) {
  ASSERT_TRUE(Start({.silence = 1}));
  for (int i = 0; i < 8; ++i) {
    pty.Send("x");
    std::this_thread::sleep_for(400ms);
  }
  EXPECT_EQ(owner.Count(StatusMessage(kIndex, PORT_STATUS_SILENT)), 0u);
  EXPECT_EQ(task->m_silenceAlarms, 0u);
}

TEST_F(SilenceTest, AReopenGoesOnInTheSameFileAtEachAlarm) {
  ASSERT_TRUE(Start({.silence = 1, .reopenOnSilence = 1}));
  pty.Send("before");
  ASSERT_TRUE(AwaitReceived(6));
  for (size_t alarm = 1; alarm <= 2; ++alarm) {
    ASSERT_TRUE(AwaitSilence(alarm));
    ASSERT_TRUE(task->ReopenAfterSilence());
    EXPECT_FALSE(task->ReopenAfterSilence()) << "one reopen an alarm";
    EXPECT_TRUE(task->IsOpen());
    EXPECT_EQ(task->Status(), "Port reopened after 1 second of silence");
  }
  pty.Send("after");
  ASSERT_TRUE(AwaitReceived(11));
  task->StopLogging();
  EXPECT_EQ(TextOf(logPath), "beforeafter");
  EXPECT_EQ(task->m_silenceAlarms, 2u);
}

TEST_F(SilenceTest, WithoutReopenAnAlarmLeavesThePortAsItIs) {
  ASSERT_TRUE(Start({.silence = 1}));
  ASSERT_TRUE(AwaitSilence());
  EXPECT_FALSE(task->ReopenAfterSilence());
  EXPECT_EQ(task->Status(), "No data for 1 second");
}

// No polling: a port without the option has no thread that wakes, and one with it wakes for its
// alarm and then sleeps until bytes come. The read loop and the flusher sleep all along.
TEST_F(SilenceTest, ASilentPortWakesNothingBeyondItsOneAlarm) {
  // Some thread is there before either start: ThreadSanitizer's own, which wakes ten times a
  // second, comes with a process's first thread.
  DiskFlusher::Shared();
  std::vector<size_t> threadsMade;
  for (const uint32_t silence : {0u, 1u}) {
    SCOPED_TRACE(silence);
    const std::vector<pid_t> before = testing_support::ThreadIds();
    ASSERT_TRUE(Start({.silence = silence}));
    if (silence != 0) {
      ASSERT_TRUE(AwaitSilence());
    }
    std::this_thread::sleep_for(300ms);  // whatever the start or the alarm set going settles
    const std::vector<pid_t> made = ThreadsSince(before);
    threadsMade.push_back(made.size());
    std::vector<pid_t> watched = SharedThreads();
    watched.insert(watched.end(), made.begin(), made.end());
    const uint64_t switches = SwitchesOf(watched);
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(SwitchesOf(watched), switches);
    task->StopLogging();
    owner.Clear();
  }
  EXPECT_EQ(threadsMade[1], threadsMade[0] + 1) << "the watch's thread, only with the option";
}

}  // namespace
