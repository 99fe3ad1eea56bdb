/*
 * Reads what sysfs tells of one tty port. ReadPortFacts resolves the port's device link to its
 * real path, reads the device number and latency timer there, then walks up to the USB device to
 * read its vendor, product and power setting. Every file is read through FirstLine, so a missing
 * file gives an empty string and not an error.
 */
#include "logging/doctor/port_facts.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

namespace doctor {

namespace fs = std::filesystem;

std::string FirstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

namespace {

// Empty or non-numeric text, as an absent latency_timer file gives, is no number; "16" becomes 16.
std::optional<unsigned> Number(const std::string& text) {
  char* end = nullptr;
  const unsigned long number = std::strtoul(text.c_str(), &end, 10);
  if (text.empty() || end == text.c_str()) return std::nullopt;
  return static_cast<unsigned>(number);
}

// The tty sits below its USB interface, and that below the USB device, which names itself.
fs::path UsbDeviceAbove(fs::path device, const fs::path& sysfs) {
  std::error_code ignored;
  // Made canonical like the device path, so the walk can stop at the sysfs root and not climb
  // above it.
  const fs::path top = fs::weakly_canonical(sysfs, ignored);
  // Stops at the filesystem root too, giving an empty path for a tty with no USB device above it,
  // such as a built-in UART.
  for (; device.has_relative_path() && device != top; device = device.parent_path()) {
    if (fs::exists(device / "idVendor", ignored) && fs::exists(device / "idProduct", ignored))
      return device;
  }
  return {};
}

}  // namespace

std::optional<PortFacts> ReadPortFacts(const std::string& port, const fs::path& sysfs) {
  const fs::path entry = sysfs / "class/tty" / port;
  std::error_code error;
  // Resolves the device link to its real place in the device tree; a tty without one, such as a
  // virtual console, has no facts.
  const fs::path device = fs::canonical(entry / "device", error);
  if (error) return std::nullopt;
  PortFacts facts;
  facts.deviceNumber = FirstLine(entry / "dev");
  facts.latencyTimer = Number(FirstLine(device / "latency_timer"));
  facts.usbDevice = UsbDeviceAbove(device, sysfs);
  if (!facts.usbDevice.empty()) {
    facts.vendor = FirstLine(facts.usbDevice / "idVendor");
    facts.product = FirstLine(facts.usbDevice / "idProduct");
    facts.powerControl = FirstLine(facts.usbDevice / "power/control");
  }
  return facts;
}

}  // namespace doctor
