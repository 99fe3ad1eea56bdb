/*
 * Words a failed port open for the status line. UnableOpenPortStatus puts "Unable open port" first
 * and adds PortErrorReason's text only when an errno is known. PortErrorReason maps permission
 * errors to a hint that names the node's group, and EBUSY to the program holding the port when one
 * is found. Missing-device errors become "no such device", EINVAL rejected settings, and anything
 * else strerror's text.
 */
#include "logging/task/open_failure.h"

#include <grp.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr const char* kUnableOpenPort = "Unable open port";

// The group that may use the device node; serial ports belong to "dialout" on Debian.
std::string GroupOfNode(const std::string& path) {
  struct stat node {};
  // Falls back to dialout when the node cannot be stat'ed or its group id has no entry.
  if (path.empty() || ::stat(path.c_str(), &node) != 0) return "dialout";
  group entry{};
  group* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getgrgid_r(node.st_gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
    return "dialout";
  return found->gr_name;
}

}  // namespace

std::string PortErrorReason(int error, const serial::PortOpener& opener,
                            const std::string& portName) {
  switch (error) {
    case EACCES:
    case EPERM:
      return "permission denied (add your user to the '" +
             GroupOfNode(opener.DevicePath(portName)) + "' group, then log in again)";
    case EBUSY:
      // When no holder is found, the break leads to strerror's text for EBUSY.
      if (const auto holder = opener.HolderOf(portName)) return InUseBy(*holder);
      break;
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return "no such device";
    case EINVAL:
      return "the device refused these settings";
  }
  return std::strerror(error);
}

std::string InUseBy(const serial::PortHolder& holder) {
  return "in use by " + holder.program + " (pid " + std::to_string(holder.pid) + ")";
}

std::string UnableOpenPortStatus(int error, const serial::PortOpener& opener,
                                 const std::string& portName) {
  // With no errno known the status is the bare prefix, with no trailing colon.
  if (error == 0) return kUnableOpenPort;
  return std::string(kUnableOpenPort) + ": " + PortErrorReason(error, opener, portName);
}
