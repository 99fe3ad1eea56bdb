// The checks of one port: who may open it, who else has it, and what the machine does to
// its adapter.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "logging/doctor/checks.h"
#include "logging/task/failure_reason.h"
#include "serial/port_holders.h"

namespace doctor {

namespace {

// Rules for an adapter go to one file of our own, read before ModemManager's (80-mm-*).
constexpr const char* kRulesFile = "/etc/udev/rules.d/70-corvessa.rules";

// Falls back to the numeric id when the group database has no entry, so the message still names
// the group.
std::string GroupName(gid_t gid) {
  if (const group* entry = ::getgrgid(gid)) return entry->gr_name;
  return std::to_string(gid);
}

bool Has(const std::vector<gid_t>& groups, gid_t gid) {
  return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

// Read and write, by the owner, group and other bits as the kernel weighs them (ACLs aside).
bool MayReadWrite(const struct stat& node, uid_t uid, const std::vector<gid_t>& groups) {
  if (uid == 0) return true;
  // The first class that matches decides, as in the kernel: an owner whose bits lack read and
  // write is refused even when the group bits would allow it.
  if (node.st_uid == uid) return (node.st_mode & 0600) == 0600;
  if (Has(groups, node.st_gid)) return (node.st_mode & 0060) == 0060;
  return (node.st_mode & 0006) == 0006;
}

// Masks off the file type, so a character device with st_mode 020660 shows as "0660"; four octal
// digits and the terminator fit in eight bytes.
std::string Mode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::string Adapter(const PortFacts& facts) { return facts.vendor + ":" + facts.product; }

std::string RuleFix(const std::string& rule) {
  return std::string("add this line to ") + kRulesFile +
         ", then run `sudo udevadm control --reload` and plug the adapter in again:\n  " + rule;
}

// The udev database entry is named "c" plus the device number, such as "c188:0". An
// ID_MM_DEVICE_IGNORE=1 line there means a rule like the one CheckModemManager suggests already
// applies. An empty number or an unreadable file counts as not marked.
bool MarkedForModemManagerToIgnore(const PortCheck& check) {
  if (check.facts.deviceNumber.empty()) return false;
  std::ifstream data(check.places.udevData / ("c" + check.facts.deviceNumber));
  for (std::string line; std::getline(data, line);) {
    if (line == "E:ID_MM_DEVICE_IGNORE=1") return true;
  }
  return false;
}

}  // namespace

void CheckAccess(const PortCheck& check) {
  const std::filesystem::path node = check.places.dev / check.port.name;
  const std::string shown = "/dev/" + check.port.name;
  struct stat status {};
  // Without the node, the rights cannot be judged, so this is the only finding.
  if (::stat(node.c_str(), &status) != 0) {
    check.Add(shown + " does not exist",
              "udev makes it when the device appears; see `udevadm info /sys/class/tty/" +
                  check.port.name + "`");
    return;
  }
  const User& user = check.user;
  // The groups this process has now; the groups of the next login are weighed only once these
  // fail.
  if (MayReadWrite(status, user.uid, user.groupsNow)) return;
  // For this process's own user the kernel answers, ACLs included (udev's seat access).
  if (user.uid == ::geteuid() &&
      ::faccessat(AT_FDCWD, node.c_str(), R_OK | W_OK, AT_EACCESS) == 0)
    return;
  const std::string group = GroupName(status.st_gid);
  const std::string who = user.name.empty() ? "you" : "you (" + user.name + ")";
  // The groups of the next login would grant access but the current ones do not, so joining the
  // group has not taken effect yet.
  if (MayReadWrite(status, user.uid, user.groupsAtLogin)) {
    check.Add(who + " may open " + shown + " as a member of group '" + group +
                  "' only from the next login",
              "log out and in again (or run `newgrp " + group + "` in this shell)");
  } else if ((status.st_mode & 0060) == 0060) {
    check.Add(who + " may not open " + shown + ": it is for group '" + group + "' (mode " +
                  Mode(status.st_mode) + ")",
              "sudo usermod -aG " + group + " " + (user.name.empty() ? "$USER" : user.name) +
                  ", then log out and in again");
  } else {
    check.Add(
        who + " may not open " + shown + ": only its owner may (mode " + Mode(status.st_mode) + ")",
        RuleFix("KERNEL==\"" + check.port.name + "\", GROUP=\"dialout\", MODE=\"0660\""));
  }
}

void CheckOthersOnPort(const PortCheck& check) {
  const std::string node = (check.places.dev / check.port.name).string();
  // A finding only when another program is found holding the port.
  if (const auto holder = serial::FindHolder(check.port.name, node, check.places.machine))
    check.Add(InUseBy(*holder), "end that program, or log another port");
}

void CheckModemManager(const PortCheck& check, bool modemManagerRuns) {
  // Nothing to report when ModemManager is not running, when the port has no USB device
  // (ModemManager probes by USB ids), or when udev already tells it to ignore this one.
  if (!modemManagerRuns || check.facts.usbDevice.empty() || MarkedForModemManagerToIgnore(check))
    return;
  check.Add("ModemManager runs and may send AT commands to this adapter (" + Adapter(check.facts) +
                ") for about ten seconds after it appears",
            RuleFix("ATTRS{idVendor}==\"" + check.facts.vendor + "\", ATTRS{idProduct}==\"" +
                    check.facts.product + "\", ENV{ID_MM_DEVICE_IGNORE}=\"1\""));
}

void CheckAutosuspend(const PortCheck& check) {
  // Only "auto" suspends; "on", or an empty value from an unreadable file or a non-USB port, gives
  // no finding.
  if (check.facts.powerControl != "auto") return;
  check.Add(
      "USB autosuspend is on for this adapter (" + Adapter(check.facts) +
          "): some adapters stop after two seconds of quiet",
      RuleFix("ACTION==\"add\", SUBSYSTEM==\"usb\", ATTR{idVendor}==\"" + check.facts.vendor +
              "\", ATTR{idProduct}==\"" + check.facts.product + "\", ATTR{power/control}=\"on\""));
}

void CheckLatency(const PortCheck& check) {
  const auto timer = check.facts.latencyTimer;
  // Skipped when this port is not logged with times, when the driver has no timer, or when the
  // timer is already 1 ms or less; a timer of 16 reports "16 ms".
  if (!check.port.timesWanted || !timer || *timer <= 1) return;
  const std::string ms = std::to_string(*timer) + " ms";
  // The logger asks the driver for low latency itself while it logs with times, so what is
  // left to fix is the timer other programs, and a run without times, find.
  check.Add("the adapter's latency timer is " + ms +
                ": its driver passes bytes on in batches up to " + ms +
                " apart. Corvessa sets it to 1 ms itself while it logs this port with times, "
                "where the driver lets it; other programs on the port, and a run with times off, "
                "get the " + ms + " batches",
            "echo 1 | sudo tee /sys/class/tty/" + check.port.name +
                "/device/latency_timer (until it is plugged in again), or " +
                RuleFix("ACTION==\"add\", SUBSYSTEM==\"usb-serial\", DRIVER==\"ftdi_sio\", "
                        "ATTR{latency_timer}=\"1\""));
}

}  // namespace doctor
