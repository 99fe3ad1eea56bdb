/*
 * Tests serial port discovery and default log file names. BuildSysfs lays out a fake sysfs under a
 * temporary folder: one folder per entry under class/tty, an optional "device" link and the
 * entry's attribute files. Each parameterized case hands that tree to EnumerateSerialPorts and
 * checks both the returned count and the names appended, in order. Two further tests cover a root
 * with no class folder and a list that already holds names. DefaultLogFile is checked on its own
 * against fixed folder and port pairs.
 */
#include "logging/ports/port_discovery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "tests/support/test_environment.h"

namespace {

namespace fs = std::filesystem;
using testing::ElementsAreArray;
using testing_support::TempDir;

// One entry of a fake /sys/class/tty: its folder name, whether it has a device, and the
// attribute files in it.
struct FakeTty {
  std::string entry;
  // Defaults to true, so a case written as just {"name"} is a device with no attribute files;
  // false leaves out the "device" link, as the tty0, console and ptmx entries of the first case
  // do.
  bool device = true;
  std::map<std::string, std::string> files = {};
};

// Every entry with a device links to the same devices/fake folder, so entries differ only by their
// folder name and attribute files. With an empty list only devices/fake is made and class/tty
// never exists.
void BuildSysfs(const fs::path& root, const std::vector<FakeTty>& ttys) {
  const fs::path devices = root / "devices/fake";
  fs::create_directories(devices);
  for (const auto& tty : ttys) {
    const fs::path folder = root / "class/tty" / tty.entry;
    fs::create_directories(folder);
    if (tty.device) fs::create_directory_symlink(devices, folder / "device");
    // The temporary stream is closed at the end of the statement, so each file is complete before
    // discovery reads it.
    for (const auto& [name, text] : tty.files) std::ofstream(folder / name) << text;
  }
}

// Each value gets a trailing newline, as sysfs attribute files have. Traced against the
// placeholder case: ttyS1 and ttyS2 have type "0" and are dropped even though ttyS1 has a port,
// while ttySC0, whose port and base are both zero, is kept.
FakeTty Uart(const std::string& entry, const std::string& type, const std::string& port,
             const std::string& iomemBase) {
  return {entry,
          true,
          {{"type", type + "\n"}, {"port", port + "\n"}, {"iomem_base", iomemBase + "\n"}}};
}

// In the NodeNameFromUevent case the DEVNAME value is what gets listed ("usb/ttyUSB7" for entry
// ttyX). A uevent without DEVNAME falls back to the folder name (ttyY).
FakeTty Named(const std::string& entry, const std::string& devname) {
  return {entry, true, {{"uevent", "MAJOR=188\nMINOR=0\nDEVNAME=" + devname + "\n"}}};
}

struct DiscoveryCase {
  std::string description;
  std::vector<FakeTty> ttys;
  // Listed in the order the function returns: digit runs compare by value, so ttyS2 comes before
  // ttyS10.
  std::vector<std::string> expected;
};

// Makes gtest show a failing case by its description rather than a byte dump of the struct.
void PrintTo(const DiscoveryCase& discoveryCase, std::ostream* out) {
  *out << discoveryCase.description;
}

class PortDiscovery : public testing::TestWithParam<DiscoveryCase> {};

TEST_P(PortDiscovery, ListsTheSerialPorts) {
  TempDir sysfs;
  BuildSysfs(sysfs.path(), GetParam().ttys);
  std::vector<std::string> names;
  EXPECT_EQ(EnumerateSerialPorts(names, sysfs.path()),
            static_cast<int>(GetParam().expected.size()));
  EXPECT_THAT(names, ElementsAreArray(GetParam().expected));
}

// A 49-character name is kept and a 50-character one is dropped, whether it comes from DEVNAME or
// from the folder name.
const std::string k49(49, 'n');
const std::string k50(50, 'n');

// Two entries with the same DEVNAME both appear, so duplicates are not merged. An empty tree
// returns 0 because class/tty is never created.
INSTANTIATE_TEST_SUITE_P(
    Trees, PortDiscovery,
    testing::Values(
        DiscoveryCase{"OnlyEntriesWithADevice",
                      {{"ttyUSB0"}, {"tty0", false}, {"console", false}, {"ptmx", false}},
                      {"ttyUSB0"}},
        // Only type 0 marks an empty slot: UARTs on SPI or I2C (ttySC0) have a type but
        // neither an I/O port nor a memory base.
        DiscoveryCase{"Uart8250PlaceholdersLeftOut",
                      {Uart("ttyS0", "4", "0x3F8", "0x0"), Uart("ttyS1", "0", "0x2F8", "0x0"),
                       Uart("ttyS2", "0", "0x0", "0x0"), Uart("ttySC0", "107", "0x0", "0x0"),
                       Uart("ttyAMA0", "83", "0x0", "0x9000000")},
                      {"ttyAMA0", "ttyS0", "ttySC0"}},
        DiscoveryCase{"NaturalOrder",
                      {{"ttyS10"}, {"ttyUSB1"}, {"ttyS2"}, {"ttyACM0"}, {"ttyUSB10"}, {"ttyS1"}},
                      {"ttyACM0", "ttyS1", "ttyS2", "ttyS10", "ttyUSB1", "ttyUSB10"}},
        DiscoveryCase{"NodeNameFromUevent",
                      {Named("ttyX", "usb/ttyUSB7"), {"ttyY", true, {{"uevent", "MAJOR=4\n"}}}},
                      {"ttyY", "usb/ttyUSB7"}},
        DiscoveryCase{"SameNodeTwiceIsKept",
                      {Named("a", "ttyUSB0"), Named("b", "ttyUSB0")},
                      {"ttyUSB0", "ttyUSB0"}},
        DiscoveryCase{
            "NamesLongerThan49Characters", {Named("ttyA", k50), Named("ttyB", k49), {k50}}, {k49}},
        DiscoveryCase{"NoTtyAtAll", {}, {}}),
    [](const testing::TestParamInfo<DiscoveryCase>& testCase) {
      // The description also becomes the test name, so it must stay unique and use only letters,
      // digits and underscores.
      return testCase.param.description;
    });

TEST(PortDiscoveryFolders, MissingClassFolderGivesNothing) {
  TempDir sysfs;
  std::vector<std::string> names = {"kept"};
  // A root that does not exist counts as no ports, and the list keeps what it already held.
  EXPECT_EQ(EnumerateSerialPorts(names, sysfs / "nowhere"), 0);
  EXPECT_THAT(names, ElementsAreArray({"kept"}));
}

TEST(PortDiscoveryFolders, AppendsAfterWhatTheListHolds) {
  TempDir sysfs;
  BuildSysfs(sysfs.path(), {{"ttyUSB0"}, {"ttyS0"}});
  std::vector<std::string> names = {"zzz"};
  EXPECT_EQ(EnumerateSerialPorts(names, sysfs.path()), 2);
  // Only the added names are sorted and counted (2, not 3); "zzz" stays at the front even though
  // it sorts last.
  EXPECT_THAT(names, ElementsAreArray({"zzz", "ttyS0", "ttyUSB0"}));
}

struct LogFileCase {
  std::string folder;
  std::string port;
  std::string expected;
};

class DefaultLogFileName : public testing::TestWithParam<LogFileCase> {};

TEST_P(DefaultLogFileName, IsThePortNameAndPortTxtInTheFolder) {
  // Each '/' in the port name becomes '_' and "port.txt" follows with no separator, so "pts/3"
  // gives "pts_3port.txt" and "usb/by-id/x" gives "usb_by-id_xport.txt".
  EXPECT_EQ(DefaultLogFile(GetParam().folder, GetParam().port), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Ports, DefaultLogFileName,
                         testing::Values(LogFileCase{"/home/u/Documents/Corvessa", "ttyUSB0",
                                                     "/home/u/Documents/Corvessa/ttyUSB0port.txt"},
                                         LogFileCase{"/home/u/Documents/Corvessa", "pts/3",
                                                     "/home/u/Documents/Corvessa/pts_3port.txt"},
                                         LogFileCase{"/tmp", "usb/by-id/x",
                                                     "/tmp/usb_by-id_xport.txt"}));

}  // namespace
