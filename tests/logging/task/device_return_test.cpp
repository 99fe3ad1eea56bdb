// The wait for a device that went: which device it takes back, under which name, and what it
// says of others. The device folder holds links named as the kernel names devices, to
// pseudo-terminals, and a sysfs of the test's own says which adapter each one is.
#include "logging/task/device_return.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fake_sysfs.h"
#include "tests/support/pty_pair.h"
#include "tests/support/test_environment.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::PtyPair;
using testing_support::UsbAdapter;

UsbAdapter Adapter(const std::string& serialNumber, const std::string& place) {
  UsbAdapter adapter;
  adapter.serialNumber = serialNumber;
  adapter.place = place;
  if (serialNumber.empty()) adapter.vendor = "1a86", adapter.product = "7523";
  return adapter;
}

class DeviceReturnTest : public testing::Test {
 protected:
  DeviceReturnTest() { fs::create_directories(devices); }

  void Plug(const UsbAdapter& adapter, const std::string& name) {
    lines.push_back(std::make_unique<PtyPair>());
    sysfs.DescribeUsb(lines.back()->devicePath(), adapter, name);
    fs::create_symlink(lines.back()->devicePath(), devices / name);
  }

  // Waits for `identity` as it was at `name`, giving up after `limit`; what it came back as
  // and the names it called strangers.
  std::optional<std::string> Await(const std::string& name, const std::string& identity,
                                   std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    DeviceReturn wait(*opener, name, identity,
                      {.reopen = [this](const std::string& at, const CCommPort::DeviceCheck& check) {
                         int error = 0;
                         auto device = opener->Open(at, error);
                         if (!device) return error;
                         return check(*device);
                       },
                       .wait = [deadline](int fd, int timeoutMs) {
                         const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                             deadline - std::chrono::steady_clock::now());
                         if (left <= 0ms) return false;
                         pollfd ready{fd, POLLIN, 0};
                         const int most = static_cast<int>(left.count());
                         ::poll(&ready, 1, timeoutMs < 0 ? most : std::min(timeoutMs, most));
                         return std::chrono::steady_clock::now() < deadline;
                       },
                       .strangerAt = [this](const std::string& at) { strangers.push_back(at); }});
    EXPECT_TRUE(wait.CanWait());
    return wait.Await();
  }

  testing_support::TempDir dir;
  fs::path devices = dir / "dev";
  testing_support::FakeSysfs sysfs{dir / "sys"};
  std::unique_ptr<serial::PortOpener> opener = serial::MakeTermiosOpener(
      devices.string(), {.lockFolders = testing_support::TestMachinePlaces().lockFolders,
                         .sysfs = dir / "sys"});
  std::vector<std::unique_ptr<PtyPair>> lines;
  std::vector<std::string> strangers;  // written by the waiting thread until Await returns
};

TEST_F(DeviceReturnTest, AnAdapterWithASerialNumberIsFollowedToItsNewName) {
  const std::string identity = "usb 0403:6001 serial A50285BI if00";
  auto back = std::async(std::launch::async, [&] { return Await("ttyUSB0", identity, 5s); });
  std::this_thread::sleep_for(100ms);
  Plug(Adapter("B7710QX2", "1-2"), "ttyUSB0");
  std::this_thread::sleep_for(100ms);
  Plug(Adapter("A50285BI", "1-1"), "ttyUSB1");
  EXPECT_EQ(back.get(), "ttyUSB1");
  EXPECT_EQ(strangers, std::vector<std::string>{"ttyUSB0"});
}

// Known only by its USB port, an adapter under another name may be its twin's: it is taken
// back under its own name only.
TEST_F(DeviceReturnTest, AnAdapterKnownByItsUsbPortComesBackOnlyUnderItsOwnName) {
  const std::string identity = "usb 1a86:7523 path 1-1:1.0";
  Plug(Adapter("", "1-1"), "ttyUSB1");
  EXPECT_EQ(Await("ttyUSB0", identity, 600ms), std::nullopt);
  auto back = std::async(std::launch::async, [&] { return Await("ttyUSB0", identity, 5s); });
  std::this_thread::sleep_for(100ms);
  fs::remove(devices / "ttyUSB1");
  Plug(Adapter("", "1-1"), "ttyUSB0");
  EXPECT_EQ(back.get(), "ttyUSB0");
}

}  // namespace
