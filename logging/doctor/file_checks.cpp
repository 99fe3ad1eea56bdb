// The files the logger writes: the log folder (made when missing) and the settings file.
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "logging/doctor/checks.h"

namespace doctor {

namespace fs = std::filesystem;

namespace {

// The folder itself, or where it is missing the nearest folder above that exists, since the
// logger makes the rest.
fs::path ExistingFolder(fs::path folder) {
  std::error_code error;
  while (!fs::exists(folder, error) && folder.has_relative_path()) folder = folder.parent_path();
  return folder;
}

// Why a file cannot be made in `folder`; empty when it can.
std::string WhyNotWritable(const fs::path& folder) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) return folder.string() + " is no folder";
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return {};
  return std::strerror(errno);
}

std::string Size(uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

}  // namespace

void CheckLogFolder(const fs::path& folder, std::vector<Finding>& findings) {
  const fs::path existing = ExistingFolder(folder);
  if (const std::string why = WhyNotWritable(existing); !why.empty()) {
    findings.push_back({"", "the log folder " + folder.string() + " cannot be written: " + why,
                        "choose another log file (`corvessa-logger enable PORT --file PATH`), or "
                        "give yourself write access to the folder"});
    return;
  }
  struct statvfs space {};
  if (::statvfs(existing.c_str(), &space) != 0) return;
  const uint64_t free = static_cast<uint64_t>(space.f_bavail) * space.f_frsize;
  if (free >= kLowFreeSpace) return;
  findings.push_back(
      {"",
       "the file system of the log folder " + folder.string() + " has only " + Size(free) + " free",
       "make room there, or choose a log folder on another file system"});
}

void CheckSettingsFile(const fs::path& file, std::vector<Finding>& findings) {
  // The file is replaced through a new one beside it: its folder must take new files.
  std::string why = WhyNotWritable(ExistingFolder(file.parent_path()));
  std::error_code error;
  if (why.empty() && fs::exists(file, error) &&
      ::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0)
    why = std::strerror(errno);
  if (why.empty()) return;
  findings.push_back({"", "the settings file " + file.string() + " cannot be written: " + why,
                      "give yourself write access to it and its folder, or name another with "
                      "--config"});
}

}  // namespace doctor
