// The logger's run over pseudo-terminals: it resumes the stored ports, follows the settings
// file as it changes, reopens log files on request and stops cleanly, and says so line by line.
#include "service/logger_service.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "logging/logfile/flush_batch.h"
#include "service/logger_commands.h"
#include "service/logger_state.h"
#include "service/service_manager.h"
#include "tests/service/fake_machine.h"
#include "tests/support/fake_port_device.h"
#include "tests/support/other_program.h"
#include "tests/support/pty_pair.h"
#include "tests/support/test_files.h"

namespace service {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using service_testing::FakeMachine;
using testing::HasSubstr;
using testing_support::Bytes;
using testing_support::FileBytes;
using testing_support::PtyPair;
using testing_support::RandomBytes;

bool Eventually(const std::function<bool()>& condition, std::chrono::seconds timeout = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

std::string ReadText(const fs::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The run on a thread of its own, its signals through a pipe the test writes to, its lines in
// a file and what it tells the service manager in a list.
class LoggerServiceTest : public testing::Test {
 protected:
  LoggerServiceTest() {
    EXPECT_EQ(::pipe2(m_signals, O_CLOEXEC | O_NONBLOCK), 0);
    m_linesFd = ::open(LinesFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  }
  ~LoggerServiceTest() override {
    if (m_runner.joinable()) {
      Signal(SIGTERM);
      m_runner.join();
    }
    for (int fd : {m_signals[0], m_signals[1], m_linesFd}) ::close(fd);
  }

  void StartRun() {
    m_lines = std::make_unique<StatusLines>(m_linesFd);
    m_logger = std::make_unique<LoggerService>(machine.places, *m_lines,
                                               [this](const std::string& state) {
                                                 if (alsoTell) alsoTell(state);
                                                 std::lock_guard lock(m_mutex);
                                                 m_told.push_back(state);
                                               });
    if (!metricsFile.empty()) m_logger->KeepMetricsIn(metricsFile);
    if (!stateFile.empty()) m_logger->KeepStateIn(stateFile);
    if (watchdog.count() != 0) m_logger->KeepWatchdog(watchdog);
    m_runner = std::thread([this] {
      m_exit = m_logger->Run(m_signals[0], [this] {
        std::vector<int> came;
        unsigned char number;
        while (::read(m_signals[0], &number, 1) == 1) came.push_back(number);
        return came;
      });
    });
    ASSERT_TRUE(Eventually([this] { return Told("READY=1"); }));
  }

  int StopRun() {
    Signal(SIGTERM);
    m_runner.join();
    return m_exit;
  }

  void Signal(int number) {
    const auto byte = static_cast<unsigned char>(number);
    ASSERT_EQ(::write(m_signals[1], &byte, 1), 1);
  }

  bool Told(const std::string& state) {
    std::lock_guard lock(m_mutex);
    return std::find(m_told.begin(), m_told.end(), state) != m_told.end();
  }

  fs::path LinesFile() const { return machine.dir / "lines.txt"; }
  std::string Lines() const { return ReadText(LinesFile()); }
  bool Said(const std::string& line) const {
    return Lines().find(line + "\n") != std::string::npos;
  }

  static bool Logged(const fs::path& file, const Bytes& bytes) { return FileBytes(file) == bytes; }

  FakeMachine machine;
  PtyPair first, second, third;
  fs::path metricsFile;  // given to the run when set before StartRun
  fs::path stateFile;  // likewise
  std::chrono::microseconds watchdog{0};  // likewise
  LoggerService::Notify alsoTell;  // when set, what the run tells goes there too

 private:
  int m_signals[2] = {-1, -1};
  int m_linesFd = -1;
  std::unique_ptr<StatusLines> m_lines;
  std::unique_ptr<LoggerService> m_logger;
  std::thread m_runner;
  int m_exit = -1;
  std::mutex m_mutex;
  std::vector<std::string> m_told;
};

TEST_F(LoggerServiceTest, ResumesStoredPortsFollowsEnableAndDisableAndStopsWithEveryByte) {
  machine.AddPort("ttyA0", first);
  machine.AddPort("ttyA1", second);
  machine.AddPort("ttyA2", third);
  machine.StorePort("ttyA0", true, machine.Path("a0.log"));
  machine.StorePort("ttyA1", true, machine.Path("a1.log"));
  StartRun();
  EXPECT_TRUE(Said("ttyA0: Logging started (" + machine.Path("a0.log").string() + ", 9600 8N1)"))
      << Lines();
  EXPECT_TRUE(Eventually([this] { return Told("STATUS=Logging 2 of 2 ports marked logging"); }));

  const Bytes toA0 = RandomBytes(30000, 1), toA1 = RandomBytes(20000, 2);
  first.Send(toA0);
  second.Send(toA1);
  ASSERT_TRUE(Eventually([&] { return Logged(machine.Path("a0.log"), toA0); }));
  ASSERT_TRUE(Eventually([&] { return Logged(machine.Path("a1.log"), toA1); }));

  // enable and disable change the settings file; the run sees it without a signal.
  Command enable;
  enable.port = "ttyA2";
  enable.changes.push_back(
      [&](CRedirectPort& task) { task.m_strFile = machine.Path("a2.log").string(); });
  std::ostringstream err;
  ASSERT_EQ(EnablePort(enable, machine.places, err), 0);
  ASSERT_TRUE(Eventually([&] { return Said("ttyA2: Logging started (" +
                                           machine.Path("a2.log").string() +
                                           ", 9600 8N1, hardware flow control)"); }))
      << Lines();
  Command disable;
  disable.port = "ttyA1";
  ASSERT_EQ(DisablePort(disable, machine.places, err), 0);
  ASSERT_TRUE(Eventually([&] { return Said("ttyA1: Logging stopped"); })) << Lines();

  const Bytes toA2 = RandomBytes(10000, 3), lastToA0 = RandomBytes(5000, 4);
  third.Send(toA2);
  first.Send(lastToA0);
  second.Send(RandomBytes(100, 5));
  ASSERT_TRUE(Eventually([&] { return Logged(machine.Path("a2.log"), toA2); }));
  // Whatever was read when the stop came is in the file.
  Bytes allToA0 = toA0;
  allToA0.insert(allToA0.end(), lastToA0.begin(), lastToA0.end());
  ASSERT_TRUE(Eventually([&] { return FileBytes(machine.Path("a0.log")).size() == allToA0.size(); }));
  EXPECT_EQ(StopRun(), 0);
  EXPECT_EQ(FileBytes(machine.Path("a0.log")), allToA0);
  EXPECT_EQ(FileBytes(machine.Path("a1.log")), toA1) << "nothing after the disable";
  EXPECT_TRUE(Said("ttyA0: Logging stopped"));
  EXPECT_TRUE(Said("ttyA2: Logging stopped"));
  EXPECT_TRUE(Told("STOPPING=1"));
  // The run reads the settings; it writes none of them.
  EXPECT_EQ(machine.store.Load("ttyA0")->at("logging"), StoredValue(1u));
  EXPECT_EQ(machine.store.Load("ttyA2")->at("logging"), StoredValue(1u));
}

TEST_F(LoggerServiceTest, HangupAppliesNewLineSettingsAndANewFileToARunningPort) {
  machine.AddPort("ttyB0", first);
  machine.StorePort("ttyB0", true, machine.Path("b0.log"));
  // Kept in another folder through a link, the file changes where the run does not watch:
  // only the signal tells.
  const fs::path target = machine.dir / "elsewhere/settings.toml";
  fs::create_directories(target.parent_path());
  fs::rename(machine.store.file(), target);
  fs::create_symlink(target, machine.store.file());
  StartRun();
  machine.store.Save("ttyB0", {{"baudrate", 115200u}, {"parity", 2u}});
  std::this_thread::sleep_for(300ms);
  ASSERT_THAT(Lines(), testing::Not(HasSubstr("Line settings")));
  Signal(SIGHUP);
  ASSERT_TRUE(Eventually([&] { return Said("ttyB0: Line settings now 115200 8E1"); })) << Lines();
  EXPECT_TRUE(Told("RELOADING=1"));

  first.Send(RandomBytes(100, 6));
  ASSERT_TRUE(Eventually([&] { return FileBytes(machine.Path("b0.log")).size() == 100; }));
  machine.store.Save("ttyB0", {{"file", machine.Path("b0-new.log").string()}});
  Signal(SIGHUP);
  ASSERT_TRUE(Eventually([&] { return Said("ttyB0: Logging started (" +
                                           machine.Path("b0-new.log").string() +
                                           ", 115200 8E1)"); }))
      << Lines();
  const Bytes next = RandomBytes(200, 7);
  first.Send(next);
  ASSERT_TRUE(Eventually([&] { return Logged(machine.Path("b0-new.log"), next); }));
  EXPECT_EQ(FileBytes(machine.Path("b0.log")).size(), 100u);
  EXPECT_EQ(StopRun(), 0);
}

// The device keeps the line it had and says why; the file goes on, and the store keeps the
// choice for the next start.
TEST_F(LoggerServiceTest, LineSettingsTheDeviceRefusesAreSaidWithWhy) {
  machine.AddPort("ttyG0", first);
  machine.StorePort("ttyG0", true, machine.Path("g0.log"));
  StartRun();
  ASSERT_TRUE(Eventually([&] { return Said("ttyG0: Logging started (" +
                                           machine.Path("g0.log").string() + ", 9600 8N1)"); }))
      << Lines();
  // One and a half stop bits exist only with five data bits.
  machine.store.Save("ttyG0", {{"stopbits", 1u}});
  ASSERT_TRUE(Eventually([&] {
    return Said("ttyG0: Line settings 9600 8N1.5 not taken: the device refused these settings");
  })) << Lines();
  const Bytes bytes = RandomBytes(300, 13);
  first.Send(bytes);
  EXPECT_TRUE(Eventually([&] { return Logged(machine.Path("g0.log"), bytes); }));
  EXPECT_EQ(machine.store.Load("ttyG0")->at("stopbits"), StoredValue(1u));
  EXPECT_EQ(StopRun(), 0);
}

TEST_F(LoggerServiceTest, AnUnreadableSettingsFileLeavesThePortsAsTheyAre) {
  machine.AddPort("ttyC0", first);
  machine.StorePort("ttyC0", true, machine.Path("c0.log"));
  StartRun();
  std::ofstream(machine.store.file()) << "[ttyC0]\nlogging = \n";
  ASSERT_TRUE(Eventually([&] { return Lines().find("cannot be read") != std::string::npos; }));
  EXPECT_THAT(Lines(), HasSubstr("corvessa-logger: settings file " +
                                 machine.store.file().string() +
                                 " cannot be read (not valid TOML at line 2"));
  const Bytes bytes = RandomBytes(1000, 8);
  first.Send(bytes);
  EXPECT_TRUE(Eventually([&] { return Logged(machine.Path("c0.log"), bytes); }));
  EXPECT_EQ(StopRun(), 0);
}

TEST_F(LoggerServiceTest, UserSignalOneReopensALogFileMovedAwayAtItsPath) {
  machine.AddPort("ttyD0", first);
  machine.StorePort("ttyD0", true, machine.Path("d0.log"));
  StartRun();
  const Bytes before = RandomBytes(3000, 9), after = RandomBytes(4000, 10);
  first.Send(before);
  ASSERT_TRUE(Eventually([&] { return Logged(machine.Path("d0.log"), before); }));
  fs::rename(machine.Path("d0.log"), machine.Path("d0.log.1"));
  Signal(SIGUSR1);
  ASSERT_TRUE(Eventually([&] { return Said("corvessa-logger: log files reopen at their paths"); }));
  first.Send(after);
  ASSERT_TRUE(Eventually([&] { return Logged(machine.Path("d0.log"), after); }));
  EXPECT_EQ(FileBytes(machine.Path("d0.log.1")), before);
  EXPECT_EQ(StopRun(), 0);
}

TEST_F(LoggerServiceTest, APortTakenOutOfTheSettingsStops) {
  machine.AddPort("ttyE0", first);
  machine.StorePort("ttyE0", true, machine.Path("e0.log"));
  StartRun();
  std::ofstream(machine.store.file()) << "# nothing stored\n";
  EXPECT_TRUE(Eventually([&] { return Said("ttyE0: Logging stopped"); })) << Lines();
  EXPECT_EQ(StopRun(), 0);
}

// A disk that cannot store what is written to one log, as a failing disk's write-back does.
int FailFlushesOfA0(int fd) {
  const fs::path file = fs::read_symlink("/proc/self/fd/" + std::to_string(fd));
  if (file.filename() != "a0.log") return ::fdatasync(fd);
  errno = EIO;
  return -1;
}

// A disk with a file it cannot store cannot flush the file system that holds it either.
int FailEveryFileSystemFlush(int /*fd*/) {
  errno = EIO;
  return -1;
}

// Said with its reason as it happens, and the run does not end as if every byte were stored.
TEST_F(LoggerServiceTest, ALogTheDiskCouldNotStoreIsSaidAndTheRunEndsWithStatusOne) {
  machine.AddPort("ttyA0", first);
  machine.AddPort("ttyA1", second);
  machine.StorePort("ttyA0", true, machine.Path("a0.log"));
  machine.StorePort("ttyA1", true, machine.Path("a1.log"));
  FlushBatch::SetSyncs({&FailFlushesOfA0, &FailEveryFileSystemFlush});
  struct SoundDiskAgain {
    ~SoundDiskAgain() { FlushBatch::SetSyncs(FlushBatch::kSystemSyncs); }
  } soundDiskAgain;
  StartRun();
  const Bytes bytes = RandomBytes(3000, 11);
  first.Send(bytes);
  second.Send(bytes);
  ASSERT_TRUE(Eventually([&] { return Logged(machine.Path("a0.log"), bytes); }));
  ASSERT_TRUE(Eventually([&] { return Logged(machine.Path("a1.log"), bytes); }));
  EXPECT_EQ(StopRun(), 1);
  EXPECT_TRUE(Said("ttyA0: Encountered a hardware I/O error while accessing " +
                   machine.Path("a0.log").string() +
                   ". (the disk could not store what was written)"))
      << Lines();
  EXPECT_TRUE(Said("ttyA1: Logging stopped")) << Lines();
  EXPECT_TRUE(Said("corvessa-logger: not every byte read is on the disk: ttyA0 (see the file "
                   "errors above)"))
      << Lines();
}

// Another program has the port, perhaps another copy of Corvessa logging into the same file:
// the file stays whole while the port is tried again, and logging starts once it is free.
TEST_F(LoggerServiceTest, AHeldPortIsTriedAgainWithoutEmptyingItsFile) {
  machine.AddPort("ttyF0", first);
  machine.StorePort("ttyF0", true, machine.Path("f0.log"));
  const Bytes theirs = RandomBytes(500, 11);
  testing_support::WriteFileBytes(machine.Path("f0.log"), theirs);
  auto other = std::make_unique<testing_support::OtherProgram>(first.devicePath());
  StartRun();
  ASSERT_TRUE(Eventually([&] { return Lines().find("ttyF0: Unable open port: in use by sleep") !=
                                      std::string::npos; }))
      << Lines();
  EXPECT_TRUE(Told("STATUS=Logging 0 of 1 ports marked logging"));
  EXPECT_EQ(FileBytes(machine.Path("f0.log")), theirs);
  other.reset();
  ASSERT_TRUE(Eventually([&] { return Said("ttyF0: Logging started (" +
                                           machine.Path("f0.log").string() + ", 9600 8N1)"); }))
      << Lines();
  const Bytes ours = RandomBytes(700, 12);
  first.Send(ours);
  EXPECT_TRUE(Eventually([&] { return Logged(machine.Path("f0.log"), ours); }));
  EXPECT_EQ(StopRun(), 0);
}

// A silent port is said as a warning and, with reopen on, reopened; the metrics file follows
// each change, its counters going up.
TEST_F(LoggerServiceTest, ASilentPortIsReopenedAndTheMetricsFollow) {
  machine.AddPort("ttyA0", first);
  machine.StorePort("ttyA0", true, machine.Path("a0.log"));
  {
    CRedirectPort task("ttyA0", false, nullptr, 0, machine.places.Opener(), machine.store);
    task.LoadSettings();
    task.m_options.silence = 1;
    task.m_options.reopenOnSilence = 1;
    ASSERT_TRUE(task.SaveSettings());
  }
  metricsFile = machine.Path("corvessa.prom");
  StartRun();
  const auto metrics = [this] { return ReadText(metricsFile); };
  EXPECT_THAT(metrics(), HasSubstr("corvessa_port_logging{port=\"ttyA0\"} 1\n"));
  first.Send(RandomBytes(100, 6));
  ASSERT_TRUE(Eventually([&] { return Said("ttyA0: No data for 1 second"); })) << Lines();
  ASSERT_TRUE(Eventually([&] {
    return Lines().find("ttyA0: Port reopened after 1 second of silence (" +
                        machine.Path("a0.log").string()) != std::string::npos;
  })) << Lines();
  ASSERT_TRUE(Eventually([&] {
    return metrics().find("corvessa_port_reconnects_total{port=\"ttyA0\"} 1\n") !=
           std::string::npos;
  })) << metrics();
  const std::string text = metrics();
  EXPECT_THAT(text, HasSubstr("corvessa_port_received_bytes_total{port=\"ttyA0\"} 100\n"));
  EXPECT_THAT(text, HasSubstr("corvessa_port_written_bytes_total{port=\"ttyA0\"} 100\n"));
  EXPECT_THAT(text, HasSubstr("corvessa_port_silence_alarms_total{port=\"ttyA0\"} 1\n"));
  EXPECT_THAT(text, HasSubstr("# TYPE corvessa_port_received_bytes_total counter\n"));
  EXPECT_EQ(StopRun(), 0);
  EXPECT_EQ(FileBytes(machine.Path("a0.log")), RandomBytes(100, 6)) << "the same file goes on";
  EXPECT_THAT(metrics(), HasSubstr("corvessa_port_state{port=\"ttyA0\",state=\"stopped\"} 1\n"));
  EXPECT_THAT(metrics(), HasSubstr("corvessa_port_logging{port=\"ttyA0\"} 0\n"));
}

// The metrics name the adapter behind a port where the kernel tells it, beside the port's
// name; a port without one (a built-in UART) keeps the name alone.
TEST_F(LoggerServiceTest, TheMetricsCarryTheAdaptersIdentityWhereKnown) {
  machine.AddPort("ttyA0", first);
  machine.AddPort("ttyA1", second);
  machine.StorePort("ttyA0", true, machine.Path("a0.log"));
  machine.StorePort("ttyA1", true, machine.Path("a1.log"));
  struct stat node {};
  ASSERT_EQ(::stat(first.devicePath().c_str(), &node), 0);
  const fs::path usb = machine.sysfs / "devices/usb1/1-1";
  fs::create_directories(usb / "1-1:1.0/ttyUSB0");
  std::ofstream(usb / "idVendor") << "0403\n";
  std::ofstream(usb / "idProduct") << "6001\n";
  std::ofstream(usb / "serial") << "A50285BI\n";
  fs::create_directories(machine.sysfs / "dev/char");
  fs::create_directory_symlink(usb / "1-1:1.0/ttyUSB0",
                               machine.sysfs / "dev/char" /
                                   (std::to_string(major(node.st_rdev)) + ":" +
                                    std::to_string(minor(node.st_rdev))));
  metricsFile = machine.Path("corvessa.prom");
  StartRun();
  const std::string usbLabels = "port=\"ttyA0\",identity=\"usb 0403:6001 serial A50285BI if00\"";
  ASSERT_TRUE(Eventually([&] {
    return ReadText(metricsFile).find("corvessa_port_logging{" + usbLabels + "} 1\n") !=
           std::string::npos;
  })) << ReadText(metricsFile);
  EXPECT_THAT(ReadText(metricsFile), HasSubstr("corvessa_port_state{" + usbLabels +
                                               ",state=\"logging\"} 1\n"));
  EXPECT_THAT(ReadText(metricsFile), HasSubstr("corvessa_port_logging{port=\"ttyA1\"} 1\n"));
  EXPECT_EQ(StopRun(), 0);
}

// status reads what the run publishes in its runtime folder: each port's state and counts,
// caught up at the latest one interval after the bytes came; once the run ends, nothing runs.
TEST_F(LoggerServiceTest, StatusShowsWhatTheRunningLoggerDoesAndNothingOnceItEnds) {
  machine.AddPort("ttyA0", first);
  machine.AddPort("ttyA1", second);
  machine.StorePort("ttyA0", true, machine.Path("a0.log"));
  machine.StorePort("ttyA1", false, machine.Path("a1.log"));
  const fs::path run = machine.dir / "run";
  fs::create_directories(run);
  stateFile = StateFileIn(run, machine.store.file());
  const auto status = [&] {
    std::ostringstream out;
    const int exit = ShowStatus(machine.store.file(), {run}, out);
    return std::pair{exit, out.str()};
  };
  ASSERT_EQ(status().first, kExitNotRunning);
  StartRun();
  const auto [exit, shown] = status();
  EXPECT_EQ(exit, 0);
  EXPECT_THAT(shown, HasSubstr("ttyA0\tlogging\treceived 0 bytes, 0 in the file\tno byte yet\t"
                                      "line errors: none\treconnects 0\n"));
  EXPECT_THAT(shown, HasSubstr("ttyA1\tstopped\t"));

  first.Send(RandomBytes(700, 14));
  const std::string counted = "ttyA0\tlogging\treceived 700 bytes, 700 in the file\tlast byte ";
  ASSERT_TRUE(Eventually([&] { return status().second.find(counted) != std::string::npos; },
                         LoggerService::kMetricsInterval + 5s))
      << status().second;
  EXPECT_EQ(StopRun(), 0);
  EXPECT_EQ(status(), std::pair(kExitNotRunning, "corvessa-logger is not running for " +
                                                     machine.store.file().string() + "\n"));
  EXPECT_FALSE(fs::exists(stateFile)) << "the run takes its state along";
}

// The service manager's end of NOTIFY_SOCKET: a Unix datagram socket in the test's folder,
// named in the environment together with the watchdog's interval, as systemd does.
class NotifySocket {
 public:
  NotifySocket(const fs::path& path, std::chrono::microseconds watchdog)
      : m_fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.string().copy(address.sun_path, sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
        << std::strerror(errno);
    ::setenv("NOTIFY_SOCKET", path.c_str(), 1);
    ::setenv("WATCHDOG_USEC", std::to_string(watchdog.count()).c_str(), 1);
    ::unsetenv("WATCHDOG_PID");
  }
  ~NotifySocket() {
    ::unsetenv("NOTIFY_SOCKET");
    ::unsetenv("WATCHDOG_USEC");
    ::close(m_fd);
  }

  // When each "WATCHDOG=1" came during the next `span`.
  std::vector<std::chrono::steady_clock::time_point> PingsFor(std::chrono::milliseconds span) {
    std::vector<std::chrono::steady_clock::time_point> pings;
    const auto end = std::chrono::steady_clock::now() + span;
    for (auto now = std::chrono::steady_clock::now(); now < end;
         now = std::chrono::steady_clock::now()) {
      pollfd wait{m_fd, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
      if (::poll(&wait, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
      char message[256];
      const ssize_t size = ::recv(m_fd, message, sizeof message, 0);
      if (size > 0 && std::string(message, static_cast<size_t>(size)) == "WATCHDOG=1")
        pings.push_back(std::chrono::steady_clock::now());
    }
    return pings;
  }

 private:
  int m_fd;
};

// The watchdog, as systemd sets it up, hears from a run whose loop turns, every half
// interval; a reader that hangs in the driver for longer than the interval stops it, and the
// journal names the port.
TEST_F(LoggerServiceTest, TheWatchdogIsFedAtItsPaceUntilAReaderHangsInTheDriver) {
  testing_support::FakePortOpener fakes;
  testing_support::FakePortDevice& device = fakes.Add("ttyA0");
  machine.AddPort("ttyA0", first);  // listed; its device is the fake one
  machine.places.opener = &fakes;
  machine.StorePort("ttyA0", true, machine.Path("a0.log"));
  NotifySocket manager(machine.dir / "notify", 400ms);
  watchdog = WatchdogInterval();
  ASSERT_EQ(watchdog, 400ms);
  alsoTell = TellServiceManager;
  StartRun();
  ASSERT_TRUE(Eventually([&] { return Said("ttyA0: Logging started (" +
                                           machine.Path("a0.log").string() + ", 9600 8N1)"); }))
      << Lines();
  const auto pings = manager.PingsFor(2s);
  EXPECT_GE(pings.size(), 7u) << "one every 200 ms";
  EXPECT_LE(pings.size(), 11u);
  for (size_t i = 1; i < pings.size(); ++i)
    EXPECT_LT(pings[i] - pings[i - 1], 400ms) << "a ping within every interval";

  device.HoldReads();
  device.Feed({1, 2, 3});
  ASSERT_TRUE(device.AwaitHeldRead());
  ASSERT_TRUE(Eventually([&] { return Lines().find("ttyA0: stuck in a driver call for ") !=
                                      std::string::npos; }))
      << Lines();
  manager.PingsFor(50ms);  // one sent before the line may still be queued
  EXPECT_THAT(manager.PingsFor(1s), testing::IsEmpty()) << "no sign of life while a reader hangs";
  device.ReleaseReads();
  EXPECT_EQ(StopRun(), 0);
}

TEST(StatusLinesTest, CarryTheirPriorityOnlyIntoTheJournalAndRepeatNothing) {
  testing_support::TempDir dir;
  const fs::path file = dir / "stderr";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  struct stat status {};
  ASSERT_EQ(::fstat(fd, &status), 0);
  ::setenv("JOURNAL_STREAM", "1:2", 1);  // another stream than ours
  StatusLines terminal(fd);
  terminal.Port("ttyUSB0", StatusSeverity::kWarning, "Port lost, waiting for it to return");
  const std::string ours = std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
  ::setenv("JOURNAL_STREAM", ours.c_str(), 1);
  StatusLines journal(fd);
  for (int i = 0; i < 3; ++i)
    journal.Port("ttyUSB0", StatusSeverity::kFailure, "Unable open port: no such device");
  journal.Port("ttyS0", StatusSeverity::kFailure, "Unable open port: no such device");
  journal.Port("ttyUSB0", StatusSeverity::kInformation, "Logging resumed");
  journal.Program(StatusSeverity::kWarning, "a warning");
  ::unsetenv("JOURNAL_STREAM");
  ::close(fd);
  EXPECT_EQ(ReadText(file),
            "ttyUSB0: Port lost, waiting for it to return\n"
            "<3>ttyUSB0: Unable open port: no such device\n"
            "<3>ttyS0: Unable open port: no such device\n"
            "<6>ttyUSB0: Logging resumed\n"
            "<4>corvessa-logger: a warning\n");
}

}  // namespace
}  // namespace service
