#pragma once
// Which stored port a device that is present belongs to: its adapter's, found by identity
// first, since the kernel hands out ttyUSB0, ttyUSB1, ... in whatever order adapters
// enumerate. A stored port is never given a device of another identity, and where two stored
// ports could claim one device (two adapters of one kind without serial numbers, whose
// identity is the USB port they sit in), neither gets it.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "logging/store/settings_store.h"
#include "serial/port_device.h"

// A stored port as matching sees it.
struct StoredPort {
  std::string entry;                    // the name of its table in the store
  std::optional<std::string> identity;  // none in files of older versions
  std::string lastName;                 // the kernel name its device had when last stored
};

// Every stored port of the store.
std::vector<StoredPort> StoredPorts(const SettingsStore& store);

// A device that is present, by its kernel name and its identity (none: not told, or not yet).
struct FoundPort {
  std::string name;
  std::optional<std::string> identity;
};

struct AdapterClaim {
  enum class Kind {
    kStored,    // `entry` is its adapter's stored port
    kNew,       // no stored port is its own: a new one named `entry`
    kFollowed,  // `entry`, its adapter's, already has a task: that task follows the device
    kUnsure,    // `entry` (by the USB port) and `rival` (by the kernel name) could both claim it
    kNotYet,    // its stored port knows an identity and the kernel does not tell one yet
  };
  Kind kind;
  std::string entry;
  std::string rival;
};

// The claim on `port`; `tasked` are the stored ports that already have a task.
AdapterClaim ClaimOf(const FoundPort& port, const std::vector<StoredPort>& stored,
                     const std::set<std::string>& tasked);

// "Cannot tell ttyUSB0's adapter from ttyUSB1's: ...", what a port that no claim fits says.
std::string UnsureText(const std::string& name, const AdapterClaim& claim);

// The adapter of a port whose device now has the kernel name `port`, in the words a person
// knows it by (serial::DeviceFacts::name) while that device is its own adapter (`identity`,
// empty where it knows none yet); its stored identity in words while another device or none
// has the name; empty where nothing is known.
std::string AdapterName(const std::string& port, const std::string& identity,
                        const serial::PortOpener& opener);
