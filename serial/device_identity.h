#pragma once
// Which device stands behind a node, as the kernel tells it, in one text that stays the same
// whichever name the kernel gives the node:
//   "usb 0403:6001 serial A50285BI if00"  a USB adapter with a serial number (by-id's facts)
//   "usb 1a86:7523 path 1-2.3:1.0"        one without, by the USB port it sits in (by-path's)
//   "tty ttyS1"                           a UART of the board or of a card: its kernel name
// Another adapter that takes the same name after an unplug has another identity, and its
// bytes must not go into the old log.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace serial {

// What the kernel tells of the device behind a node, read from sysfs in one go.
struct DeviceFacts {
  std::string identity;
  // As a person knows the adapter: "FTDI FT232R USB UART, serial A50285BI", "USB Serial on
  // USB port 1-2.3", "UART ttyS1"; the ids stand in for a name the adapter does not tell.
  std::string name;
};

// The facts of the node's device, found from its device number through <sysfs>/dev/char;
// nothing where the kernel tells none (pseudo-terminals).
std::optional<DeviceFacts> DeviceFactsOf(const std::string& devicePath,
                                         const std::filesystem::path& sysfs);
// The same, for the character device with this number (an open descriptor's st_rdev), so that
// what is compared is the device actually open, not whatever the name leads to by then.
std::optional<DeviceFacts> DeviceFactsOfNumber(dev_t number, const std::filesystem::path& sysfs);

// Whether the identity names a place rather than the adapter itself: two adapters of one kind
// without serial numbers that swap USB ports swap these identities too.
bool IsPlaceIdentity(const std::string& identity);
// "usb 1a86:7523" of a USB identity, the kind of adapter; empty for any other.
std::string AdapterKind(const std::string& identity);
// The words for people: "0403:6001 serial A50285BI", "1a86:7523 on USB port 1-2.3",
// "UART ttyS1".
std::string IdentityWords(const std::string& identity);

// The name under <deviceFolder>/serial/<kind> ("by-id" or "by-path") that udev links to the
// node, the name that stays the same whichever port number the adapter gets; nothing where
// there is none.
std::optional<std::string> SerialLinkName(const std::string& devicePath,
                                          const std::string& deviceFolder,
                                          const std::string& kind = "by-id");
inline std::optional<std::string> ByIdName(const std::string& devicePath,
                                           const std::string& deviceFolder) {
  return SerialLinkName(devicePath, deviceFolder, "by-id");
}

}  // namespace serial
