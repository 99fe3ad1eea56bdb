#include "serial/comm_port.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <new>
#include <system_error>
#include <utility>

#include "serial/control_block.h"
#include "serial/stop_signal.h"
#include "serial/transfer_timing.h"

namespace {

// Close waits for the reader thread in steps of this length, pumping the window in between.
constexpr std::chrono::milliseconds kCloseStep{100};
// At a stop, OnRxChar is called again while it finds bytes, up to this many: more than the
// kernel holds for a line (4096 bytes in the line discipline, some more in the driver), and a
// bound for a line that goes on sending.
constexpr uint64_t kMostReadAtStop = 64 * 1024;

// The port whose reader runs on this thread, if any: Close must not wait for itself.
thread_local const CCommPort* t_readerOf = nullptr;

// The shared loop's thread reads many ports: it is each one's reader while it reads it.
class ReaderOnThisThread {
 public:
  explicit ReaderOnThisThread(const CCommPort* port) : m_before(std::exchange(t_readerOf, port)) {}
  ~ReaderOnThisThread() { t_readerOf = m_before; }
  ReaderOnThisThread(const ReaderOnThisThread&) = delete;
  ReaderOnThisThread& operator=(const ReaderOnThisThread&) = delete;

 private:
  const CCommPort* m_before;
};

std::mutex g_pumpMutex;
std::function<void()> g_pump;

void RunMessagePump() {
  std::function<void()> pump;
  {
    std::lock_guard lock(g_pumpMutex);
    pump = g_pump;
  }
  if (pump) pump();
}

// A status or error word that cannot be read is reported as 0: no line raised, no error,
// no bytes waiting. The handler still runs, since the event itself did happen.
bool ModemLineOn(serial::PortDevice& device, uint32_t line) {
  uint32_t status = 0;
  return device.GetModemStatus(status) == 0 && (status & line) != 0;
}

uint32_t LineErrors(serial::PortDevice& device) {
  uint32_t errors = 0, waiting = 0;
  return device.ClearError(errors, waiting) == 0 ? errors : 0;
}

uint32_t BytesWaiting(serial::PortDevice& device) {
  uint32_t errors = 0, waiting = 0;
  return device.ClearError(errors, waiting) == 0 ? waiting : 0;
}

// Every event of one wait is handed on once, always in this order.
void DispatchEvents(CCommPort& port, serial::PortDevice& device, uint32_t events,
                    bool countWaiting) {
  using namespace serial;
  if (events & EV_BREAK) port.OnBreak();
  if (events & EV_CTS) port.OnCts(ModemLineOn(device, MS_CTS_ON));
  if (events & EV_DSR) port.OnDsr(ModemLineOn(device, MS_DSR_ON));
  if (events & EV_ERR) port.OnLineError(LineErrors(device));
  if (events & EV_RING) port.OnRing(ModemLineOn(device, MS_RING_ON));
  if (events & EV_RLSD) port.OnRlsd(ModemLineOn(device, MS_RLSD_ON));
  if (events & EV_RXCHAR) port.OnRxChar(countWaiting ? BytesWaiting(device) : 0);
  if (events & EV_RXFLAG) port.OnRxFlag();
  if (events & EV_TXEMPTY) port.OnTxEmpty();
}

}  // namespace

CCommPort::CCommPort() : CCommPort(serial::SystemPortOpener()) {}

CCommPort::CCommPort(serial::PortOpener& opener) : m_pOpener(&opener) {}

CCommPort::~CCommPort() {
  if (IsOpen()) Close();
}

void CCommPort::SetMessagePump(std::function<void()> pump) {
  std::lock_guard lock(g_pumpMutex);
  g_pump = std::move(pump);
}

bool CCommPort::Open(const std::string& portName, uint32_t baudRate, uint8_t byteSize,
                     uint8_t stopBits, uint8_t parity, uint8_t flowControl) {
  return Open(portName, Line{baudRate, byteSize, stopBits, parity, flowControl});
}

bool CCommPort::Open(const std::string& portName, const serial::DeviceLine& line) {
  return Open(portName, line, {});
}

bool CCommPort::Open(const std::string& portName, const serial::DeviceLine& line,
                     const DeviceCheck& check) {
  if (IsOpen()) return false;
  m_strPortName = portName;
  int error = 0;
  std::unique_ptr<serial::PortDevice> device = OpenDevice(portName, line, error, check);
  if (!device) return FailOpen(error);
  {
    std::lock_guard lock(m_deviceMutex);
    m_line = line;
  }
  return StartReader(std::move(device));
}

// The device with the line applied by the opening rule and the timeouts in force.
std::unique_ptr<serial::PortDevice> CCommPort::OpenDevice(const std::string& portName,
                                                          const Line& line, int& error,
                                                          const DeviceCheck& check) {
  error = 0;
  std::unique_ptr<serial::PortDevice> device = m_pOpener->Open(portName, error);
  if (!device) {
    if (error == 0) error = ENODEV;
    return nullptr;
  }
  if (check && (error = check(*device)) != 0) return nullptr;
  serial::ControlBlock block;
  if ((error = device->GetState(block)) != 0) return nullptr;
  serial::ApplyOpeningSettings(block, line);
  if ((error = device->SetState(block)) != 0) return nullptr;
  std::optional<serial::CommTimeouts> timeouts;
  {
    std::lock_guard lock(m_deviceMutex);
    timeouts = m_timeouts;
  }
  if (timeouts) device->SetTimeouts(*timeouts);
  return device;
}

bool CCommPort::FailOpen(int error) {
  m_nOpenError = error;
  return false;
}

bool CCommPort::StartReader(std::unique_ptr<serial::PortDevice> device) {
  // Made before anything changes: without it Close would have nothing to wait for.
  std::shared_ptr<serial::StopSignal> stopSignal;
  try {
    stopSignal = std::make_shared<serial::StopSignal>();
  } catch (const std::bad_alloc&) {
    return FailOpen(ENOMEM);
  }
  // Everything the thread reads is in place before it exists: it starts running at once.
  serial::LineCounts counts;
  {
    std::lock_guard lock(m_deviceMutex);
    m_countsAtOpen.reset();
    if (device->GetLineCounts(counts) == 0) m_countsAtOpen = counts;
    TakeDevice(std::move(device));
  }
  m_hStopEvent = std::move(stopSignal);
  m_bRunning.store(1);
  m_bOpen.store(true);
  try {
    m_hThread = std::thread(&CCommPort::ReaderThread, this);
  } catch (const std::system_error& e) {
    m_bRunning.store(0);
    m_bOpen.store(false);
    m_hStopEvent.reset();
    std::lock_guard lock(m_deviceMutex);
    GiveUpDevice();  // frees the port for others
    return FailOpen(e.code().value());
  }
  m_nOpenError = 0;
  return true;
}

void CCommPort::ReaderThread() {
  t_readerOf = this;
  if (const int refused = m_hComm->SetEventMask(serial::kAllEvents); refused != 0) {
    m_readerError = refused;
    OnThreadError(1);
  } else {
    while (m_bRunning.load() != 0) {
      // One wait for events after the loop gives the port back: it finds why (a hang-up).
      ReadInLoopWhileGathering();
      if (m_bRunning.load() == 0) break;
      uint32_t events = 0;
      if (const int error = m_hComm->WaitEvent(events); error != 0) {
        // A wait cut short by Close is the normal way out, not a failure to report. A
        // device that fails is reported once and left alone unless it comes back: retrying
        // it would spin.
        if (m_bRunning.load() == 0) break;
        m_readerError = error;
        OnThreadError(2);
        if (!OnDeviceLost()) break;
        continue;
      }
      m_nLastRead.store(0, std::memory_order_relaxed);
      DispatchEvents(*this, *m_hComm, events, !ReadsWhatIsThere());
      if (events & serial::EV_RXCHAR) ReadOnWhileFull();
    }
  }
  if (m_bRunning.load() == 0 && m_hComm && ReadsWhatIsThere()) ReadWhatIsLeft();
  m_hStopEvent->Raise();
}

// The bytes the kernel holds when a stop comes are the line's last words; Close has made
// every read return at once, so this ends when a read finds nothing.
void CCommPort::ReadWhatIsLeft() {
  for (uint64_t read = 0; read < kMostReadAtStop;) {
    m_nLastRead.store(0, std::memory_order_relaxed);
    OnRxChar(0);
    const uint32_t got = m_nLastRead.load(std::memory_order_relaxed);
    if (got == 0) return;
    read += got;
  }
}

// A fast stream refills the kernel's buffer while a block is written: a port that reads what is
// there reads on at once while its reads come back at least half full, rather than wait for an
// event before each (a call, and often a wake-up).
void CCommPort::ReadOnWhileFull() {
  if (!ReadsWhatIsThere()) return;
  for (;;) {
    const uint32_t got = m_nLastRead.load(std::memory_order_relaxed);
    if (m_bRunning.load() == 0 || got == 0 ||
        2 * uint64_t{got} < m_nLastAsked.load(std::memory_order_relaxed))
      return;
    HandleLineEventsMeanwhile();
    m_nLastRead.store(0, std::memory_order_relaxed);
    OnRxChar(0);
  }
}

void CCommPort::ReleaseDevice() {
  std::unique_ptr<serial::PortDevice> gone;
  std::lock_guard lock(m_deviceMutex);
  gone = GiveUpDevice();
}

void CCommPort::TakeDevice(std::unique_ptr<serial::PortDevice> device) {
  bool wasOn = false;
  m_latencyRaised = m_lowLatencyWanted && device->SetLowLatency(true, wasOn) == 0 && !wasOn;
  m_hComm = std::move(device);
}

std::unique_ptr<serial::PortDevice> CCommPort::GiveUpDevice() {
  bool wasOn = false;
  if (m_hComm && m_latencyRaised) m_hComm->SetLowLatency(false, wasOn);
  m_latencyRaised = false;
  return std::move(m_hComm);
}

int CCommPort::ReopenDevice(const DeviceCheck& check, const std::string& portName) {
  Line line;
  std::string name;
  {
    std::lock_guard lock(m_deviceMutex);
    line = m_line;
    name = portName.empty() ? m_strPortName : portName;
  }
  int error = 0;
  std::unique_ptr<serial::PortDevice> device = OpenDevice(name, line, error, check);
  if (!device) return error;
  if ((error = device->SetEventMask(serial::kAllEvents)) != 0) return error;
  serial::LineCounts counts;
  const bool counted = device->GetLineCounts(counts) == 0;
  std::lock_guard lock(m_deviceMutex);
  // Close may have begun meanwhile: it finds no device to wake, so this one must not stay.
  if (m_bRunning.load() == 0) return ECANCELED;
  // A setting changed while the device opened is kept in m_line only: apply it too.
  if (line != m_line) {
    serial::ControlBlock block;
    if ((error = device->GetState(block)) != 0) return error;
    serial::ApplyOpeningSettings(block, m_line);
    if ((error = device->SetState(block)) != 0) return error;
  }
  m_countsAtOpen.reset();
  if (counted) m_countsAtOpen = counts;
  m_strPortName = name;
  TakeDevice(std::move(device));
  return 0;
}

void CCommPort::ReadInLoopWhileGathering() {
  if (!ReadsWhatIsThere() || GatherTime() == std::chrono::milliseconds::zero()) return;
  const int fd = m_hComm->ReadyFd();
  if (fd < 0) return;
  const serial::WakeTicket ticket(m_readerWake);
  // After the ticket: a Close or a give-back from here on wakes it.
  if (ticket.error() != 0 || m_bRunning.load() == 0) return;
  serial::ReadLoop& loop = serial::ReadLoop::Shared();
  uint64_t id = 0;
  // A loop that cannot take the port leaves it reading on its own.
  if (loop.Add(fd, *this, id) != 0) return;
  pollfd woken{ticket.fd(), POLLIN, 0};
  while (::poll(&woken, 1, -1) < 0 && errno == EINTR) {
  }
  loop.Remove(id);
}

void CCommPort::ReadGathered() {
  const ReaderOnThisThread reader(this);
  HandleLineEventsMeanwhile();
  OnRxChar(0);
}

int CCommPort::LineLookDueMs() { return m_hComm ? m_hComm->LineLookDueMs() : -1; }

void CCommPort::LookAtLine() {
  const ReaderOnThisThread reader(this);
  HandleLineEventsMeanwhile();
}

void CCommPort::GivenBack() { m_readerWake.WakeAll(); }

bool CCommPort::WaitUntilReadable(int fd, int timeoutMs) {
  const serial::WakeTicket ticket(m_readerWake);
  // After the ticket: a Close that begins from here on wakes it.
  if (ticket.error() != 0 || m_bRunning.load() == 0) return false;
  pollfd ready[] = {{fd, POLLIN, 0}, {ticket.fd(), POLLIN, 0}};
  int got;
  do got = ::poll(ready, 2, timeoutMs);
  while (got < 0 && errno == EINTR);
  return got >= 0 && ready[1].revents == 0 && m_bRunning.load() != 0;
}

void CCommPort::HandleLineEventsMeanwhile() {
  if (!m_hComm) return;
  // Bytes are what the caller is reading already.
  const uint32_t events = m_hComm->LineEventsMeanwhile() & ~serial::EV_RXCHAR;
  if (events != 0) DispatchEvents(*this, *m_hComm, events, false);
}

serial::DeviceLine CCommPort::CurrentLine() const {
  std::lock_guard lock(m_deviceMutex);
  return m_line;
}

void CCommPort::Close() {
  // On the reader thread Close would wait for itself; a nested Close (from the message pump)
  // finds the outer one already doing the work.
  if (t_readerOf == this || !IsOpen() || m_bClosing) return;
  m_bClosing = true;
  // Cleared before the wake-up, so a thread that wakes can never start another wait.
  m_bRunning.store(0);
  {
    std::lock_guard lock(m_deviceMutex);
    // Not purged: what the kernel holds is read before the device goes (ReadWhatIsLeft),
    // and without waiting for more.
    if (m_hComm) {
      if (!m_timeouts || !serial::PlanRead(*m_timeouts, 1).returnAtOnce)
        m_hComm->SetTimeouts(serial::kReadAtOnce);
      m_hComm->CancelIo();
      m_hComm->SetEventMask(0);
    }
  }
  m_readerWake.WakeAll();  // a reader waiting for its device, or for the shared loop
  while (!m_hStopEvent->WaitFor(kCloseStep)) RunMessagePump();
  m_hThread.join();
  {
    std::lock_guard lock(m_deviceMutex);
    GiveUpDevice();
  }
  m_hStopEvent.reset();
  m_bOpen.store(false);
  m_bClosing = false;
}

bool CCommPort::LineErrorsSinceOpen(serial::LineErrorCounts& errors) {
  serial::LineCounts now;
  if (!m_hComm || !m_countsAtOpen || m_hComm->GetLineCounts(now) != 0) return false;
  errors = serial::ErrorCountsBetween(*m_countsAtOpen, now);
  return true;
}

uint32_t CCommPort::Read(void* buffer, uint32_t count) {
  if (!m_hComm) return 0;
  uint32_t transferred = 0;
  // What did arrive before a failure is still data the caller must not lose.
  m_hComm->Read(buffer, count, transferred);
  m_nLastAsked.store(count, std::memory_order_relaxed);
  m_nLastRead.store(transferred, std::memory_order_relaxed);
  return transferred;
}

uint32_t CCommPort::ReadTimed(void* buffer, uint32_t count, serial::ReadArrivals& arrivals) {
  arrivals.Clear();
  if (!m_hComm) return 0;
  uint32_t transferred = 0;
  m_hComm->ReadTimed(buffer, count, transferred, arrivals);
  m_nLastAsked.store(count, std::memory_order_relaxed);
  m_nLastRead.store(transferred, std::memory_order_relaxed);
  return transferred;
}

uint32_t CCommPort::Write(const void* buffer, uint32_t count) {
  std::lock_guard lock(m_deviceMutex);
  if (!m_hComm) return 0;
  uint32_t transferred = 0;
  return m_hComm->Write(buffer, count, transferred) == 0 ? transferred : 0;
}

void CCommPort::SetTimeoutsAtOpen(const serial::CommTimeouts& timeouts) {
  std::lock_guard lock(m_deviceMutex);
  m_timeouts = timeouts;
}

void CCommPort::SetLowLatencyAtOpen(bool wanted) {
  std::lock_guard lock(m_deviceMutex);
  m_lowLatencyWanted = wanted;
}

bool CCommPort::SetTimeouts(const serial::CommTimeouts* timeouts) {
  if (!IsOpen() || timeouts == nullptr) return false;
  std::lock_guard lock(m_deviceMutex);
  m_timeouts = *timeouts;
  return m_hComm && m_hComm->SetTimeouts(*timeouts) == 0;
}

// A change the device refuses is not kept, or a device that comes back would refuse the whole
// line; while the device is away the change is kept for its return.
bool CCommPort::ChangeState(const std::function<void(Line&)>& keep,
                            const std::function<void(serial::ControlBlock&)>& change) {
  if (!IsOpen()) return false;
  {
    std::lock_guard lock(m_deviceMutex);
    if (!m_hComm) {
      keep(m_line);
      return false;
    }
    serial::ControlBlock block;
    if (m_hComm->GetState(block) != 0) return false;
    change(block);
    if (m_hComm->SetState(block) != 0) return false;
    keep(m_line);
  }
  OnLineChanged();
  return true;
}

bool CCommPort::SetBaudRate(uint32_t baudRate) {
  return ChangeState([baudRate](Line& line) { line.baudRate = baudRate; },
                     [baudRate](serial::ControlBlock& block) { block.BaudRate = baudRate; });
}

bool CCommPort::SetByteSize(uint8_t byteSize) {
  return ChangeState([byteSize](Line& line) { line.byteSize = byteSize; },
                     [byteSize](serial::ControlBlock& block) { block.ByteSize = byteSize; });
}

bool CCommPort::SetParity(uint8_t parity) {
  return ChangeState([parity](Line& line) { line.parity = parity; },
                     [parity](serial::ControlBlock& block) { block.Parity = parity; });
}

bool CCommPort::SetStopBits(uint8_t stopBits) {
  return ChangeState([stopBits](Line& line) { line.stopBits = stopBits; },
                     [stopBits](serial::ControlBlock& block) { block.StopBits = stopBits; });
}

bool CCommPort::SetFlowControl(uint8_t flowChoice) {
  return ChangeState(
      [flowChoice](Line& line) { line.flowControl = flowChoice; },
      [flowChoice](serial::ControlBlock& block) { serial::ApplyFlowControl(block, flowChoice); });
}

CCommPort::LineChange CCommPort::ChangeLine(const serial::DeviceLine& line, int& error) {
  error = 0;
  if (!IsOpen()) return LineChange::kClosed;
  {
    std::lock_guard lock(m_deviceMutex);
    if (line == m_line) return LineChange::kUnchanged;
    if (!m_hComm) {
      m_line = line;
      return LineChange::kKeptForReturn;
    }
    serial::ControlBlock block;
    if ((error = m_hComm->GetState(block)) == 0) {
      serial::ApplyLineChange(block, m_line, line);
      error = m_hComm->SetState(block);
    }
    if (error != 0) return LineChange::kRefused;
    m_line = line;
  }
  OnLineChanged();
  return LineChange::kTaken;
}
