// The identity of the device behind a node, from a sysfs of the test's own: what by-id names
// for an adapter with a serial number, its USB port for one without, the kernel name for a
// UART of the board.
#include "serial/device_identity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/fake_sysfs.h"
#include "tests/support/pty_pair.h"
#include "tests/support/test_environment.h"

namespace {

using testing_support::UsbAdapter;

// Builds an adapter from its USB vendor and product ids, its serial number and its port place,
// leaving the other UsbAdapter fields as they are.
UsbAdapter Adapter(const char* vendor, const char* product, const char* serialNumber,
                   const char* place) {
  UsbAdapter adapter;
  adapter.vendor = vendor;
  adapter.product = product;
  adapter.serialNumber = serialNumber;
  adapter.place = place;
  return adapter;
}

// Adds the maker and product names the kernel reports, and the interface number, which is 00
// unless a case gives one.
UsbAdapter Named(UsbAdapter adapter, const char* manufacturer, const char* productName,
                 const char* interface = "00") {
  adapter.manufacturer = manufacturer;
  adapter.productName = productName;
  adapter.interface = interface;
  return adapter;
}

// One device: `identity` is the stable key, `words` is what IdentityWords makes of it, and `name`
// is the text for people. `board` picks a UART of the board instead of the adapter.
struct Case {
  const char* what;
  UsbAdapter adapter;
  bool board;
  const char* identity;
  const char* words;
  const char* name;  // as a person knows it
};

// The identity uses the serial number when there is one, and otherwise the USB port place followed
// by :1.0. A space in a serial number becomes an underscore in the identity but stays in the name.
// A product name that starts with the maker's is not given twice, and with no names the ids stand
// in. A second interface shows as if01 and in the name, but not in words.
const Case kCases[] = {
    {"an adapter with a serial number", Adapter("0403", "6001", "A50285BI", "1-1"), false,
     "usb 0403:6001 serial A50285BI if00", "0403:6001 serial A50285BI",
     "FTDI FT232R USB UART, serial A50285BI"},
    {"one without, by its USB port",
     Named(Adapter("1a86", "7523", "", "1-2.3"), "QinHeng Electronics", "USB Serial"), false,
     "usb 1a86:7523 path 1-2.3:1.0", "1a86:7523 on USB port 1-2.3",
     "QinHeng Electronics USB Serial on USB port 1-2.3"},
    {"a serial number with a space", Adapter("0403", "6001", "AB 12", "1-1"), false,
     "usb 0403:6001 serial AB_12 if00", "0403:6001 serial AB_12",
     "FTDI FT232R USB UART, serial AB 12"},
    {"a product name that begins with its maker's",
     Named(Adapter("46f4", "0003", "FT0001", "1-1"), "QEMU", "QEMU USB SERIAL"), false,
     "usb 46f4:0003 serial FT0001 if00", "46f4:0003 serial FT0001",
     "QEMU USB SERIAL, serial FT0001"},
    {"an adapter that tells no name", Named(Adapter("0403", "6001", "A1", "1-1"), "", ""), false,
     "usb 0403:6001 serial A1 if00", "0403:6001 serial A1", "0403:6001, serial A1"},
    {"one without a name or a serial number", Named(Adapter("1a86", "7523", "", "3-1"), "", ""),
     false, "usb 1a86:7523 path 3-1:1.0", "1a86:7523 on USB port 3-1", "1a86:7523 on USB port 3-1"},
    {"the second port of a two-port adapter",
     Named(Adapter("0403", "6010", "FT2X", "1-4"), "FTDI", "Dual RS232-HS", "01"), false,
     "usb 0403:6010 serial FT2X if01", "0403:6010 serial FT2X",
     "FTDI Dual RS232-HS, serial FT2X, interface 01"},
    {"a UART of the board", UsbAdapter(), true, "tty ttyS1", "UART ttyS1", "UART ttyS1"},
};

class DeviceIdentityTest : public testing::TestWithParam<Case> {};

// The test writes its own sysfs under a temporary folder and describes the pseudo-terminal's node
// there, so DeviceFactsOf reads only what the case describes.
TEST_P(DeviceIdentityTest, IsWhatTheKernelTellsOfTheDeviceAndStaysTheSameForItsOpenNumber) {
  const Case& c = GetParam();
  testing_support::TempDir dir;
  testing_support::FakeSysfs sysfs(dir / "sys");
  testing_support::PtyPair pty;
  // The adapter is registered as ttyUSB3, yet none of the expected USB identities holds that name.
  if (c.board)
    sysfs.DescribeBoard(pty.devicePath(), "ttyS1");
  else
    sysfs.DescribeUsb(pty.devicePath(), c.adapter, "ttyUSB3");
  const auto facts = serial::DeviceFactsOf(pty.devicePath(), sysfs.root());
  ASSERT_TRUE(facts) << c.what;
  EXPECT_EQ(facts->identity, c.identity) << c.what;
  EXPECT_EQ(facts->name, c.name) << c.what;
  EXPECT_EQ(serial::IdentityWords(facts->identity), c.words) << c.what;
  // A place identity belongs only to a USB adapter that has no serial number.
  EXPECT_EQ(serial::IsPlaceIdentity(facts->identity),
            c.adapter.serialNumber.empty() && !c.board);
}

INSTANTIATE_TEST_SUITE_P(Devices, DeviceIdentityTest, testing::ValuesIn(kCases));

// Neither a sysfs folder that was never written nor a device path that does not exist gives any
// facts.
TEST(DeviceIdentity, IsNothingWhereTheKernelTellsNone) {
  testing_support::TempDir dir;
  testing_support::PtyPair pty;
  EXPECT_FALSE(serial::DeviceFactsOf(pty.devicePath(), dir / "sys"));
  EXPECT_FALSE(serial::DeviceFactsOf((dir / "none").string(), dir / "sys"));
}

// The kind is the usb prefix with vendor and product, so adapters of one model match whatever
// their serial number or port. A board UART has no kind.
TEST(DeviceIdentity, TheKindOfAnAdapterIsItsVendorAndProduct) {
  EXPECT_EQ(serial::AdapterKind("usb 1a86:7523 path 1-2.3:1.0"), "usb 1a86:7523");
  EXPECT_EQ(serial::AdapterKind("usb 0403:6001 serial A1 if00"), "usb 0403:6001");
  EXPECT_EQ(serial::AdapterKind("tty ttyS1"), "");
}

}  // namespace
