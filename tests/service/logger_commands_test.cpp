/*
 * Tests the list, enable and disable commands on a fake machine with two ports, each backed by a
 * pseudo-terminal pair, and on the settings file kept in its temporary folder. List output is
 * compared line by line as tab-separated columns. Enable and disable are checked through what the
 * store then holds, including ports named by a by-id link, which resolve to the stored entry whose
 * identity matches the adapter behind the link. The tests also check the error paths: an unknown
 * port leaves the settings file byte for byte the same, and a write that cannot be done reports
 * its reason.
 */
#include "service/logger_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "logging/task/stored_task.h"
#include "tests/service/fake_machine.h"
#include "tests/support/fake_sysfs.h"
#include "tests/support/pty_pair.h"
#include "tests/support/test_files.h"

namespace service {
namespace {

namespace fs = std::filesystem;
using service_testing::FakeMachine;
using testing_support::PtyPair;

class LoggerCommandsTest : public testing::Test {
 protected:
  // The body runs after `usb` and `builtIn` are built, so both pseudo-terminals exist by the time
  // their links are made.
  LoggerCommandsTest() {
    machine.AddPort("ttyUSB0", usb);
    machine.AddPort("ttyS0", builtIn);
  }

  // Fails the test unless listing exits with 0, then returns the printed text.
  std::string List() {
    std::ostringstream out;
    EXPECT_EQ(ListPorts(machine.places, out), 0);
    return out.str();
  }

  // Builds a command with just an action and a port and no setting changes, so enable only marks
  // the port.
  Command Marking(Action action, const std::string& port) {
    Command command;
    command.action = action;
    command.port = port;
    return command;
  }

  FakeMachine machine;
  PtyPair usb, builtIn;
};

TEST_F(LoggerCommandsTest, ListShowsEachPortWithItsIdentityAdapterSettingsFileAndState) {
  testing_support::UsbAdapter adapter;
  adapter.serialNumber = "A50285BI";
  // Gives the USB pseudo-terminal's device the sysfs description of a USB adapter with this serial
  // number.
  testing_support::FakeSysfs(machine.sysfs).DescribeUsb(usb.devicePath(), adapter, "ttyUSB0");
  fs::create_directories(machine.devices / "serial/by-id");
  fs::create_symlink("../../ttyUSB0",
                     machine.devices / "serial/by-id/usb-FTDI_FT232R_A50285BI-if00-port0");
  machine.store.Save("ttyUSB0", {{"logging", 1u},
                                 {"file", std::string("/var/log/corvessa/gps.txt")},
                                 {"baudrate", 115200u},
                                 {"flowctrl", 0u}});
  // An unstored port's default file is placed under this documents folder, as the expected text
  // shows.
  const std::string documents = std::getenv("XDG_DOCUMENTS_DIR");
  // In discovery's order: ttyS0 before ttyUSB0.
  EXPECT_EQ(List(),
            "ttyS0\t-\t-\tnot stored\t9600 8N1, hardware flow control\t" + documents +
                "/Corvessa/ttyS0port.txt\tnot logging\n"
                "ttyUSB0\tusb-FTDI_FT232R_A50285BI-if00-port0\t"
                "FTDI FT232R USB UART, serial A50285BI\tstored\t115200 8N1\t"
                "/var/log/corvessa/gps.txt\tlogging\n");
  // Listing names the default folder but must not create it.
  EXPECT_FALSE(fs::exists(documents + "/Corvessa")) << "list changes nothing";
}

// A by-id link names the adapter: enable and disable mark the stored port of the adapter
// behind it, whatever name it had when stored, and list shows that port's settings.
TEST_F(LoggerCommandsTest, EnableAndDisableTakeALinkAndMarkTheAdapterBehindIt) {
  testing_support::UsbAdapter adapter;
  adapter.serialNumber = "A50285BI";
  testing_support::FakeSysfs(machine.sysfs).DescribeUsb(usb.devicePath(), adapter, "ttyUSB0");
  const std::string identity = "usb 0403:6001 serial A50285BI if00";
  // This entry sits under another name but holds the identity of the adapter behind ttyUSB0, which
  // is the only way enable can find it.
  machine.store.Save("ttyUSB3", {{"baudrate", 4800u}, {kStoredIdentity, identity}});
  fs::create_directories(machine.devices / "serial/by-id");
  const std::string link = "serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
  fs::create_symlink("../../ttyUSB0", machine.devices / link);

  std::ostringstream err;
  // The link resolves to ttyUSB0, whose identity matches ttyUSB3's entry. That entry is marked as
  // logging and records ttyUSB0 as its current device.
  ASSERT_EQ(EnablePort(Marking(Action::kEnable, link), machine.places, err), 0) << err.str();
  EXPECT_EQ(machine.store.Load("ttyUSB3")->at("logging"), StoredValue(1u));
  EXPECT_EQ(machine.store.Load("ttyUSB3")->at("device"), StoredValue(std::string("ttyUSB0")));
  EXPECT_FALSE(machine.store.Load("ttyUSB0")) << "the adapter's port, not the name's";
  EXPECT_THAT(List(), testing::HasSubstr("ttyUSB0\tusb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"
                                         "\tFTDI FT232R USB UART, serial A50285BI\tstored\t4800 8N1"));

  ASSERT_EQ(DisablePort(Marking(Action::kDisable, link), machine.places, err), 0) << err.str();
  EXPECT_EQ(machine.store.Load("ttyUSB3")->at("logging"), StoredValue(0u));

  // A port never stored gets the identity behind its name.
  machine.store.Save("ttyUSB3", {{kStoredIdentity, std::string("usb 0403:6001 serial X if00")}});
  ASSERT_EQ(EnablePort(Marking(Action::kEnable, "ttyUSB0"), machine.places, err), 0);
  EXPECT_EQ(machine.store.Load("ttyUSB0")->at(kStoredIdentity), StoredValue(identity));
}

TEST_F(LoggerCommandsTest, EnableStoresTheGivenSettingsAndKeepsTheOthers) {
  // "future" is a key the logger doesn't know, and it must survive being loaded and saved again.
  machine.store.Save("ttyS0", {{"baudrate", 4800u}, {"parity", 2u}, {"future", 7u}});
  Command enable = Marking(Action::kEnable, "ttyS0");
  // A change added by hand stands in for "--stop-bits 2" and must be stored as stopbits 2.
  enable.changes.push_back([](CRedirectPort& task) { task.m_nStopBits = 2; });
  std::ostringstream err;
  ASSERT_EQ(EnablePort(enable, machine.places, err), 0) << err.str();
  const StoredValues stored = machine.store.Load("ttyS0").value();
  EXPECT_EQ(stored.at("logging"), StoredValue(1u));
  EXPECT_EQ(stored.at("stopbits"), StoredValue(2u));
  EXPECT_EQ(stored.at("baudrate"), StoredValue(4800u));
  EXPECT_EQ(stored.at("parity"), StoredValue(2u));
  EXPECT_EQ(stored.at("future"), StoredValue(7u));
  // The logger that runs the port names the default file in its own log folder.
  EXPECT_EQ(stored.at("file"), StoredValue(std::string()));

  // Disable flips only the logging flag, and the other settings stay.
  ASSERT_EQ(DisablePort(Marking(Action::kDisable, "ttyS0"), machine.places, err), 0);
  EXPECT_EQ(machine.store.Load("ttyS0")->at("logging"), StoredValue(0u));
  EXPECT_EQ(machine.store.Load("ttyS0")->at("baudrate"), StoredValue(4800u));
}

TEST_F(LoggerCommandsTest, DisableOfAPortNeitherFoundNorStoredIsBadUsageAndChangesNothing) {
  machine.store.Save("ttyACM3", {{"logging", 1u}});  // stored, not plugged in: known
  // Takes the file's bytes beforehand, so that the refused disable can be shown to write nothing.
  const testing_support::Bytes before = testing_support::FileBytes(machine.store.file());
  std::ostringstream err;
  // A port that is neither found nor stored is a usage error: the message is followed by the usage
  // text.
  EXPECT_EQ(DisablePort(Marking(Action::kDisable, "ttyUSB7"), machine.places, err), kExitUsage);
  EXPECT_THAT(err.str(), testing::StartsWith("corvessa-logger: no port ttyUSB7 is found or stored\n"
                                             "Usage:"));
  EXPECT_EQ(testing_support::FileBytes(machine.store.file()), before);
  // A port that is stored but not plugged in is known, so disabling it succeeds.
  EXPECT_EQ(DisablePort(Marking(Action::kDisable, "ttyACM3"), machine.places, err), 0);
}

// A settings folder that is a file: the message says why the settings cannot be written.
TEST_F(LoggerCommandsTest, ASettingsFileThatCannotBeWrittenSaysWhy) {
  // Puts a file where the settings folder should be, so the store cannot create its file there.
  fs::remove_all(machine.store.file().parent_path());
  testing_support::WriteFileBytes(machine.store.file().parent_path(), {});
  std::ostringstream err;
  EXPECT_NE(EnablePort(Marking(Action::kEnable, "ttyS0"), machine.places, err), 0);
  EXPECT_EQ(err.str(), "corvessa-logger: could not write " + machine.store.file().string() +
                           ": no such folder\n");
}

}  // namespace
}  // namespace service
