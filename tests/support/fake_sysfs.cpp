/*
 * Builds a small sysfs tree under a root chosen by the test, so that a real device node maps to a
 * described tty. DescribeUsb and DescribeBoard each create a tty directory and then call Link.
 * Link reads the node's major:minor with stat, points dev/char/<major:minor> at that directory,
 * and gives class/tty/<name> a device link. Forget removes those two kinds of entry for one name
 * and leaves the device directories in place. The node must exist before either Describe call,
 * because ByNumber throws when stat fails.
 */
#include "tests/support/fake_sysfs.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <stdexcept>
#include <vector>

namespace testing_support {

namespace fs = std::filesystem;

namespace {

// Names the dev/char entry for the node's device numbers; for example, major 136 and minor 3 give
// root/dev/char/136:3.
fs::path ByNumber(const fs::path& root, const std::string& node) {
  struct stat status {};
  if (::stat(node.c_str(), &status) != 0) throw std::runtime_error("no node " + node);
  return root / "dev/char" /
         (std::to_string(major(status.st_rdev)) + ":" + std::to_string(minor(status.st_rdev)));
}

// Opening the file truncates it, so a second call replaces the value instead of adding to it, and
// a newline follows the text.
void Write(const fs::path& file, const std::string& text) { std::ofstream(file) << text << "\n"; }

// A file the kernel leaves out where the device tells nothing.
void WriteOrRemove(const fs::path& file, const std::string& text) {
  // Removing instead of writing an empty file means that describing the same place again clears a
  // value written earlier.
  if (text.empty())
    fs::remove(file);
  else
    Write(file, text);
}

}  // namespace

void FakeSysfs::DescribeUsb(const std::string& node, const UsbAdapter& adapter,
                            const std::string& ttyName) {
  const fs::path device = m_root / "devices/pci0000:00/0000:00:14.0/usb1" / adapter.place;
  // With place "1-1" and interface "00" the interface folder is "1-1:1.0", because stoi drops the
  // leading zero; a non-numeric interface throws.
  const fs::path interface =
      device / (adapter.place + ":1." + std::to_string(std::stoi(adapter.interface)));
  fs::create_directories(interface / ttyName / "tty" / ttyName);
  Write(device / "idVendor", adapter.vendor);
  Write(device / "idProduct", adapter.product);
  WriteOrRemove(device / "manufacturer", adapter.manufacturer);
  WriteOrRemove(device / "product", adapter.productName);
  WriteOrRemove(device / "serial", adapter.serialNumber);
  Write(interface / "bInterfaceNumber", adapter.interface);
  Link(node, interface / ttyName / "tty" / ttyName);
}

void FakeSysfs::DescribeBoard(const std::string& node, const std::string& ttyName) {
  const fs::path tty = m_root / "devices/platform/serial8250/tty" / ttyName;
  fs::create_directories(tty);
  Link(node, tty);
}

void FakeSysfs::Link(const std::string& node, const fs::path& tty) {
  const fs::path number = ByNumber(m_root, node);
  fs::create_directories(number.parent_path());
  // create_symlink fails on an existing path, so the old link is removed first; this lets the same
  // node be described again.
  fs::remove(number);
  fs::create_symlink(tty, number);
  const fs::path entry = m_root / "class/tty" / tty.filename();
  fs::create_directories(entry);
  fs::remove(entry / "device");
  // Two levels up from the tty folder: for USB that is interface/ttyName, and for a board UART it
  // is devices/platform/serial8250.
  fs::create_symlink(tty.parent_path().parent_path(), entry / "device");
}

void FakeSysfs::Forget(const std::string& ttyName) {
  std::error_code ignored;
  std::vector<fs::path> gone;
  // Matches on the last part of each link's target, so every number pointing at a tty with this
  // name goes; a missing dev/char folder yields no entries.
  for (const auto& number : fs::directory_iterator(m_root / "dev/char", ignored))
    if (fs::read_symlink(number.path(), ignored).filename() == ttyName) gone.push_back(number);
  // Removal waits until the scan is over, so the directory is not changed while it is being
  // iterated.
  for (const fs::path& number : gone) fs::remove(number, ignored);
  fs::remove_all(m_root / "class/tty" / ttyName, ignored);
}

}  // namespace testing_support
