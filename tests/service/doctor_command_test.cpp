/*
 * Runs the doctor command against a fake machine built in a temporary folder, and compares its
 * exit code and its exact output. The fixture writes the sysfs files of one USB adapter: its
 * vendor and product ids, a 16 ms latency timer, a class entry linked to the device folder, and a
 * device node readable by this process's group. It points the doctor's places and a settings store
 * at that tree. The helper wraps the named ports in a doctor command and collects everything
 * printed into `out`, so each test reads the full report.
 */
#include "service/doctor_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "tests/support/test_environment.h"

namespace service {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing_support::TempDir;

// Creates the parent folders first so that the stream can open the file. Any file already there is
// overwritten.
void Write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// An FTDI adapter on ttyUSB0 with a 16 ms latency timer, in a tree of the test's own, its node
// open to this process's group; everything else as a well set-up machine has it.
class DoctorCommandTest : public testing::Test {
 protected:
  DoctorCommandTest() {
    // Lock, proc and sys places, the device folder, udev data and both rule folders all point
    // inside the temporary tree, so nothing of the real machine is read.
    machine.machine = {{dir / "lock"}, dir / "proc", dir / "sys"};
    machine.dev = dir / "dev";
    machine.udevData = dir / "udev";
    machine.packageRules = {dir / "rules"};
    machine.localRules = dir / "local-rules";
    const fs::path usb = dir / "sys/devices/usb1/1-1";
    Write(usb / "idVendor", "0403\n");
    Write(usb / "idProduct", "6001\n");
    Write(usb / "1-1:1.0/ttyUSB0/latency_timer", "16\n");
    Write(dir / "sys/class/tty/ttyUSB0/dev", "188:0\n");
    // The class entry's device link points at the interface folder, where the latency timer sits,
    // below the folder with the USB ids.
    fs::create_directory_symlink(usb / "1-1:1.0/ttyUSB0", dir / "sys/class/tty/ttyUSB0/device");
    Write(machine.dev / "ttyUSB0", "");
    // 0660 gives read and write to the owner and the group only.
    fs::permissions(machine.dev / "ttyUSB0", static_cast<fs::perms>(0660));
  }

  int Doctor(const std::vector<std::string>& ports) {
    Command command;
    command.action = Action::kDoctor;
    command.ports = ports;
    return service::Doctor(command, places, user, machine, out);
  }

  TempDir dir;
  SettingsStore store{dir / "config/settings.toml"};
  LoggerPlaces places{store, dir / "sys", nullptr};
  doctor::DoctorPlaces machine;
  // The user's id is one above the effective uid, so the user doesn't own the node. Their groups
  // hold the effective gid, so their access to the node comes through the group.
  doctor::User user{geteuid() + 1, "alice", {getegid()}, {getegid()}};
  std::ostringstream out;
};

TEST_F(DoctorCommandTest, NothingFoundExitsZeroAndSaysHowManyPortsWereChecked) {
  // With no port named, every port found is checked. The tree has only ttyUSB0, so the report says
  // 1 port.
  EXPECT_EQ(Doctor({}), 0) << out.str();
  EXPECT_EQ(out.str(),
            "Nothing found that could take the ports from the logger or spoil their data "
            "(1 port checked).\n");
}

TEST_F(DoctorCommandTest, TheLatencyTimerCountsOnlyForAPortWhoseTimeIndexIsOnInTheSettings) {
  // Turning the time index on for ttyUSB0 turns the 16 ms timer into a finding and the exit code
  // into a failure. Without that setting the same tree gives none, as the first test shows.
  ASSERT_TRUE(store.Save("ttyUSB0", {{"timestamps", 1u}}));
  EXPECT_EQ(Doctor({"ttyUSB0"}), kExitFailure);
  EXPECT_THAT(out.str(), HasSubstr("ttyUSB0: the adapter's latency timer is 16 ms"));
  // The rule stands on a line of its own, ready to paste.
  EXPECT_THAT(out.str(), HasSubstr("\n    ACTION==\"add\", SUBSYSTEM==\"usb-serial\", "
                                   "DRIVER==\"ftdi_sio\", ATTR{latency_timer}=\"1\"\n"));
  EXPECT_THAT(out.str(), testing::EndsWith("\n1 finding.\n"));
}

TEST_F(DoctorCommandTest, EachFindingIsPrintedWithWhatToDoIndentedBelowIt) {
  // Each missing port is one finding with its advice indented below, and the closing line counts
  // the findings.
  EXPECT_EQ(Doctor({"ttyUSB9", "ttyS7"}), kExitFailure);
  EXPECT_EQ(out.str(),
            "ttyUSB9: no such port is found\n"
            "  plug the device in, or see the ports found with `corvessa-logger list`\n"
            "ttyS7: no such port is found\n"
            "  plug the device in, or see the ports found with `corvessa-logger list`\n"
            "2 findings.\n");
}

}  // namespace
}  // namespace service
