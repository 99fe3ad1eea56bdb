#pragma once
// CRedirectPort: a logging task. Ties one serial port to one log file: while it logs, every
// byte that arrives on the port is written unchanged to the end of the file and counted.
//
// The owner's thread (the window's, or the logger's) calls every operation, ChangeLineSettings
// among them (OnLineChanged), and reads and writes the plain fields; the port's reader thread
// runs OnRxChar, OnLineError, OnThreadError and OnDeviceLost (the reads and their line events
// run on the process's shared read loop instead while the port's bytes may gather). The
// counters and m_bCurrent are atomic and the status text is handed over under a lock, since
// both threads touch them.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "base/sys_failure.h"
#include "logging/logfile/file_error.h"
#include "logging/logfile/log_file.h"
#include "logging/logfile/log_options.h"
#include "logging/logfile/log_rotator.h"
#include "logging/logfile/time_index.h"
#include "logging/task/port_owner.h"
#include "logging/task/silence_watch.h"
#include "logging/task/stored_task.h"
#include "logging/view/data_tap.h"
#include "serial/comm_port.h"
#include "serial/line_settings.h"
#include "serial/read_arrivals.h"

// The task's line choices (m_nBaudRate, m_nDataBits, m_nParity, m_nStopBits, m_nFlowCtrl) are
// its LineSettings, so they travel as one value wherever the task's line goes.
class CRedirectPort : public CCommPort, public serial::LineSettings {
 public:
  CRedirectPort(std::string portName, bool current, PortOwner* owner, int index);
  CRedirectPort(std::string portName, bool current, PortOwner* owner, int index,
                serial::PortOpener& opener, SettingsStore& store);
  ~CRedirectPort() override;

  // Note the order: parity before stop bits (the comm port's Open takes them the other way).
  bool StartLogging(uint32_t baudRate, uint8_t byteSize, uint8_t parity, uint8_t stopBits,
                    uint8_t flowControl);
  // The same with stored choices, converted for the device once (serial::DeviceLineOf).
  bool StartLogging(const serial::LineSettings& line);
  void StopLogging();
  bool ResumeLogging();
  // A try after a failure: as ResumeLogging, but a task that already logged goes on in its
  // file whatever m_bAppend says, so a restart never empties what it wrote.
  bool RetryLogging();
  // Keeps a task marked logging from being resumed or tried again, until it is started by
  // hand; its status says why (two stored ports could claim its device).
  void HoldBack(const std::string& reason);
  bool HeldBack() const { return m_bHeldBack; }
  // Whether the reader ended for good in this run (the port refused to be waited on, or a
  // lost device could not be waited for); any thread.
  bool ReaderFailed() const { return m_readerFailed; }
  // Stops a task whose reader failed; its status keeps the failure and adds `retry`, what
  // will become of it.
  void StopForRetry(const std::string& retry);
  // After a silence alarm of a run whose options say to reopen (owner's thread): closes the
  // device and opens it again with the same settings, into the same file. True when it did.
  bool ReopenAfterSilence();

  // Owner's thread, for each status a task posted: where the device came back under another
  // name, the port takes it (m_strPort) and stores it; the name it had, or nothing.
  std::optional<std::string> TakeNewName();

  bool SaveSettings();
  bool LoadSettings();
  // The stored values as they are now, with a default for each one the store no longer has,
  // so that the task is what it would be at the program's start.
  bool ReloadSettings();

  void OnRxChar(uint32_t bytesWaiting) override;
  void OnLineError(uint32_t errors) override;
  void OnBreak() override;
  void OnThreadError(int error) override;

  // A view of the data (owner's thread): from StartView until StopView every block written
  // is handed to the returned tap as well. Costs the reader one flag test while no view is
  // open. The tap lives as long as the task.
  DataTap& StartView();
  void StopView();
  // The line errors of the run so far, where the driver counts them (from any thread).
  serial::LineErrorCounts LineErrors() const;
  // The line errors of every run in the task's life.
  serial::LineErrorCounts LifetimeLineErrors() const;
  // How long the reader has been in its current read from the driver; nothing while it is in
  // none (any thread). A read returns within its timeouts, so a long one is a driver that hangs.
  std::optional<std::chrono::steady_clock::duration> InDriverCallFor() const;
  // A silence alarm was raised and no byte came since (any thread).
  bool Silent() const { return m_silence.Silent(); }

  std::string Status() const;
  // The five stored line choices, as one value.
  serial::LineSettings Settings() const { return *this; }
  // What came of changing the line settings, and the words for it: empty when there is
  // nothing to say (nothing changed, or the task does not log).
  struct LineSettingsChange {
    LineChange outcome;
    std::string text;
    bool Refused() const { return outcome == LineChange::kRefused; }
  };
  // The one way to change the line settings, for every front end (owner's thread): they
  // become the task's, are stored when they changed, and go to the open port at once.
  LineSettingsChange ChangeLineSettings(const serial::LineSettings& line);

  PortOwner* const m_pOwner;  // told of every change; null: nobody is
  LogFile m_file;
  std::atomic<uint32_t> m_nFileBytes{0};  // wraps at 32 bits; shown as signed decimal
  std::atomic<uint32_t> m_nReceived{0};
  // For the task's life, never reset: what an outside watcher counts.
  std::atomic<uint64_t> m_silenceAlarms{0};
  std::atomic<uint64_t> m_receivedTotal{0};
  std::atomic<uint64_t> m_writtenTotal{0};
  std::atomic<uint64_t> m_reconnects{0};  // the device came back, or was reopened
  std::atomic<uint64_t> m_fileErrors{0};
  // Writes and flushes of the log that failed: bytes read that may not be on the disk.
  std::atomic<uint64_t> m_storeFailures{0};
  std::atomic<int64_t> m_lastByteTime{0};  // Unix seconds of the last byte; 0: none yet
  // The kernel name of the port's device now; it changes when the adapter returns under
  // another one (owner's thread only, through TakeNewName).
  std::string m_strPort;
  // The name of the port's table in the store: the kernel name the adapter had when its
  // settings were first stored, kept when the kernel renames it.
  std::string m_strEntry;
  // The adapter this port logs (serial::DeviceIdentity); empty until the first device it
  // logged, where the kernel tells none. Stored; a start on another device is refused.
  std::string m_strIdentity;
  const int m_nIndex;
  std::atomic<bool> m_bCurrent;
  bool m_bLogging = false;  // what the user asked for; stored at quit
  bool m_bAppend = false;
  std::string m_strFile;
  LogOptions m_options;  // taken at each start, like m_bAppend
  // The wall clock of the index's events and of daily rotation; tests give their own before
  // a start.
  WallClock::time_point (*m_wallClock)() = &WallClock::now;

 protected:
  bool OnDeviceLost() override;
  void OnLineChanged() override;
  bool ReadsWhatIsThere() const override { return true; }
  std::chrono::milliseconds GatherTime() const override;

 private:
  bool Start(const serial::DeviceLine& line, bool append,
             const std::string& started = "Logging started");
  // Ends the run's reader and silence watch; the file stays open.
  void CloseRun();
  // Reads once what has arrived and logs it; the count (reader thread).
  uint32_t LogArrivedBytes(bool timed);
  // Writes, indexes, shows and counts a block read; false when the file refused it.
  bool LogBlock(std::span<const uint8_t> block, bool timed);
  // The silence watch's thread: the run's port has been quiet for its silence option.
  void OnSilence();
  // Reader thread, for a block with bytes: says when they end a silence that was alarmed.
  void NoteBytesCame();
  void ReportReaderFailed(const SysFailure& failure);
  // Says a file error in the status, as a failed write does; logging goes on.
  void ReportFileError(const FileError& error);
  // Whether the device opened at a start may log into this port's file: 0, or the errno that
  // refuses it with `refusal` saying why.
  int CheckStartDevice(const std::optional<std::string>& opened, std::string& refusal) const;
  // After a start on a device of a port that knew no identity yet: it is bound to this one.
  void BindIdentity(const std::optional<std::string>& opened);
  // Reader thread: the device came back as `name`, not under the run's name.
  void ReportNewName(const std::string& name);
  void ReportLineErrors();
  void SetStatus(std::string status);
  // Notes the status in the time index, then tells the owner.
  void PostStatus(int code);
  void TellOwner(int code);
  // Before a block is written: follows a moved or deleted file, and rotates when due.
  void PrepareFileFor(uint32_t count);
  bool PathLookDue();
  void Rotate();
  void ReportIndexProblem();
  void Post(uint32_t message, int wParam, int lParam);
  // The fields the store keeps, as one value (StoredSettings), and such a value put back into
  // the fields (TakeSettings).
  TaskSettings StoredSettings() const;
  void TakeSettings(const TaskSettings& settings);

  StoredTask m_stored;  // this task's table in the settings store
  bool m_bStopping = false;  // a StopLogging is under way (window's thread only)
  bool m_hasLogged = false;  // a start succeeded in this task's life (owner's thread)
  bool m_bHeldBack = false;  // owner's thread
  std::atomic<bool> m_readerFailed{false};
  mutable std::mutex m_statusMutex;
  std::string m_strStatus = "Ready to start";
  std::string m_strLineErrors;  // "; line errors: ..." after the status, for the current run
  // Reader thread (and the window's before the reader starts): the run's device and errors.
  std::optional<std::string> m_identity;  // the device the run began with, where known
  std::string m_runPort;  // the name the run's device has now
  std::optional<std::string> m_newName;  // under m_statusMutex: for the owner to take
  serial::LineErrorCounts m_errorsOfEarlierDevices;  // before the device last came back
  serial::LineErrorCounts m_errorsOfThisDevice;
  // The run's log: what it keeps besides the bytes, its index, and where the next block goes.
  LogOptions m_runOptions;
  TimeIndex m_index;
  std::atomic<uint64_t> m_logOffset{0};  // written by the reader thread while it runs
  LogRotator m_rotator;  // the reader's once the run started
  serial::ReadArrivals m_arrivals;  // reader thread
  std::unique_ptr<DataTap> m_tap;  // made by the first StartView
  std::atomic<bool> m_viewed{false};
  serial::LineErrorCounts m_lineErrors;  // under m_statusMutex: the run's, as last counted
  serial::LineErrorCounts m_lineErrorsOfEarlierRuns;  // under m_statusMutex
  std::string m_statusBeforeSilence;      // under m_statusMutex: given back when bytes come
  std::atomic<bool> m_reopenDue{false};  // a silence alarm asks the owner for a reopen
  // The reader's: when bytes were last read, and whether the line has been found to run
  // faster than its rate since it last paused.
  std::chrono::steady_clock::time_point m_lastBytesRead{};
  bool m_fasterThanLine = false;
  std::chrono::steady_clock::time_point m_lastPathLook{};  // the reader's
  std::atomic<std::chrono::steady_clock::rep> m_readSince{0};  // 0: in no read
  SilenceWatch m_silence;  // last: its thread calls the members above until it ends
};
