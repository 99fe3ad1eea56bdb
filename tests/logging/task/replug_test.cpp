// A logging port whose device is unplugged and plugged in again: the task waits for it without
// polling and goes on into the same file, but only for the same device. The device folder
// holds links to pseudo-terminals, and a sysfs of the test's own says which USB adapter each
// one is, so nothing of the machine's is touched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "logging/store/settings_store.h"
#include "logging/task/redirect_port.h"
#include "serial/line_settings.h"
#include "serial/port_device.h"
#include "tests/support/pty_pair.h"
#include "tests/support/recording_owner.h"
#include "tests/support/test_environment.h"
#include "tests/support/test_files.h"
#include "tests/support/thread_probe.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::Bytes;
using testing_support::FileBytes;
using testing_support::PtyPair;
using testing_support::RecordingOwner;
using testing_support::StatusMessage;

constexpr int kIndex = 2;
constexpr const char* kPort = "ttyRP0";

Bytes Stream(size_t size, uint8_t first) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(first + i * 7);
  return bytes;
}

// Opens through another opener and counts the devices it handed out, so that a test knows
// when the task has looked at a device.
class CountingOpener : public serial::PortOpener {
 public:
  explicit CountingOpener(serial::PortOpener& inner) : m_inner(inner) {}
  std::unique_ptr<serial::PortDevice> Open(const std::string& name, int& error) override {
    auto device = m_inner.Open(name, error);
    if (device) ++m_opened;
    return device;
  }
  std::string DevicePath(const std::string& name) const override {
    return m_inner.DevicePath(name);
  }
  std::string DeviceFolder() const override { return m_inner.DeviceFolder(); }
  std::optional<serial::DeviceFacts> FactsOf(const std::string& name) const override {
    return m_inner.FactsOf(name);
  }
  std::optional<serial::DeviceFacts> FactsOfOpen(const serial::PortDevice& device) const override {
    return m_inner.FactsOfOpen(device);
  }
  int Opened() const { return m_opened; }

 private:
  serial::PortOpener& m_inner;
  std::atomic<int> m_opened{0};
};

// The number of the character device at `path`.
dev_t DeviceNumberOf(const fs::path& path) {
  struct stat node {};
  return ::stat(path.c_str(), &node) == 0 ? node.st_rdev : 0;
}

// Whether this process holds a descriptor of the character device `number`: by number, since a
// pseudo-terminal's node goes with its line.
bool HoldsDevice(dev_t number) {
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    struct stat open {};
    if (::stat(entry.path().c_str(), &open) == 0 && S_ISCHR(open.st_mode) &&
        open.st_rdev == number)
      return true;
  }
  return false;
}

// A front end that looks at the device as soon as it hears that the port was lost (to open
// it again, or to check its node), on the thread that tells it.
class LookingOwner : public RecordingOwner {
 public:
  explicit LookingOwner(dev_t device) : m_device(device) {}
  void PostPortMessage(uint32_t message, int wParam, int lParam) override {
    if (message == WM_PORT_STATUS && lParam == PORT_STATUS_PORT_LOST)
      m_heldWhenLost = HoldsDevice(m_device);
    RecordingOwner::PostPortMessage(message, wParam, lParam);
  }
  std::optional<bool> HeldWhenLost() const { return m_heldWhenLost; }

 private:
  const dev_t m_device;
  std::atomic<std::optional<bool>> m_heldWhenLost;
};

class ReplugTest : public testing::Test {
 protected:
  ReplugTest() {
    fs::create_directories(devices);
    Plug(*pty, "A50285BI");
    task->m_strFile = (dir / "log.bin").string();
  }

  // The adapter with this serial number appears at the port's node, as the pseudo-terminal.
  void Plug(const PtyPair& line, const std::string& serialNumber) {
    Describe(line, serialNumber);
    LinkNode(line);
  }

  // What sysfs says of the pseudo-terminal's device: the adapter with this serial number.
  void Describe(const PtyPair& line, const std::string& serialNumber) {
    const fs::path usb = dir / "sys/devices/usb1" / serialNumber;
    const fs::path tty = usb / "1-1:1.0/ttyUSB0";
    fs::create_directories(tty);
    std::ofstream(usb / "idVendor") << "0403\n";
    std::ofstream(usb / "idProduct") << "6001\n";
    std::ofstream(usb / "serial") << serialNumber << "\n";
    struct stat node {};
    ASSERT_EQ(stat(line.devicePath().c_str(), &node), 0);
    const fs::path byNumber = dir / "sys/dev/char" /
                              (std::to_string(major(node.st_rdev)) + ":" +
                               std::to_string(minor(node.st_rdev)));
    fs::create_directories(byNumber.parent_path());
    fs::remove(byNumber);
    fs::create_symlink(tty, byNumber);
    described = byNumber;
  }

  void LinkNode(const PtyPair& line) { fs::create_symlink(line.devicePath(), devices / kPort); }

  // The adapter goes: the line hangs up, and its node and its sysfs entry disappear.
  void Unplug() {
    pty->CloseMaster();
    fs::remove(devices / kPort);
    fs::remove(described);
  }

  bool AwaitStatus(const std::string& status, int code, size_t times = 1) {
    return owner.WaitFor(StatusMessage(kIndex, code), times) &&
           owner.WaitUntil([&] { return task->Status() == status; });
  }

  testing_support::TempDir dir;
  fs::path devices = dir / "dev";
  std::unique_ptr<serial::PortOpener> opener = serial::MakeTermiosOpener(
      devices.string(), {.lockFolders = testing_support::TestMachinePlaces().lockFolders,
                         .sysfs = dir / "sys"});
  CountingOpener counting{*opener};
  SettingsStore store{dir / "settings.toml"};
  RecordingOwner owner;
  fs::path described;
  std::unique_ptr<PtyPair> pty = std::make_unique<PtyPair>();
  std::unique_ptr<CRedirectPort> task =
      std::make_unique<CRedirectPort>(kPort, true, &owner, kIndex, counting, store);
};

TEST_F(ReplugTest, TheSameDeviceGoesOnInTheSameFileWithNothingLostOrDoubled) {
  ASSERT_TRUE(task->StartLogging(115200, 8, serial::NOPARITY, serial::ONESTOPBIT, 0));
  const Bytes before = Stream(3000, 1), after = Stream(5000, 2);
  pty->Send(before);
  ASSERT_TRUE(owner.WaitUntil([&] { return task->m_nReceived == before.size(); }));

  Unplug();
  ASSERT_TRUE(AwaitStatus("Port lost, waiting for it to return", PORT_STATUS_PORT_LOST));
  EXPECT_TRUE(task->IsOpen());
  pty = std::make_unique<PtyPair>();
  Plug(*pty, "A50285BI");
  ASSERT_TRUE(AwaitStatus("Logging resumed", PORT_STATUS_STARTED, 2));

  pty->Send(after);
  ASSERT_TRUE(owner.WaitUntil([&] { return task->m_nReceived == before.size() + after.size(); }));
  task->StopLogging();
  Bytes both = before;
  both.insert(both.end(), after.begin(), after.end());
  EXPECT_EQ(FileBytes(dir / "log.bin"), both);
  EXPECT_EQ(task->m_nFileBytes, both.size());
}

TEST_F(ReplugTest, APortIsLostOnlyOnceTheTaskLetGoOfItsDevice) {
  const dev_t device = DeviceNumberOf(pty->devicePath());
  LookingOwner looking(device);
  CRedirectPort looked(kPort, true, &looking, kIndex, counting, store);
  looked.m_strFile = (dir / "looked.bin").string();
  ASSERT_TRUE(looked.StartLogging(115200, 8, serial::NOPARITY, serial::ONESTOPBIT, 0));
  ASSERT_TRUE(HoldsDevice(device)) << "the look would see nothing";

  Unplug();
  ASSERT_TRUE(looking.WaitFor(StatusMessage(kIndex, PORT_STATUS_PORT_LOST)));
  EXPECT_EQ(looking.HeldWhenLost(), std::optional(false)) << "the lost device was still held";
  looked.StopLogging();
}

TEST_F(ReplugTest, ADifferentDeviceThatTakesTheNameIsNotLogged) {
  ASSERT_TRUE(task->StartLogging(115200, 8, serial::NOPARITY, serial::ONESTOPBIT, 0));
  const Bytes before = Stream(100, 3);
  pty->Send(before);
  ASSERT_TRUE(owner.WaitUntil([&] { return task->m_nReceived == before.size(); }));

  Unplug();
  ASSERT_TRUE(AwaitStatus("Port lost, waiting for it to return", PORT_STATUS_PORT_LOST));
  pty = std::make_unique<PtyPair>();
  Plug(*pty, "FT9ZZZZZ");
  ASSERT_TRUE(AwaitStatus("A different device appeared as ttyRP0", PORT_STATUS_PORT_LOST, 2));
  pty->Send(Stream(100, 4));
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(task->m_nReceived, before.size());
  EXPECT_EQ(owner.Count(StatusMessage(kIndex, PORT_STATUS_STARTED)), 1u) << "only the start";

  const auto stopAt = std::chrono::steady_clock::now();
  task->StopLogging();
  EXPECT_LT(std::chrono::steady_clock::now() - stopAt, 1s);
  EXPECT_EQ(FileBytes(dir / "log.bin"), before);
}

// A device whose node appears before sysfs tells which adapter it is: the device opened is
// not yet known, so it is neither logged nor called a stranger until its identity is read,
// and then only the run's own adapter goes on in the file.
struct LateIdentityCase {
  const char* name;
  const char* serialNumber;  // of the adapter that returns; the run began with A50285BI
  const char* status;
  int code;
  bool logged;
};

class LateIdentityTest : public ReplugTest, public testing::WithParamInterface<LateIdentityCase> {
};

TEST_P(LateIdentityTest, TheDeviceOpenedIsComparedOnceItsIdentityCanBeRead) {
  const LateIdentityCase& c = GetParam();
  ASSERT_TRUE(task->StartLogging(115200, 8, serial::NOPARITY, serial::ONESTOPBIT, 0));
  const Bytes before = Stream(100, 5), after = Stream(200, 6);
  pty->Send(before);
  ASSERT_TRUE(owner.WaitUntil([&] { return task->m_nReceived == before.size(); }));

  Unplug();
  ASSERT_TRUE(AwaitStatus("Port lost, waiting for it to return", PORT_STATUS_PORT_LOST));
  pty = std::make_unique<PtyPair>();
  LinkNode(*pty);
  ASSERT_TRUE(owner.WaitUntil([&] { return counting.Opened() >= 2; })) << "the first look";
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(task->Status(), "Port lost, waiting for it to return");
  EXPECT_EQ(owner.Count(StatusMessage(kIndex, PORT_STATUS_STARTED)), 1u) << "only the start";

  Describe(*pty, c.serialNumber);
  ASSERT_TRUE(AwaitStatus(c.status, c.code, 2));
  pty->Send(after);
  Bytes expected = before;
  if (c.logged) {
    expected.insert(expected.end(), after.begin(), after.end());
    ASSERT_TRUE(owner.WaitUntil([&] { return task->m_nReceived == expected.size(); }));
  } else {
    std::this_thread::sleep_for(400ms);
  }
  task->StopLogging();
  EXPECT_EQ(FileBytes(dir / "log.bin"), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Adapters, LateIdentityTest,
    testing::Values(LateIdentityCase{"TheSameAdapter", "A50285BI", "Logging resumed",
                                     PORT_STATUS_STARTED, true},
                    LateIdentityCase{"AnotherAdapter", "FT9ZZZZZ",
                                     "A different device appeared as ttyRP0",
                                     PORT_STATUS_PORT_LOST, false}),
    [](const testing::TestParamInfo<LateIdentityCase>& test) { return test.param.name; });

// While its device is away, the task's thread sleeps: nothing wakes it, and Stop (or the
// destructor) ends the wait at once.
TEST_F(ReplugTest, AWaitingTaskNeverWakesAndEndsAtOnce) {
  const std::vector<pid_t> before = testing_support::ThreadIds();
  ASSERT_TRUE(task->StartLogging(115200, 8, serial::NOPARITY, serial::ONESTOPBIT, 0));
  Unplug();
  ASSERT_TRUE(AwaitStatus("Port lost, waiting for it to return", PORT_STATUS_PORT_LOST));
  // The reader is the thread that starting made and that now sleeps in poll.
  pid_t reader = 0;
  for (const pid_t tid : testing_support::ThreadIds()) {
    const bool started = std::find(before.begin(), before.end(), tid) == before.end();
    if (started && testing_support::WaitUntilBlockedInPoll(tid, 1s)) reader = tid;
  }
  ASSERT_NE(reader, 0);
  const uint64_t switches = testing_support::ContextSwitches(reader);
  std::this_thread::sleep_for(10s);
  EXPECT_EQ(testing_support::ContextSwitches(reader), switches);

  const auto endAt = std::chrono::steady_clock::now();
  task.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - endAt, 1s);
}

}  // namespace
