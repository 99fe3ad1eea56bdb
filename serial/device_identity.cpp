#include "serial/device_identity.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <fstream>
#include <system_error>

namespace serial {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPlaceWord = " path ";

std::string FirstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// A serial number with spaces would make the identity's words ambiguous.
std::string OneWord(std::string text) {
  std::replace(text.begin(), text.end(), ' ', '_');
  return text;
}

bool Exists(const fs::path& path) {
  std::error_code ignored;
  return fs::exists(path, ignored);
}

// "if00" from the interface's number, or from its folder's name ("1-1:1.0") where the
// number is not told.
std::string InterfaceText(const fs::path& interface) {
  std::string number = FirstLine(interface / "bInterfaceNumber");
  if (number.empty()) {
    const std::string name = interface.filename().string();
    number = name.substr(name.rfind('.') + 1);
  }
  if (number.size() < 2) number.insert(0, 2 - number.size(), '0');
  std::string text = "if";
  text += number;
  return text;
}

// Appended part by part: GCC 12 at -O3 takes "literal" + std::string for an overlapping copy
// (-Wrestrict).
std::string UsbIdentity(const fs::path& device, const std::optional<fs::path>& interface,
                        const std::string& serialNumber) {
  std::string identity = "usb ";
  identity += FirstLine(device / "idVendor");
  identity += ':';
  identity += FirstLine(device / "idProduct");
  if (serialNumber.empty()) {
    identity += kPlaceWord;
    identity += (interface ? *interface : device).filename().string();
    return identity;
  }
  identity += " serial ";
  identity += OneWord(serialNumber);
  if (interface) {
    identity += ' ';
    identity += InterfaceText(*interface);
  }
  return identity;
}

// What the adapter calls itself: "FTDI FT232R USB UART", the maker left out where the product
// name begins with it ("QEMU USB SERIAL"); empty where it tells neither.
std::string ProductWords(const fs::path& device) {
  const std::string maker = FirstLine(device / "manufacturer");
  const std::string product = FirstLine(device / "product");
  if (maker.empty() || product.starts_with(maker)) return product;
  if (product.empty()) return maker;
  return maker + " " + product;
}

// As a person knows the adapter: its name and serial number, or its name and the USB port it
// sits in; the ids where it has no name.
std::string UsbName(const fs::path& device, const std::optional<fs::path>& interface,
                    const std::string& identity, const std::string& serialNumber) {
  std::string name = ProductWords(device);
  if (name.empty()) name = AdapterKind(identity).substr(4);
  if (serialNumber.empty()) {
    const std::string place = (interface ? *interface : device).filename().string();
    return name + " on USB port " + place.substr(0, place.find(':'));
  }
  name += ", serial " + serialNumber;
  // The ports of a many-port adapter share its serial number.
  if (interface && InterfaceText(*interface) != "if00")
    name += ", interface " + InterfaceText(*interface).substr(2);
  return name;
}

DeviceFacts UsbFacts(const fs::path& device, const std::optional<fs::path>& interface) {
  const std::string serialNumber = FirstLine(device / "serial");
  DeviceFacts facts{UsbIdentity(device, interface, serialNumber), {}};
  facts.name = UsbName(device, interface, facts.identity, serialNumber);
  return facts;
}

}  // namespace

std::optional<DeviceFacts> DeviceFactsOf(const std::string& devicePath, const fs::path& sysfs) {
  struct stat node {};
  if (::stat(devicePath.c_str(), &node) != 0 || !S_ISCHR(node.st_mode)) return std::nullopt;
  return DeviceFactsOfNumber(node.st_rdev, sysfs);
}

std::optional<DeviceFacts> DeviceFactsOfNumber(dev_t number, const fs::path& sysfs) {
  const std::string name = std::to_string(major(number)) + ":" + std::to_string(minor(number));
  std::error_code error, ignored;
  const fs::path tty = fs::canonical(sysfs / "dev/char" / name, error);
  if (error) return std::nullopt;
  const fs::path top = fs::weakly_canonical(sysfs, ignored);
  // The tty sits below its USB interface, and that below the USB device, which names itself.
  std::optional<fs::path> interface;
  for (fs::path at = tty; at.has_relative_path() && at != top; at = at.parent_path()) {
    if (!interface && (Exists(at / "bInterfaceNumber") ||
                       at.filename().string().find(':') != std::string::npos))
      interface = at;
    if (Exists(at / "idVendor") && Exists(at / "idProduct")) return UsbFacts(at, interface);
  }
  // Not on USB: the board's or a card's UART, whose name the kernel does not move.
  const std::string kernelName = tty.filename().string();
  return DeviceFacts{"tty " + kernelName, "UART " + kernelName};
}

bool IsPlaceIdentity(const std::string& identity) {
  return identity.find(kPlaceWord) != std::string::npos;
}

std::string AdapterKind(const std::string& identity) {
  if (identity.rfind("usb ", 0) != 0) return {};
  return identity.substr(0, identity.find(' ', 4));
}

std::string IdentityWords(const std::string& identity) {
  const std::string rest = identity.substr(std::min(identity.size(), identity.find(' ') + 1));
  if (identity.rfind("tty ", 0) == 0) return "UART " + rest;
  if (const size_t place = identity.find(kPlaceWord); place != std::string::npos) {
    std::string port = identity.substr(place + kPlaceWord.size());
    port = port.substr(0, port.find(':'));
    return identity.substr(4, place - 4) + " on USB port " + port;
  }
  if (const size_t interface = rest.rfind(" if"); interface != std::string::npos)
    return rest.substr(0, interface);
  return rest;
}

std::optional<std::string> SerialLinkName(const std::string& devicePath,
                                          const std::string& deviceFolder,
                                          const std::string& kind) {
  std::error_code error;
  const fs::path node = fs::canonical(devicePath, error);
  if (error) return std::nullopt;
  for (const auto& entry : fs::directory_iterator(fs::path(deviceFolder) / "serial" / kind, error)) {
    std::error_code broken;
    if (fs::canonical(entry.path(), broken) == node && !broken)
      return entry.path().filename().string();
  }
  return std::nullopt;
}

}  // namespace serial
