#pragma once
// The platform layer under CCommPort: one open serial device. Each operation returns 0 on
// success or the errno that explains the failure, so callers can say exactly what went wrong.
//
// Thread use: the owning CCommPort calls state, timeout, purge and mask operations on the
// window's thread while its reader thread waits, reads and writes; implementations make
// that safe. Purge, CancelIo and SetEventMask(0) end a pending WaitEvent or Read at once.

#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "serial/comm_events.h"
#include "serial/control_block.h"
#include "serial/device_identity.h"
#include "serial/line_counts.h"
#include "serial/port_holders.h"
#include "serial/read_arrivals.h"

namespace serial {

class PortDevice {
 public:
  virtual ~PortDevice() = default;

  virtual int GetState(ControlBlock& block) = 0;
  // Fails (and changes nothing) when the device refuses the block.
  virtual int SetState(const ControlBlock& block) = 0;
  virtual int SetTimeouts(const CommTimeouts& timeouts) = 0;

  // Chooses the events WaitEvent reports. An empty mask ends a pending wait with no events,
  // and a wait started on an empty mask returns at once with no events.
  virtual int SetEventMask(uint32_t mask) = 0;
  // Blocks, without polling, until one or more events of the mask occur; fills `events`.
  // Fails when the device is gone or cannot be waited on.
  virtual int WaitEvent(uint32_t& events) = 0;

  virtual int GetModemStatus(uint32_t& status) = 0;
  // Reads and clears the line error flags (CE_*) and tells how many bytes wait to be read.
  virtual int ClearError(uint32_t& errors, uint32_t& bytesWaiting) = 0;
  // The driver's counters of line events and errors; ENOTTY where it keeps none.
  virtual int GetLineCounts(LineCounts& /*counts*/) { return ENOTTY; }
  // For a reader that goes on reading without waiting for events (reader thread): the line
  // events (EV_*) that WaitEvent would have found with the bytes since, none where it looks
  // no more often than a driver's counters are worth looking at.
  virtual uint32_t LineEventsMeanwhile() { return 0; }
  // For such a reader: milliseconds until a look at the line's events that LineEventsMeanwhile
  // put off is due, so that an error among a burst's last bytes is still seen; -1: none is.
  virtual int LineLookDueMs() { return -1; }
  // A descriptor that polls readable while received bytes wait and hangs up with the device,
  // for a reader that waits on many devices at once; -1 where there is none.
  virtual int ReadyFd() const { return -1; }

  // Transfers up to `count` bytes within the timeouts; `transferred` is set on every path.
  virtual int Read(void* buffer, uint32_t count, uint32_t& transferred) = 0;
  // Read, noting when its bytes came from the driver. A device that cannot tell notes the
  // moment the read ended.
  virtual int ReadTimed(void* buffer, uint32_t count, uint32_t& transferred,
                        ReadArrivals& arrivals) {
    const int result = Read(buffer, count, transferred);
    if (transferred > 0) arrivals.Note(0, ReadArrivals::Clock::now());
    return result;
  }
  virtual int Write(const void* buffer, uint32_t count, uint32_t& transferred) = 0;

  // Ends outstanding transfers and empties the driver's input and output buffers.
  virtual void Purge() = 0;
  // Ends the outstanding transfers and waits of other threads on this device.
  virtual void CancelIo() = 0;
  // The number of the character device open here; nothing where there is no such device.
  virtual std::optional<dev_t> DeviceNumber() const { return std::nullopt; }
  // Asks the driver to hand bytes on at once (`on`) or in its own batches; `wasOn` tells how
  // it was set before. ENOTTY or EINVAL where the driver keeps no such setting.
  virtual int SetLowLatency(bool /*on*/, bool& /*wasOn*/) { return ENOTTY; }
};

// Opens devices by the port names that discovery lists (ttyUSB0, ttyS0, pts/3, ...), and
// tells what the machine knows of them. Callable from any thread.
class PortOpener {
 public:
  virtual ~PortOpener() = default;
  // For exclusive use; returns null with `error` set when the device cannot be had. A port
  // that another process holds fails with EBUSY; HolderOf then says who.
  virtual std::unique_ptr<PortDevice> Open(const std::string& portName, int& error) = 0;
  // The device node the name opens; empty where there is no node to name.
  virtual std::string DevicePath(const std::string& /*portName*/) const { return {}; }
  // The folder where the nodes of new ports appear; empty where none do.
  virtual std::string DeviceFolder() const { return {}; }
  // Another process that holds the port, if one does.
  virtual std::optional<PortHolder> HolderOf(const std::string& /*portName*/) const {
    return std::nullopt;
  }
  // What the kernel tells of the device behind the port (DeviceFactsOf), if anything.
  virtual std::optional<DeviceFacts> FactsOf(const std::string& /*portName*/) const {
    return std::nullopt;
  }
  // The facts of a device this opener opened: of the device itself, whatever its name leads
  // to by now; nothing where the kernel tells none (yet).
  virtual std::optional<DeviceFacts> FactsOfOpen(const PortDevice& /*device*/) const {
    return std::nullopt;
  }
  // The identities of the two above, where only the identity matters.
  std::optional<std::string> IdentityOf(const std::string& portName) const {
    return IdentityIn(FactsOf(portName));
  }
  std::optional<std::string> IdentityOfOpen(const PortDevice& device) const {
    return IdentityIn(FactsOfOpen(device));
  }

 private:
  static std::optional<std::string> IdentityIn(const std::optional<DeviceFacts>& facts) {
    return facts ? std::optional(facts->identity) : std::nullopt;
  }
};

// Port names come from discovery, from the user's stored settings and from the command line;
// a name must stay inside the device folder ("ttyUSB0", "pts/3"), never climb out of it.
bool IsSafePortName(const std::string& name);

// Opens "<deviceDir>/<portName>" through termios, refusing ports that others hold and
// holding a lock file of its own while a device is open; deviceDir is "/dev" for the program.
std::unique_ptr<PortOpener> MakeTermiosOpener(std::string deviceDir, MachinePlaces places);

// The opener the program uses unless a caller gives another.
PortOpener& SystemPortOpener();
// Points the system opener's lock files at folders of a test's own; before its first use.
void SetSystemMachinePlacesForTesting(MachinePlaces places);

}  // namespace serial
