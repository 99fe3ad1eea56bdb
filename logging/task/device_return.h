#pragma once
// The wait of a logging task for its device after "Port lost": without polling, it watches
// the device folder and takes the device back only when it is the same adapter, compared on
// the device actually opened. An adapter with a serial number (or a board's UART) is followed
// under whatever name the kernel gives it when it returns; one known only by its USB port is
// taken back under its own name only, since the task cannot see which other adapter of its
// kind a new name belonged to. Runs on the task's reader thread.

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "serial/comm_port.h"
#include "serial/folder_watch.h"
#include "serial/port_device.h"

class DeviceReturn {
 public:
  // What the wait needs of the port whose device went (reader thread).
  struct Port {
    // Opens the device at `name` as the port's own, `check` looking at it first; 0 or errno.
    std::function<int(const std::string& name, const CCommPort::DeviceCheck& check)> reopen;
    // Blocks until `fd` is readable or `timeoutMs` passed (-1: no limit); false once the port
    // is closing.
    std::function<bool(int fd, int timeoutMs)> wait;
    // Another device than the port's own appeared at `name`; said once for each name.
    std::function<void(const std::string& name)> strangerAt;
  };

  // Watches the folder of `name`'s node from now on, so that nothing that appears after the
  // device went is missed. `identity`: the device's, where the kernel told it; without it the
  // first device that can be opened at `name` is taken.
  DeviceReturn(serial::PortOpener& opener, std::string name, std::optional<std::string> identity,
               Port port);

  // Whether the folder can be watched; without that, there is no waiting.
  bool CanWait() const;
  // Why the folder cannot be watched: its error, or 0 where the port has no node to watch.
  int WatchError() const { return m_node.empty() ? 0 : m_watch.error(); }
  // Waits until the device is back and open; the name it came back under, or nothing when
  // the port closed first.
  std::optional<std::string> Await();

 private:
  // What came of looking at one name: its device is back, another device is there, another
  // program holds it, the kernel does not tell yet which device it is, or it cannot be had yet.
  enum class Look { kBack, kStranger, kBusy, kUnidentified, kNotYet };
  Look TryAt(const std::string& name);
  Look Verdict(const std::optional<std::string>& found) const;
  // The first name, other than the port's own, where the device is back (open).
  std::optional<std::string> TryElsewhere(int& retryMs);
  bool Follows() const;
  // Waits for a change of the folder that may bring the device; false once the port closes.
  bool WaitForChange(int retryMs);

  serial::PortOpener& m_opener;
  const std::string m_name;
  const std::optional<std::string> m_identity;
  Port m_port;
  const std::string m_node;
  serial::FolderWatch m_watch;
  std::set<std::string> m_strangersSaid;
  // Other names that told no identity yet, and since when a node counts as new.
  std::map<std::string, int> m_unidentifiedLooks;
  const std::chrono::system_clock::time_point m_newSince;
  // Other names to look at again when the wait ends for its retry, and whether the folder
  // changed since the last look (then every name is looked at).
  std::set<std::string> m_lookAgain;
  bool m_folderChanged = true;
};
