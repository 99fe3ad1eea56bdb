#pragma once
// What sysfs tells of a port's device: its number (the name of its entry in the udev
// database), the USB device above it where there is one, and the driver's latency timer.

#include <filesystem>
#include <optional>
#include <string>

namespace doctor {

struct PortFacts {
  std::string deviceNumber;              // "188:0"
  std::filesystem::path usbDevice;       // empty: no USB device (a built-in UART)
  std::string vendor, product;           // "0403", "6001"
  std::optional<unsigned> latencyTimer;  // milliseconds, where the driver has one (ftdi_sio)
  std::string powerControl;              // the USB device's power/control: "on" or "auto"
};

// Nothing when <sysfs>/class/tty has no entry of that name with a device behind it.
std::optional<PortFacts> ReadPortFacts(const std::string& port, const std::filesystem::path& sysfs);

// The first line of a small file the kernel or udev publishes; empty when it cannot be read.
std::string FirstLine(const std::filesystem::path& file);

}  // namespace doctor
