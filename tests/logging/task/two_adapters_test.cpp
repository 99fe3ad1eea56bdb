// Two USB adapters whose kernel names change: each logs into its own file with its own
// settings, whichever name it has, and never into the other's. The device folder holds links
// named as the kernel names the adapters, to pseudo-terminals, and a sysfs of the test's own
// says which adapter each one is.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "logging/logfile/time_index.h"
#include "logging/store/settings_store.h"
#include "logging/task/port_tasks.h"
#include "logging/task/stored_task.h"
#include "tests/support/fake_sysfs.h"
#include "tests/support/pty_pair.h"
#include "tests/support/recording_owner.h"
#include "tests/support/test_environment.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::FileBytes;
using testing_support::PtyPair;
using testing_support::UsbAdapter;

UsbAdapter Ftdi(const std::string& serialNumber, const std::string& place) {
  UsbAdapter adapter;
  adapter.serialNumber = serialNumber;
  adapter.place = place;
  return adapter;
}

UsbAdapter SerialLess(const std::string& place) {
  UsbAdapter adapter;
  adapter.vendor = "1a86";
  adapter.product = "7523";
  adapter.place = place;
  adapter.productName = "USB Serial";
  return adapter;
}

const UsbAdapter kA = Ftdi("A50285BI", "1-1");
const UsbAdapter kB = Ftdi("B7710QX2", "1-2");
const std::string kIdentityA = "usb 0403:6001 serial A50285BI if00";
const std::string kIdentityB = "usb 0403:6001 serial B7710QX2 if00";

// Records each status with its text, as the logger's lines would show it.
class StatusOwner : public testing_support::RecordingOwner {
 public:
  void PortStatusChanged(int index, int code, const std::string& status) override {
    {
      std::lock_guard lock(m_mutex);
      m_statuses.push_back(status);
    }
    RecordingOwner::PortStatusChanged(index, code, status);
  }
  bool Said(const std::string& status) const {
    std::lock_guard lock(m_mutex);
    return std::find(m_statuses.begin(), m_statuses.end(), status) != m_statuses.end();
  }
  bool SaidSomethingWith(const std::string& words) const {
    std::lock_guard lock(m_mutex);
    return std::any_of(m_statuses.begin(), m_statuses.end(), [&](const std::string& status) {
      return status.find(words) != std::string::npos;
    });
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_statuses;
};

class TwoAdaptersTest : public testing::Test {
 protected:
  TwoAdaptersTest() { fs::create_directories(devices); }

  // `adapter` appears as `name`, standing in as a new pseudo-terminal.
  PtyPair& Plug(const UsbAdapter& adapter, const std::string& name) {
    auto& line = lines[adapter.place] = std::make_unique<PtyPair>();
    sysfs.DescribeUsb(line->devicePath(), adapter, name);
    fs::create_symlink(line->devicePath(), devices / name);
    return *line;
  }

  // The adapter goes: its line hangs up, its node and its sysfs entry disappear.
  void Unplug(const UsbAdapter& adapter, const std::string& name) {
    lines.at(adapter.place)->CloseMaster();
    fs::remove(devices / name);
    sysfs.Forget(name);
  }

  void Store(const std::string& entry, const std::optional<std::string>& identity,
             const std::string& file) {
    StoredValues values{{"logging", 1u}, {"file", (dir / file).string()}, {"append", 1u}};
    if (identity) values.emplace(kStoredIdentity, *identity);
    ASSERT_TRUE(store.Save(entry, values));
  }

  // Sends `size` bytes on the adapter's line and waits until its task logged them.
  Bytes Send(const UsbAdapter& adapter, const std::string& file, size_t size, unsigned seed) {
    const Bytes bytes = testing_support::RandomBytes(size, seed);
    const size_t before = FileBytes(dir / file).size();
    lines.at(adapter.place)->Send(bytes);
    EXPECT_TRUE(owner.WaitUntil([&] { return FileBytes(dir / file).size() >= before + size; }))
        << file;
    return bytes;
  }

  CRedirectPort* TaskAt(const std::string& name) const {
    for (const auto& task : tasks.All())
      if (task->m_strPort == name) return task.get();
    return nullptr;
  }

  // What the owner's thread does with each status: a task that came back under another
  // name takes it.
  void FollowNewNames() {
    for (size_t index = 0; index < tasks.size(); ++index)
      tasks.FollowNewName(static_cast<int>(index));
  }

  testing_support::TempDir dir;
  fs::path devices = dir / "dev";
  testing_support::FakeSysfs sysfs{dir / "sys"};
  std::unique_ptr<serial::PortOpener> opener = serial::MakeTermiosOpener(
      devices.string(), {.lockFolders = testing_support::TestMachinePlaces().lockFolders,
                         .sysfs = dir / "sys"});
  SettingsStore store{dir / "settings.toml"};
  StatusOwner owner;
  std::map<std::string, std::unique_ptr<PtyPair>> lines;  // by the adapter's USB port
  PortTasks tasks{&owner, {*opener, store, dir / "sys", [this] { return (dir / "logs").string(); }}};
};

TEST_F(TwoAdaptersTest, SwappedAtStartEachLogsIntoItsOwnFile) {
  Store("ttyUSB0", kIdentityA, "a.log");
  Store("ttyUSB1", kIdentityB, "b.log");
  Plug(kB, "ttyUSB0");
  Plug(kA, "ttyUSB1");

  const auto added = tasks.AddNewPorts(0);
  ASSERT_EQ(added.size(), 2u);
  EXPECT_TRUE(added[0].resumed && added[1].resumed);
  EXPECT_EQ(TaskAt("ttyUSB0")->m_strFile, (dir / "b.log").string());
  EXPECT_EQ(TaskAt("ttyUSB0")->m_strEntry, "ttyUSB1");
  const Bytes a = Send(kA, "a.log", 3000, 1), b = Send(kB, "b.log", 2000, 2);
  tasks.Clear();
  EXPECT_EQ(FileBytes(dir / "a.log"), a);
  EXPECT_EQ(FileBytes(dir / "b.log"), b);
}

// One returns under the other's name while the other is away, then the other under the
// first's: each task follows its adapter, says so, and goes on in its own file.
TEST_F(TwoAdaptersTest, SwappedAtReplugEachFollowsItsAdapter) {
  Store("ttyUSB0", kIdentityA, "a.log");
  Store("ttyUSB1", kIdentityB, "b.log");
  Plug(kA, "ttyUSB0");
  Plug(kB, "ttyUSB1");
  ASSERT_EQ(tasks.AddNewPorts(0).size(), 2u);
  CRedirectPort* taskA = TaskAt("ttyUSB0");
  CRedirectPort* taskB = TaskAt("ttyUSB1");
  Bytes a = Send(kA, "a.log", 1000, 3), b = Send(kB, "b.log", 1000, 4);

  Unplug(kA, "ttyUSB0");
  Unplug(kB, "ttyUSB1");
  ASSERT_TRUE(owner.WaitUntil([&] {
    return taskA->Status() == "Port lost, waiting for it to return" &&
           taskB->Status() == "Port lost, waiting for it to return";
  }));
  Plug(kA, "ttyUSB1");
  ASSERT_TRUE(owner.WaitUntil([&] { return taskA->Status() == "Logging resumed on ttyUSB1"; }));
  EXPECT_TRUE(owner.Said("ttyUSB0 is now ttyUSB1"));
  ASSERT_TRUE(owner.WaitUntil([&] { return owner.Said("A different device appeared as ttyUSB1"); }));
  FollowNewNames();
  EXPECT_EQ(taskA->m_strPort, "ttyUSB1");
  const Bytes a2 = Send(kA, "a.log", 2000, 5);
  a.insert(a.end(), a2.begin(), a2.end());

  Plug(kB, "ttyUSB0");
  ASSERT_TRUE(owner.WaitUntil([&] { return taskB->Status() == "Logging resumed on ttyUSB0"; }));
  FollowNewNames();
  EXPECT_EQ(taskB->m_strPort, "ttyUSB0");
  const Bytes b2 = Send(kB, "b.log", 2000, 6);
  b.insert(b.end(), b2.begin(), b2.end());
  EXPECT_EQ(tasks.At(0), taskA) << "rows never move";

  tasks.SaveAndStopAll();
  EXPECT_EQ(FileBytes(dir / "a.log"), a);
  EXPECT_EQ(FileBytes(dir / "b.log"), b);
  // The next start finds each adapter under the name it has now.
  const auto storedA = store.Load("ttyUSB0");
  ASSERT_TRUE(storedA);
  EXPECT_EQ(std::get<std::string>(storedA->at(kStoredDeviceName)), "ttyUSB1");
}

TEST_F(TwoAdaptersTest, TheTimeIndexGetsTheNewName) {
  ASSERT_TRUE(store.Save("ttyUSB0", {{"logging", 1u},
                                     {"file", (dir / "a.log").string()},
                                     {"timestamps", 1u},
                                     {kStoredIdentity, kIdentityA}}));
  Plug(kA, "ttyUSB0");
  ASSERT_EQ(tasks.AddNewPorts(0).size(), 1u);
  CRedirectPort* task = tasks.At(0);
  Send(kA, "a.log", 100, 7);
  Unplug(kA, "ttyUSB0");
  ASSERT_TRUE(owner.WaitUntil([&] { return task->Status() == "Port lost, waiting for it to return"; }));
  Plug(kA, "ttyUSB2");
  ASSERT_TRUE(owner.WaitUntil([&] { return task->Status() == "Logging resumed on ttyUSB2"; }));
  tasks.Clear();
  const Bytes index = FileBytes((dir / "a.log").string() + std::string(kTimeIndexSuffix));
  const std::string text(index.begin(), index.end());
  EXPECT_NE(text.find("ttyUSB0 is now ttyUSB2"), std::string::npos);
}

// Without serial numbers the adapters are known by their USB ports: where those and the
// names agree each logs into its own file.
TEST_F(TwoAdaptersTest, SerialLessPairOnFixedUsbPortsEachLogsIntoItsOwnFile) {
  Store("ttyUSB0", "usb 1a86:7523 path 1-1:1.0", "a.log");
  Store("ttyUSB1", "usb 1a86:7523 path 1-2:1.0", "b.log");
  Plug(SerialLess("1-1"), "ttyUSB0");
  Plug(SerialLess("1-2"), "ttyUSB1");
  const auto added = tasks.AddNewPorts(0);
  ASSERT_EQ(added.size(), 2u);
  EXPECT_TRUE(added[0].resumed && added[1].resumed);
  const Bytes a = Send(SerialLess("1-1"), "a.log", 1500, 8);
  const Bytes b = Send(SerialLess("1-2"), "b.log", 1500, 9);
  tasks.Clear();
  EXPECT_EQ(FileBytes(dir / "a.log"), a);
  EXPECT_EQ(FileBytes(dir / "b.log"), b);
}

// Their USB ports say one thing and their names the other: neither is logged, into either
// file, and the status says which could not be told apart.
TEST_F(TwoAdaptersTest, SerialLessPairThatSwappedSocketsIsLoggedNowhere) {
  Store("ttyUSB0", "usb 1a86:7523 path 1-1:1.0", "a.log");
  Store("ttyUSB1", "usb 1a86:7523 path 1-2:1.0", "b.log");
  Plug(SerialLess("1-2"), "ttyUSB0");
  Plug(SerialLess("1-1"), "ttyUSB1");
  const auto added = tasks.AddNewPorts(0);
  ASSERT_EQ(added.size(), 2u);
  EXPECT_FALSE(added[0].resumed || added[1].resumed);
  EXPECT_TRUE(owner.SaidSomethingWith("Cannot tell which adapter is ttyUSB0"));
  EXPECT_TRUE(owner.SaidSomethingWith("Cannot tell which adapter is ttyUSB1"));
  lines.at("1-1")->Send("x");
  lines.at("1-2")->Send("y");
  // Not tried again either, as a failed resume would be.
  EXPECT_FALSE(tasks.AnyWaitingForRetry());
  tasks.RetryFailedResumes();
  EXPECT_FALSE(tasks.At(0)->IsOpen() || tasks.At(1)->IsOpen());
  EXPECT_FALSE(fs::exists(dir / "a.log") && FileBytes(dir / "a.log").size() > 0);
  EXPECT_FALSE(fs::exists(dir / "b.log") && FileBytes(dir / "b.log").size() > 0);
}

// A file of an older version knows no identities: each entry is bound to the device it first
// logs, and from then on follows it.
TEST_F(TwoAdaptersTest, AnOldSettingsFileIsBoundToTheFirstDevicesAndThenFollowsThem) {
  Store("ttyUSB0", std::nullopt, "a.log");
  Store("ttyUSB1", std::nullopt, "b.log");
  Plug(kA, "ttyUSB0");
  Plug(kB, "ttyUSB1");
  ASSERT_EQ(tasks.AddNewPorts(0).size(), 2u);
  const Bytes a = Send(kA, "a.log", 500, 10);
  tasks.Clear();
  EXPECT_EQ(std::get<std::string>(store.Load("ttyUSB0")->at(kStoredIdentity)), kIdentityA);
  EXPECT_EQ(std::get<std::string>(store.Load("ttyUSB1")->at(kStoredIdentity)), kIdentityB);

  // The next start, with the names swapped.
  Unplug(kA, "ttyUSB0");
  Unplug(kB, "ttyUSB1");
  Plug(kB, "ttyUSB0");
  Plug(kA, "ttyUSB1");
  ASSERT_EQ(tasks.AddNewPorts(0).size(), 2u);
  const Bytes a2 = Send(kA, "a.log", 500, 11);
  tasks.Clear();
  Bytes both = a;
  both.insert(both.end(), a2.begin(), a2.end());
  EXPECT_EQ(FileBytes(dir / "a.log"), both);
  EXPECT_TRUE(FileBytes(dir / "b.log").empty());
}

// A stored adapter is never started on a device that is not it, nor on one that does not
// tell yet which it is; the one that tells it later is started by the retry.
TEST_F(TwoAdaptersTest, AStoredAdapterStartsOnlyOnItself) {
  Store("ttyUSB0", kIdentityA, "a.log");
  PtyPair& line = Plug(kA, "ttyUSB0");
  sysfs.Forget("ttyUSB0");
  ASSERT_EQ(tasks.AddNewPorts(0).size(), 0u) << "not yet told: no task yet";
  CRedirectPort task("ttyUSB0", false, &owner, 0, *opener, store);
  task.LoadSettings();
  EXPECT_FALSE(task.ResumeLogging());
  EXPECT_NE(task.Status().find("does not tell yet"), std::string::npos) << task.Status();

  sysfs.DescribeUsb(line.devicePath(), kB, "ttyUSB0");
  EXPECT_FALSE(task.ResumeLogging());
  EXPECT_NE(task.Status().find("is another adapter (0403:6001 serial B7710QX2)"),
            std::string::npos)
      << task.Status();

  sysfs.DescribeUsb(line.devicePath(), kA, "ttyUSB0");
  EXPECT_TRUE(task.ResumeLogging());
  task.StopLogging();
}

}  // namespace
