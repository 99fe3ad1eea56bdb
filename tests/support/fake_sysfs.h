#pragma once
// A sysfs of a test's own that says which hardware stands behind a device node (a
// pseudo-terminal's node, as the kernel would for an adapter's), and lists it under
// class/tty as discovery finds ports.

#include <filesystem>
#include <string>

namespace testing_support {

struct UsbAdapter {
  std::string vendor = "0403";
  std::string product = "6001";
  std::string serialNumber;   // empty: the adapter has none
  std::string place = "1-1";  // the USB port it sits in
  std::string interface = "00";  // the number of the USB interface the tty is on
  // What it tells of itself; empty: it tells nothing.
  std::string manufacturer = "FTDI";
  std::string productName = "FT232R USB UART";
};

class FakeSysfs {
 public:
  explicit FakeSysfs(std::filesystem::path root) : m_root(std::move(root)) {}

  // The character device behind `node` is `adapter`'s tty, called `ttyName` by the kernel.
  void DescribeUsb(const std::string& node, const UsbAdapter& adapter,
                   const std::string& ttyName);
  // The device behind `node` is a UART of the board, called `ttyName`.
  void DescribeBoard(const std::string& node, const std::string& ttyName);
  // The device the kernel calls `ttyName` is gone from sysfs, and so is its class entry.
  void Forget(const std::string& ttyName);

  const std::filesystem::path& root() const { return m_root; }

 private:
  void Link(const std::string& node, const std::filesystem::path& tty);

  std::filesystem::path m_root;
};

}  // namespace testing_support
