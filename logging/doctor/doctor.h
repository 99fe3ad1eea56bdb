#pragma once
// The machine around the logger: what may take a port from it or spoil its data (access to
// the node, ModemManager's probes, brltty, USB autosuspend, an FTDI latency timer, other
// programs on the port, the log folder and the settings file), each finding with what to do
// about it. Only looks: nothing is opened but folders and the files the kernel and udev
// publish, and nothing is changed.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "serial/machine_places.h"

namespace doctor {

// Where the machine tells what the checks read; its own by default, a fake tree in tests.
struct DoctorPlaces {
  serial::MachinePlaces machine;  // lock folders, /proc, /sys
  std::filesystem::path dev{"/dev"};
  std::filesystem::path udevData{"/run/udev/data"};
  std::vector<std::filesystem::path> packageRules{"/usr/lib/udev/rules.d", "/lib/udev/rules.d"};
  std::filesystem::path localRules{"/etc/udev/rules.d"};
};

// Who runs the checks: the groups this process has now, and those the group database gives
// the user, which a process gets only from the next login.
struct User {
  uid_t uid = 0;
  std::string name;
  std::vector<gid_t> groupsNow;
  std::vector<gid_t> groupsAtLogin;
};
User CurrentUser();

struct PortToCheck {
  std::string name;          // the node under /dev, "ttyUSB0"
  bool timesWanted = false;  // its time index is on
  std::string logFile;
};

struct Finding {
  std::string port;     // empty: the machine as a whole
  std::string problem;  // what happens, in a sentence
  std::string fix;      // what to do, a command or a udev rule ready to paste
  bool operator==(const Finding&) const = default;
};

// A log folder whose file system has less free than this is said to be nearly full.
inline constexpr uint64_t kLowFreeSpace = 100ull << 20;

// Every finding for the ports, the machine and the files they use; none when all is well.
std::vector<Finding> Examine(const std::vector<PortToCheck>& ports,
                             const std::filesystem::path& settingsFile, const User& user,
                             const DoctorPlaces& places = {});

// The findings as both front ends show them: "ttyUSB0: problem" (no port for the machine as
// a whole), then what to do on the lines below, indented, a udev rule on a line of its own.
std::string FindingsText(const std::vector<Finding>& findings);

}  // namespace doctor
