#pragma once
// CCommPort: the one gateway to a serial device. Opens a port by name with line settings,
// changes single settings while open, reads and writes, and runs one reader thread per open
// port that reports line events through the virtual handlers below.
//
// Open, Close, SetTimeouts and the setters run on the window's thread; the handlers (and Read,
// when a handler calls it) run on the port's reader thread. Close waits for that thread, so
// it must not be called from a handler (there it returns at once and does nothing), and a
// port must not be destroyed on its own reader thread.
//
// A derived class that overrides handlers must call Close in its own destructor: by the time
// this base destructor closes the port, the derived part is gone and the reader thread would
// call handlers of a half-destroyed object.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "serial/comm_events.h"
#include "serial/line_settings.h"
#include "serial/port_device.h"
#include "serial/read_loop.h"
#include "serial/wake_set.h"

namespace serial {
class StopSignal;
}

class CCommPort : private serial::GatheringReader {
 public:
  CCommPort();
  explicit CCommPort(serial::PortOpener& opener);
  CCommPort(const CCommPort&) = delete;
  CCommPort& operator=(const CCommPort&) = delete;
  virtual ~CCommPort();

  virtual uint32_t Read(void* buffer, uint32_t count);
  virtual uint32_t Write(const void* buffer, uint32_t count);
  // Read, noting in `arrivals` when the bytes came from the driver (reader thread).
  uint32_t ReadTimed(void* buffer, uint32_t count, serial::ReadArrivals& arrivals);

  // Line-event handlers, called on the reader thread only; the base does nothing. A modem
  // status or error word that cannot be read reaches its handler as 0 (off, no errors, no
  // bytes waiting).
  virtual void OnBreak() {}
  virtual void OnCts(bool /*on*/) {}
  virtual void OnDsr(bool /*on*/) {}
  virtual void OnLineError(uint32_t /*errors*/) {}
  virtual void OnRing(bool /*on*/) {}
  virtual void OnRlsd(bool /*on*/) {}
  virtual void OnRxChar(uint32_t /*bytesWaiting*/) {}
  virtual void OnRxFlag() {}
  virtual void OnTxEmpty() {}
  // 1: the event mask was refused; 2: waiting for an event failed (the device is gone).
  // ReaderError says why.
  virtual void OnThreadError(int /*error*/) {}
  // The errno behind the reader's last OnThreadError (reader thread, or once it ended).
  int ReaderError() const { return m_readerError; }

  // Note the order: stop bits before parity. byteSize is the data-bits choice plus 5.
  // Fails and changes nothing when the port is already open. Any other failure leaves the
  // port closed and the device released.
  bool Open(const std::string& portName, uint32_t baudRate, uint8_t byteSize, uint8_t stopBits,
            uint8_t parity, uint8_t flowControl);
  bool Open(const std::string& portName, const serial::DeviceLine& line);
  // Looks at a device just opened, before anything reads from it: 0 takes it, an errno
  // refuses it (the device is let go again and the open fails with that errno).
  using DeviceCheck = std::function<int(serial::PortDevice&)>;
  bool Open(const std::string& portName, const serial::DeviceLine& line,
            const DeviceCheck& check);
  // Ends the reader thread and releases the device; does nothing on a closed port or when
  // a Close of this port is already under way (e.g. re-entered from the message pump).
  // A port that ReadsWhatIsThere reads the bytes the kernel already holds first.
  void Close();
  bool SetTimeouts(const serial::CommTimeouts* timeouts);
  // Timeouts that every following Open gives the device before its reader thread starts, so
  // that even the first read obeys them. A device that refuses them still opens.
  void SetTimeoutsAtOpen(const serial::CommTimeouts& timeouts);
  // Whether every following Open asks the device's driver to hand bytes on at once rather
  // than in its own batches (PortDevice::SetLowLatency). The driver's setting goes back as it
  // was when the port lets go of the device; a driver that refuses is left as it is.
  void SetLowLatencyAtOpen(bool wanted);

  // Each changes the open device's line, and is kept for a device that comes back; false on a
  // closed port, while the device is away, or when the device refuses the change.
  bool SetBaudRate(uint32_t baudRate);
  bool SetByteSize(uint8_t byteSize);
  bool SetParity(uint8_t parity);
  bool SetStopBits(uint8_t stopBits);
  bool SetFlowControl(uint8_t flowChoice);

  // What came of giving an open port a whole line at once.
  enum class LineChange {
    kUnchanged,      // the port has this line already
    kTaken,          // the device took it
    kKeptForReturn,  // the device is away; it gets the line when it returns
    kRefused,        // the device refused it and keeps the line it had
    kClosed,         // the port is not open
  };
  // Changes the fields that differ from the port's line, each by the rule of its setter, in
  // one block; `error` is the device's errno when it refused.
  LineChange ChangeLine(const serial::DeviceLine& line, int& error);

  // Open from a successful Open until Close, also while the device is away.
  bool IsOpen() const { return m_bOpen.load(); }
  // errno of the last failed Open (0 after a successful one), for callers that want to say why.
  int LastOpenError() const { return m_nOpenError; }
  // What this port opens its device through.
  serial::PortOpener& Opener() const { return *m_pOpener; }
  // Reader thread: the line errors the driver counted since the device was opened; false
  // where the driver counts none.
  bool LineErrorsSinceOpen(serial::LineErrorCounts& errors);

  // Run between the 100 ms steps while Close waits for a reader thread, so the window keeps
  // handling its events. Installed by the window; the core has none.
  static void SetMessagePump(std::function<void()> pump);

 protected:
  // Reader thread, after OnThreadError(2): a derived class that wants the device back waits
  // for it here (WaitUntilReadable, ReopenDevice) and returns true once it is back, to go on
  // reading; false ends the reader thread. The base ends it.
  virtual bool OnDeviceLost() { return false; }
  // A setter changed the open device's line (on the caller's thread).
  virtual void OnLineChanged() {}
  // Reader thread: lets go of a device that is gone, so that the kernel can give the node's
  // name to it again when it returns.
  void ReleaseDevice();
  // Reader thread: opens the port's device again with the line and timeouts as last set; 0 or
  // the errno (ECANCELED once a Close has begun, or what `check` refused it with). Under
  // `portName` where given: the device returned under another name, which is the port's now.
  int ReopenDevice(const DeviceCheck& check = {}, const std::string& portName = {});
  // Reader thread: blocks until `fd` is readable or `timeoutMs` passed (-1: no limit); false
  // when a Close began first.
  bool WaitUntilReadable(int fd, int timeoutMs = -1);
  // How long this port's bytes may wait in the kernel before they are read; zero reads them as
  // they arrive. A port that ReadsWhatIsThere and gathers is read by the process's shared
  // loop, which reads many ports per wake-up; its handlers then run on the loop's thread, one
  // port at a time, while the port's own reader thread waits. Called on either thread.
  std::chrono::milliseconds GatherTime() const override {
    return std::chrono::milliseconds::zero();
  }
  // The line as last set (any thread).
  serial::DeviceLine CurrentLine() const;
  // A port whose OnRxChar reads whatever the kernel holds: it gets 0 for the count of bytes
  // waiting, which would cost a call into the driver on each arrival; it is called again at
  // once while its reads come back at least half full (a fast stream); and at a stop it is
  // called again until its read finds nothing, so the bytes already there are not lost.
  virtual bool ReadsWhatIsThere() const { return false; }
  // Whether a Close has begun (any thread).
  bool Closing() const { return m_bRunning.load() == 0; }

 private:
  // The line as last set: what a device that comes back is opened with.
  using Line = serial::DeviceLine;

  void ReaderThread();
  // Reader thread: while the port gathers, the shared loop reads it; returns once the loop
  // gives it back or a Close begins, at once where the port reads on its own.
  void ReadInLoopWhileGathering();
  // The shared loop's calls (GatheringReader).
  void ReadGathered() override;
  int LineLookDueMs() override;
  void LookAtLine() override;
  void GivenBack() override;
  // Calls the handlers of the line events the driver counted since the last look, as a wait
  // for events would have.
  void HandleLineEventsMeanwhile();
  void ReadWhatIsLeft();
  void ReadOnWhileFull();
  bool StartReader(std::unique_ptr<serial::PortDevice> device);
  bool FailOpen(int error);
  bool ChangeState(const std::function<void(Line&)>& keep,
                   const std::function<void(serial::ControlBlock&)>& change);
  std::unique_ptr<serial::PortDevice> OpenDevice(const std::string& portName, const Line& line,
                                                 int& error, const DeviceCheck& check);
  // Under m_deviceMutex: the device becomes the port's, with low latency where wanted.
  void TakeDevice(std::unique_ptr<serial::PortDevice> device);
  // Under m_deviceMutex: the port's device, handed over with its driver's latency as it was.
  std::unique_ptr<serial::PortDevice> GiveUpDevice();

  serial::PortOpener* m_pOpener;
  std::string m_strPortName;
  std::thread m_hThread;
  std::shared_ptr<serial::StopSignal> m_hStopEvent;  // this port's own, signalled at thread end
  std::atomic<long> m_bRunning{0};
  std::atomic<bool> m_bOpen{false};
  bool m_bClosing = false;  // a Close is under way; a nested one returns at once
  int m_nOpenError = 0;
  std::atomic<int> m_readerError{0};
  // Ends the reader's waits (for its device, for the shared loop) when Close begins, and its
  // wait for the shared loop when the loop gives the port back.
  serial::WakeSet m_readerWake;

  // The window's thread uses the device under this lock; the reader thread swaps it only
  // under it, and uses it freely otherwise.
  mutable std::mutex m_deviceMutex;
  std::unique_ptr<serial::PortDevice> m_hComm;  // null while closed or while the device is away
  Line m_line{};
  std::optional<serial::CommTimeouts> m_timeouts;
  bool m_lowLatencyWanted = false;
  bool m_latencyRaised = false;  // this port set the device's low latency flag
  std::optional<serial::LineCounts> m_countsAtOpen;  // none where the driver counts nothing
  std::atomic<uint32_t> m_nLastRead{0};   // bytes of the last Read or ReadTimed
  std::atomic<uint32_t> m_nLastAsked{0};  // and the bytes it asked for
};
