/*
 * Gathers the current user's ids and runs every check, appending findings in a fixed order: brltty
 * first, then each port's checks, then each distinct log folder once, then the settings file.
 * Whether ModemManager runs is looked up once and passed to every port. FindingsText turns the
 * findings into the text both front ends show.
 */
#include "logging/doctor/doctor.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "logging/doctor/checks.h"

namespace doctor {

namespace fs = std::filesystem;

User CurrentUser() {
  User user;
  user.uid = ::geteuid();  // the kernel weighs access by the effective ids
  // getgroups(0, nullptr) gives the count, and the second call fills the list; clamping at 0
  // leaves the list empty if either call fails. The effective group is appended since the kernel
  // also weighs access by it.
  user.groupsNow.resize(static_cast<size_t>(std::max(::getgroups(0, nullptr), 0)));
  user.groupsNow.resize(static_cast<size_t>(
      std::max(::getgroups(static_cast<int>(user.groupsNow.size()), user.groupsNow.data()), 0)));
  user.groupsNow.push_back(::getegid());
  const passwd* entry = ::getpwuid(user.uid);
  if (!entry) return user;
  user.name = entry->pw_name;
  int count = 64;
  user.groupsAtLogin.resize(static_cast<size_t>(count));
  // When 64 groups are too few, getgrouplist fails and sets count to the number needed, so the
  // list is resized and filled again. Without a passwd entry, name and groupsAtLogin stay empty.
  if (::getgrouplist(entry->pw_name, entry->pw_gid, user.groupsAtLogin.data(), &count) < 0) {
    user.groupsAtLogin.resize(static_cast<size_t>(count));
    ::getgrouplist(entry->pw_name, entry->pw_gid, user.groupsAtLogin.data(), &count);
  }
  user.groupsAtLogin.resize(static_cast<size_t>(count));
  return user;
}

namespace {

void CheckPort(const PortToCheck& port, const User& user, const DoctorPlaces& places,
               bool modemManagerRuns, std::vector<Finding>& findings) {
  const std::optional<PortFacts> facts = ReadPortFacts(port.name, places.machine.sysfs);
  // A port without facts gets this one finding and none of the checks below.
  if (!facts) {
    findings.push_back({port.name, "no such port is found",
                        "plug the device in, or see the ports found with `corvessa-logger list`"});
    return;
  }
  const PortCheck check{port, *facts, user, places, findings};
  CheckAccess(check);
  CheckOthersOnPort(check);
  CheckModemManager(check, modemManagerRuns);
  CheckAutosuspend(check);
  CheckLatency(check);
}

}  // namespace

std::vector<Finding> Examine(const std::vector<PortToCheck>& ports, const fs::path& settingsFile,
                             const User& user, const DoctorPlaces& places) {
  std::vector<Finding> findings;
  CheckBrltty(places, findings);
  const bool modemManagerRuns = ModemManagerRuns(places.machine.proc);
  // The set keeps each folder once: ports logging to /var/log/a.log and /var/log/b.log check
  // /var/log a single time. Ports with no log file add no folder.
  std::set<fs::path> logFolders;
  for (const PortToCheck& port : ports) {
    CheckPort(port, user, places, modemManagerRuns, findings);
    if (!port.logFile.empty()) logFolders.insert(fs::path(port.logFile).parent_path());
  }
  for (const fs::path& folder : logFolders) CheckLogFolder(folder, findings);
  CheckSettingsFile(settingsFile, findings);
  return findings;
}

std::string FindingsText(const std::vector<Finding>& findings) {
  std::string text;
  for (const Finding& finding : findings) {
    // For port "ttyUSB0", problem "p" and fix "a\nb" this gives "ttyUSB0: p\n  a\n  b\n".
    text += (finding.port.empty() ? "" : finding.port + ": ") + finding.problem + "\n";
    std::istringstream fix(finding.fix);
    for (std::string line; std::getline(fix, line);) text += "  " + line + "\n";
  }
  return text;
}

}  // namespace doctor
