/*
 * Implements the fake serial device and its opener. All device state sits under one mutex, and the
 * condition variable m_changed wakes a blocked WaitEvent or a held Read whenever the test changes
 * something they wait on. Each PortDevice call counts itself, returns any failure set for it, and
 * records what it applied, wrote or logged. FakePortOpener hands out FakeHandle wrappers that
 * forward every call to the shared device and clear its held flag when destroyed, so while one
 * handle lives, another Open of that name fails with EBUSY.
 */
#include "tests/support/fake_port_device.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace testing_support {

namespace {

// What the opener hands out: forwards to the device and frees it for others when destroyed,
// like closing a real port.
class FakeHandle : public serial::PortDevice {
 public:
  // The handle keeps only a reference, so the device must outlive every handle opened on it.
  FakeHandle(FakePortDevice& device, std::function<void()> release)
      : m_device(device), m_release(std::move(release)) {}
  // The release callback from FakePortOpener::Open clears the device's held flag, which frees the
  // name for the next Open.
  ~FakeHandle() override { m_release(); }

  int GetState(serial::ControlBlock& block) override { return m_device.GetState(block); }
  int SetState(const serial::ControlBlock& block) override { return m_device.SetState(block); }
  int SetTimeouts(const serial::CommTimeouts& timeouts) override {
    return m_device.SetTimeouts(timeouts);
  }
  int SetEventMask(uint32_t mask) override { return m_device.SetEventMask(mask); }
  int WaitEvent(uint32_t& events) override { return m_device.WaitEvent(events); }
  int GetModemStatus(uint32_t& status) override { return m_device.GetModemStatus(status); }
  int ClearError(uint32_t& errors, uint32_t& bytesWaiting) override {
    return m_device.ClearError(errors, bytesWaiting);
  }
  int GetLineCounts(serial::LineCounts& counts) override { return m_device.GetLineCounts(counts); }
  uint32_t LineEventsMeanwhile() override { return m_device.LineEventsMeanwhile(); }
  int Read(void* buffer, uint32_t count, uint32_t& transferred) override {
    return m_device.Read(buffer, count, transferred);
  }
  int Write(const void* buffer, uint32_t count, uint32_t& transferred) override {
    return m_device.Write(buffer, count, transferred);
  }
  void Purge() override { m_device.Purge(); }
  void CancelIo() override { m_device.CancelIo(); }
  int SetLowLatency(bool on, bool& wasOn) override { return m_device.SetLowLatency(on, wasOn); }
  int ReadyFd() const override { return m_device.ReadyFd(); }

 private:
  FakePortDevice& m_device;
  std::function<void()> m_release;
};

}  // namespace

FakePortDevice::FakePortDevice(serial::ControlBlock initial) : m_state(initial) {}

// Both pipe ends are closed when the pipe was offered; entries still at -1 are skipped.
FakePortDevice::~FakePortDevice() {
  for (const int fd : m_readyPipe)
    if (fd >= 0) ::close(fd);
}

// A second call returns early. SignalReady right after creation writes the ready byte at once when
// bytes were fed before the pipe existed.
void FakePortDevice::OfferReadyFd() {
  std::lock_guard lock(m_mutex);
  if (m_readyPipe[0] >= 0) return;
  if (::pipe2(m_readyPipe, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category());
  SignalReady();
}

int FakePortDevice::ReadyFd() const {
  std::lock_guard lock(m_mutex);
  return m_readyPipe[0];
}

// Keeps exactly one byte in the pipe while input waits. It writes one byte when the queue becomes
// non-empty and reads it back when the queue empties. When nothing changed it does nothing, so a
// second Feed adds no second byte. The caller holds m_mutex. A failed pipe call throws.
void FakePortDevice::SignalReady() {
  const bool waiting = !m_input.empty();
  if (m_readyPipe[0] < 0 || waiting == m_readySignalled) return;
  char signal = 0;
  const ssize_t moved = waiting ? ::write(m_readyPipe[1], &signal, 1)
                                : ::read(m_readyPipe[0], &signal, 1);
  if (moved != 1) throw std::system_error(errno, std::generic_category());
  m_readySignalled = waiting;
}

// Events are ORed into the pending set and build up until a wait takes them, while the status,
// error word and queue count are overwritten. Waiters are notified after the lock is released.
void FakePortDevice::Raise(uint32_t events, uint32_t modemStatus, uint32_t errors,
                           uint32_t bytesWaiting) {
  {
    std::lock_guard lock(m_mutex);
    m_pending |= events;
    m_modemStatus = modemStatus;
    m_errors = errors;
    m_bytesWaiting = bytesWaiting;
  }
  m_changed.notify_all();
}

void FakePortDevice::SetLineCounts(serial::LineCounts counts) {
  std::lock_guard lock(m_mutex);
  m_lineCounts = counts;
}

// Bits build up here until LineEventsMeanwhile returns them and resets them to 0.
void FakePortDevice::CountMeanwhile(uint32_t events) {
  std::lock_guard lock(m_mutex);
  m_meanwhile |= events;
}

uint32_t FakePortDevice::LineEventsMeanwhile() {
  std::lock_guard lock(m_mutex);
  return std::exchange(m_meanwhile, 0);
}

int FakePortDevice::GetLineCounts(serial::LineCounts& counts) {
  std::lock_guard lock(m_mutex);
  // Without SetLineCounts, the driver reports ENOTTY, as one that keeps no counters.
  if (!m_lineCounts) return ENOTTY;
  counts = *m_lineCounts;
  return 0;
}

// Replaces any statuses left over from an earlier script.
void FakePortDevice::ScriptModemStatus(std::vector<uint32_t> statuses) {
  std::lock_guard lock(m_mutex);
  m_scriptedStatus.assign(statuses.begin(), statuses.end());
}

// The queue count follows the queue size, and EV_RXCHAR becomes pending, so a wait with that bit
// in its mask returns.
void FakePortDevice::Feed(const std::vector<uint8_t>& bytes) {
  {
    std::lock_guard lock(m_mutex);
    m_input.insert(m_input.end(), bytes.begin(), bytes.end());
    m_bytesWaiting = static_cast<uint32_t>(m_input.size());
    m_pending |= serial::EV_RXCHAR;
    SignalReady();
  }
  m_changed.notify_all();
}

void FakePortDevice::SetDriverLowLatency(bool on) {
  std::lock_guard lock(m_mutex);
  m_lowLatency = on;
}

// Every Fail* setter stores the errno per call, and FailureOf reads it back; storing 0 makes the
// call work again.
void FakePortDevice::FailLowLatency(int error) {
  std::lock_guard lock(m_mutex);
  m_failures[FakeCall::SetLowLatency] = error;
}

void FakePortDevice::FailGetState(int error) {
  std::lock_guard lock(m_mutex);
  m_failures[FakeCall::GetState] = error;
}

void FakePortDevice::FailSetState(int error) {
  std::lock_guard lock(m_mutex);
  m_failures[FakeCall::SetState] = error;
}

void FakePortDevice::FailEventMask(int error) {
  std::lock_guard lock(m_mutex);
  m_failures[FakeCall::SetEventMask] = error;
}

// This is the one setter that notifies, so a WaitEvent already blocked wakes and returns the new
// error.
void FakePortDevice::FailWait(int error) {
  {
    std::lock_guard lock(m_mutex);
    m_failures[FakeCall::WaitEvent] = error;
  }
  m_changed.notify_all();
}

void FakePortDevice::FailModemStatus(int error) {
  std::lock_guard lock(m_mutex);
  m_failures[FakeCall::GetModemStatus] = error;
}

void FakePortDevice::FailClearError(int error) {
  std::lock_guard lock(m_mutex);
  m_failures[FakeCall::ClearError] = error;
}

void FakePortDevice::FailRead(int error) {
  std::lock_guard lock(m_mutex);
  m_failures[FakeCall::Read] = error;
}

void FakePortDevice::FailWrite(int error) {
  std::lock_guard lock(m_mutex);
  m_failures[FakeCall::Write] = error;
}

void FakePortDevice::FailCancelledWait(int error) {
  std::lock_guard lock(m_mutex);
  m_cancelledWaitError = error;
}

int FakePortDevice::Calls(FakeCall call) const {
  std::lock_guard lock(m_mutex);
  const auto found = m_calls.find(call);
  return found == m_calls.end() ? 0 : found->second;
}

serial::ControlBlock FakePortDevice::State() const {
  std::lock_guard lock(m_mutex);
  return m_state;
}

std::vector<serial::ControlBlock> FakePortDevice::AppliedBlocks() const {
  std::lock_guard lock(m_mutex);
  return m_applied;
}

std::vector<uint32_t> FakePortDevice::EventMasks() const {
  std::lock_guard lock(m_mutex);
  return m_masks;
}

std::vector<uint8_t> FakePortDevice::Written() const {
  std::lock_guard lock(m_mutex);
  return m_written;
}

std::vector<std::string> FakePortDevice::Log() const {
  std::lock_guard lock(m_mutex);
  return m_log;
}

// Returns false when the timeout passes before WaitEvent has counted itself as blocked.
bool FakePortDevice::AwaitBlockedWait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, timeout, [this] { return m_blockedWaits > 0; });
}

bool FakePortDevice::Held() const {
  std::lock_guard lock(m_mutex);
  return m_held;
}

bool FakePortDevice::LowLatency() const {
  std::lock_guard lock(m_mutex);
  return m_lowLatency;
}

int FakePortDevice::SetLowLatency(bool on, bool& wasOn) {
  std::lock_guard lock(m_mutex);
  // Counted but not logged, like WaitEvent, GetModemStatus and ClearError: Count adds a log entry
  // only for a non-empty text.
  Count(FakeCall::SetLowLatency);
  if (const int error = FailureOf(FakeCall::SetLowLatency)) return error;
  wasOn = std::exchange(m_lowLatency, on);
  return 0;
}

int FakePortDevice::GetState(serial::ControlBlock& block) {
  std::lock_guard lock(m_mutex);
  Count(FakeCall::GetState, "GetState");
  if (const int error = FailureOf(FakeCall::GetState)) return error;
  block = m_state;
  return 0;
}

int FakePortDevice::SetState(const serial::ControlBlock& block) {
  std::lock_guard lock(m_mutex);
  Count(FakeCall::SetState, "SetState");
  if (const int error = FailureOf(FakeCall::SetState)) return error;
  m_state = block;
  m_applied.push_back(block);
  return 0;
}

int FakePortDevice::SetTimeouts(const serial::CommTimeouts&) {
  std::lock_guard lock(m_mutex);
  Count(FakeCall::SetTimeouts, "SetTimeouts");
  return FailureOf(FakeCall::SetTimeouts);
}

// The entry is formatted before the lock is taken: mask 0x1ff gives "SetEventMask:0x1ff", while
// mask 0 gives "SetEventMask:0", since %#x adds no prefix to zero. The mask is recorded even when
// the call fails, but m_mask and the wakeup count change only on success.
int FakePortDevice::SetEventMask(uint32_t mask) {
  char entry[32];
  std::snprintf(entry, sizeof entry, "SetEventMask:%#x", mask);
  {
    std::lock_guard lock(m_mutex);
    Count(FakeCall::SetEventMask, entry);
    m_masks.push_back(mask);
    if (const int error = FailureOf(FakeCall::SetEventMask)) return error;
    m_mask = mask;
    ++m_wakeups;
  }
  m_changed.notify_all();
  return 0;
}

// With mask 0, or with a wait failure set, it returns at once with no events. Otherwise it blocks
// until a masked event is pending, a mask change, Purge or CancelIo bumps m_wakeups, or a failure
// is set. After waking, a failure wins first, then a cancel, which returns m_cancelledWaitError.
// Only masked bits are taken: with pending 0x5 and mask 0x1, events is 0x1 and 0x4 stays pending.
int FakePortDevice::WaitEvent(uint32_t& events) {
  std::unique_lock lock(m_mutex);
  Count(FakeCall::WaitEvent);
  events = 0;
  if (m_mask == 0 || FailureOf(FakeCall::WaitEvent) != 0) return FailureOf(FakeCall::WaitEvent);
  const uint64_t wakeupsAtStart = m_wakeups;
  // The blocked count together with this notify lets AwaitBlockedWait see that the reader is
  // inside the wait.
  ++m_blockedWaits;
  m_changed.notify_all();
  m_changed.wait(lock, [&] {
    return (m_pending & m_mask) != 0 || m_wakeups != wakeupsAtStart ||
           FailureOf(FakeCall::WaitEvent) != 0;
  });
  --m_blockedWaits;
  if (const int error = FailureOf(FakeCall::WaitEvent)) return error;
  if (m_wakeups != wakeupsAtStart) return m_cancelledWaitError;
  events = m_pending & m_mask;
  m_pending &= ~events;
  return 0;
}

int FakePortDevice::GetModemStatus(uint32_t& status) {
  std::lock_guard lock(m_mutex);
  Count(FakeCall::GetModemStatus);
  if (const int error = FailureOf(FakeCall::GetModemStatus)) return error;
  status = m_modemStatus;
  // A scripted status wins over the last raised one, one entry per call, until the script is used
  // up.
  if (!m_scriptedStatus.empty()) {
    status = m_scriptedStatus.front();
    m_scriptedStatus.pop_front();
  }
  return 0;
}

int FakePortDevice::ClearError(uint32_t& errors, uint32_t& bytesWaiting) {
  std::lock_guard lock(m_mutex);
  Count(FakeCall::ClearError);
  if (const int error = FailureOf(FakeCall::ClearError)) return error;
  // The error word is cleared once read, while the queue count is reported unchanged.
  errors = std::exchange(m_errors, 0);
  bytesWaiting = m_bytesWaiting;
  return 0;
}

void FakePortDevice::HoldReads() {
  std::lock_guard lock(m_mutex);
  m_readsHeld = true;
}

void FakePortDevice::ReleaseReads() {
  {
    std::lock_guard lock(m_mutex);
    m_readsHeld = false;
  }
  m_changed.notify_all();
}

bool FakePortDevice::AwaitHeldRead(std::chrono::milliseconds timeout) {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, timeout, [this] { return m_heldReads > 0; });
}

void FakePortDevice::SplitReads(size_t most) {
  std::lock_guard lock(m_mutex);
  m_readPiece = most;
}

int FakePortDevice::Read(void* buffer, uint32_t count, uint32_t& transferred) {
  std::unique_lock lock(m_mutex);
  // A held read blocks before it is counted, and m_heldReads lets AwaitHeldRead see it.
  if (m_readsHeld) {
    ++m_heldReads;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return !m_readsHeld; });
    --m_heldReads;
  }
  Count(FakeCall::Read, "Read");
  // With count 64, a piece limit of 10 and 25 queued bytes, 10 bytes are handed out and 15 stay
  // queued. A set failure is returned after the bytes were handed out.
  const size_t most = m_readPiece != 0 ? std::min<size_t>(count, m_readPiece) : count;
  transferred = static_cast<uint32_t>(std::min(most, m_input.size()));
  std::copy_n(m_input.begin(), transferred, static_cast<uint8_t*>(buffer));
  m_input.erase(m_input.begin(), m_input.begin() + transferred);
  m_bytesWaiting = static_cast<uint32_t>(m_input.size());
  SignalReady();
  return FailureOf(FakeCall::Read);
}

int FakePortDevice::Write(const void* buffer, uint32_t count, uint32_t& transferred) {
  std::lock_guard lock(m_mutex);
  Count(FakeCall::Write, "Write");
  const int error = FailureOf(FakeCall::Write);
  // On failure, half of the bytes are recorded, rounded down: count 7 records 3.
  transferred = error != 0 ? count / 2 : count;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  m_written.insert(m_written.end(), bytes, bytes + transferred);
  return error;
}

// Empties the queue, takes the ready byte back, and bumps m_wakeups so that a pending wait ends.
void FakePortDevice::Purge() {
  {
    std::lock_guard lock(m_mutex);
    Count(FakeCall::Purge, "Purge");
    m_input.clear();
    m_bytesWaiting = 0;
    SignalReady();
    ++m_wakeups;
  }
  m_changed.notify_all();
}

void FakePortDevice::CancelIo() {
  {
    std::lock_guard lock(m_mutex);
    Count(FakeCall::CancelIo, "CancelIo");
    ++m_wakeups;
  }
  m_changed.notify_all();
}

void FakePortDevice::Count(FakeCall call, std::string logEntry) {
  ++m_calls[call];
  if (!logEntry.empty()) m_log.push_back(std::move(logEntry));
}

int FakePortDevice::FailureOf(FakeCall call) const {
  const auto found = m_failures.find(call);
  return found == m_failures.end() ? 0 : found->second;
}

// An existing device under the same name is replaced, and the old one is destroyed.
FakePortDevice& FakePortOpener::Add(const std::string& portName, serial::ControlBlock initial) {
  std::lock_guard lock(m_mutex);
  auto& slot = m_devices[portName];
  slot = std::make_unique<FakePortDevice>(initial);
  return *slot;
}

FakePortDevice& FakePortOpener::Device(const std::string& portName) {
  std::lock_guard lock(m_mutex);
  const auto found = m_devices.find(portName);
  if (found == m_devices.end()) throw std::out_of_range("no fake device " + portName);
  return *found->second;
}

int FakePortOpener::Opens() const {
  std::lock_guard lock(m_mutex);
  return m_opens;
}

// Every attempt is counted, failed ones too. An unknown name gives ENOENT, and a device already
// held gives EBUSY. The opener's lock is taken before the device's lock.
std::unique_ptr<serial::PortDevice> FakePortOpener::Open(const std::string& portName,
                                                         int& error) {
  std::lock_guard lock(m_mutex);
  ++m_opens;
  const auto found = m_devices.find(portName);
  if (found == m_devices.end()) {
    error = ENOENT;
    return nullptr;
  }
  FakePortDevice& device = *found->second;
  {
    std::lock_guard deviceLock(device.m_mutex);
    if (device.m_held) {
      error = EBUSY;
      return nullptr;
    }
    device.m_held = true;
  }
  error = 0;
  // The lambda captures the device by reference, and the opener keeps that device in m_devices.
  return std::make_unique<FakeHandle>(device, [&device] {
    std::lock_guard deviceLock(device.m_mutex);
    device.m_held = false;
  });
}

}  // namespace testing_support
