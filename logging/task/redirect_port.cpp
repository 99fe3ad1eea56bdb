#include "logging/task/redirect_port.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <utility>

#include "logging/logfile/file_error.h"
#include "logging/store/settings_store.h"
#include "logging/task/device_return.h"
#include "logging/task/failure_reason.h"
#include "logging/task/read_pace.h"
#include "serial/device_identity.h"
#include "serial/line_settings.h"
#include "serial/transfer_timing.h"

namespace {

constexpr uint32_t kBlockSize = 4096;
// A read returns once a full block has arrived or 300 ms after it began, so a steady stream
// is written in blocks rather than byte by byte.
constexpr serial::CommTimeouts kLoggingTimeouts{
    .ReadIntervalTimeout = 0,
    .ReadTotalTimeoutMultiplier = 0,
    .ReadTotalTimeoutConstant = 300,
    .WriteTotalTimeoutMultiplier = 0,
    .WriteTotalTimeoutConstant = 300,
};
// Bytes that come from the driver this long after the ones before start a new run in the time
// index: each message of a bursty device gets its own time, a steady stream one per block.
constexpr std::chrono::milliseconds kIndexPause{5};
// How often the log's path is looked at, at most, before a block is written.
constexpr std::chrono::milliseconds kPathLookInterval{1};
// The status line holds at most this many characters of a file error's message.
constexpr size_t kMaxStatusCharacters = 254;

// Cuts UTF-8 text after `max` characters, never inside one.
std::string CutToCharacters(std::string text, size_t max) {
  size_t characters = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool startsCharacter = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (startsCharacter && ++characters > max) {
      text.resize(i);
      break;
    }
  }
  return text;
}

}  // namespace

CRedirectPort::CRedirectPort(std::string portName, bool current, PortOwner* owner, int index)
    : CRedirectPort(std::move(portName), current, owner, index, serial::SystemPortOpener(),
                    SettingsStore::UserStore()) {}

CRedirectPort::CRedirectPort(std::string portName, bool current, PortOwner* owner, int index,
                             serial::PortOpener& opener, SettingsStore& store)
    : CCommPort(opener),
      m_pOwner(owner),
      m_strPort(std::move(portName)),
      m_strEntry(m_strPort),
      m_nIndex(index),
      m_bCurrent(current),
      m_stored(store),
      m_arrivals(kIndexPause) {
  // Set before the reader thread exists: a first read without them would wait for 4096 bytes.
  SetTimeoutsAtOpen(kLoggingTimeouts);
}

CRedirectPort::~CRedirectPort() {
  // The reader thread calls this object's handlers: end it while the object is still whole.
  if (IsOpen()) StopLogging();
}

bool CRedirectPort::StartLogging(uint32_t baudRate, uint8_t byteSize, uint8_t parity,
                                 uint8_t stopBits, uint8_t flowControl) {
  m_bHeldBack = false;
  return Start({baudRate, byteSize, stopBits, parity, flowControl}, m_bAppend);
}

bool CRedirectPort::StartLogging(const serial::LineSettings& line) {
  m_bHeldBack = false;
  return Start(serial::DeviceLineOf(line), m_bAppend);
}

void CRedirectPort::HoldBack(const std::string& reason) {
  m_bHeldBack = true;
  SetStatus(reason);
  PostStatus(PORT_STATUS_PORT_OPEN_FAILED);
}

bool CRedirectPort::Start(const serial::DeviceLine& line, bool append,
                          const std::string& started) {
  // Already logging (or stopping): opening the file again would empty it under the reader.
  if (IsOpen()) return false;
  TakeNewName();
  if (!m_file.Open(m_strFile, append)) {
    SetStatus(WithReason("Unable open file", m_file.OpenFailure()));
    PostStatus(PORT_STATUS_FILE_OPEN_FAILED);
    return false;
  }
  if (append) m_nFileBytes = static_cast<uint32_t>(m_file.Size());
  m_runOptions = m_options;
  SetTimeoutsAtOpen(m_runOptions.timestamps != 0 ? kLoggingTimeouts : serial::kReadAtOnce);
  // An adapter that batches its bytes (16 ms on FTDI) would make the index's times that coarse.
  SetLowLatencyAtOpen(m_runOptions.timestamps != 0);
  m_logOffset = append ? m_file.Size() : 0;
  m_rotator.Begin(m_runOptions, m_file, m_logOffset, m_wallClock);
  const uint64_t startOffset = m_logOffset;  // the reader moves it on once the port is open
  // Without its index the log is still whole: an index that cannot be had is done without,
  // and the status says so.
  if (m_runOptions.timestamps != 0) m_index.Open(m_strFile, append);
  {
    std::lock_guard lock(m_statusMutex);
    m_strLineErrors.clear();  // a new run counts its own
    m_lineErrorsOfEarlierRuns += m_lineErrors;
    m_lineErrors = {};
  }
  m_errorsOfEarlierDevices = m_errorsOfThisDevice = {};
  m_readerFailed = false;
  m_identity.reset();
  m_runPort = m_strPort;
  // The identity of the device opened, not of whatever the name led to a moment before.
  std::string refusal;
  const auto noteIdentity = [this, &refusal](serial::PortDevice& device) {
    m_identity = Opener().IdentityOfOpen(device);
    return CheckStartDevice(m_identity, refusal);
  };
  if (!Open(m_strPort, line, noteIdentity)) {
    m_index.Close();
    const PortInQuestion port{Opener(), m_strPort};
    SetStatus(refusal.empty()
                  ? WithReason("Unable open port", {FailedOperation::kOpenPort, LastOpenError()}, &port)
                  : refusal);
    PostStatus(PORT_STATUS_PORT_OPEN_FAILED);
    m_file.Close();
    return false;
  }
  BindIdentity(m_identity);
  // Only now that the port is ours: a start that failed leaves the file as it was.
  m_file.EmptyNow();
  // An index from an earlier run would give the new bytes its times.
  if (m_runOptions.timestamps == 0 && !append) {
    std::error_code ignored;
    std::filesystem::remove(m_strFile + std::string(kTimeIndexSuffix), ignored);
  }
  m_hasLogged = true;
  SetStatus(started);
  m_index.Start(startOffset, m_wallClock(), Status());
  m_reopenDue = false;
  m_silence.Start(std::chrono::seconds(m_runOptions.silence), [this] { OnSilence(); });
  TellOwner(PORT_STATUS_STARTED);
  ReportIndexProblem();
  return true;
}

// A port that knows its adapter logs only that adapter; one whose device does not tell who it
// is yet is not taken for it.
int CRedirectPort::CheckStartDevice(const std::optional<std::string>& opened,
                                    std::string& refusal) const {
  if (m_strIdentity.empty() || opened == m_strIdentity) return 0;
  const std::string own = serial::IdentityWords(m_strIdentity);
  refusal = opened ? "Unable open port: " + m_strPort + " is another adapter (" +
                         serial::IdentityWords(*opened) + "), not this port's " + own
                   : "Unable open port: the kernel does not tell yet which adapter " + m_strPort +
                         " is; this port logs " + own;
  return opened ? ENXIO : EAGAIN;
}

void CRedirectPort::BindIdentity(const std::optional<std::string>& opened) {
  if (!m_strIdentity.empty() || !opened) return;
  m_strIdentity = *opened;
  m_stored.SaveIdentity(m_strEntry, m_strIdentity, m_strPort);
}

std::optional<std::string> CRedirectPort::TakeNewName() {
  std::optional<std::string> newName;
  {
    std::lock_guard lock(m_statusMutex);
    newName.swap(m_newName);
  }
  if (!newName || *newName == m_strPort) return std::nullopt;
  std::string old = std::exchange(m_strPort, *newName);
  m_stored.SaveDeviceName(m_strEntry, m_strPort);
  return old;
}

void CRedirectPort::StopLogging() {
  // Close runs the window's events while it waits; a stop asked for meanwhile is this one.
  if (m_bStopping) return;
  m_bStopping = true;
  // The port first: its reader thread writes the last block it read before it ends, and
  // nothing can write through the file once it is closed.
  CloseRun();
  SetStatus("Logging stopped");
  m_index.AddEvent(m_logOffset, m_wallClock(), Status());
  m_index.Close();
  m_file.Close();
  // The last flush, at the close, is the one that may lose data now.
  if (const std::optional<FileError> flush = m_file.TakeFlushFailure()) ReportFileError(*flush);
  m_bStopping = false;
}

bool CRedirectPort::ResumeLogging() { return StartLogging(Settings()); }

bool CRedirectPort::RetryLogging() {
  return Start(serial::DeviceLineOf(Settings()), m_bAppend || m_hasLogged);
}

void CRedirectPort::StopForRetry(const std::string& retry) {
  std::string failure;
  {
    std::lock_guard lock(m_statusMutex);
    failure = m_strStatus;
  }
  StopLogging();
  SetStatus(failure + "; " + retry);
}

void CRedirectPort::CloseRun() {
  m_silence.Stop();
  Close();
}

bool CRedirectPort::ReopenAfterSilence() {
  if (!m_reopenDue.exchange(false) || !IsOpen() || m_bStopping) return false;
  m_bStopping = true;
  CloseRun();
  m_index.Close();
  m_bStopping = false;
  const bool reopened = Start(serial::DeviceLineOf(Settings()), true,
                              "Port reopened after " + DurationInWords(m_runOptions.silence) +
                                  " of silence");
  if (reopened) ++m_reconnects;
  return reopened;
}

void CRedirectPort::OnSilence() {
  {
    std::lock_guard lock(m_statusMutex);
    m_statusBeforeSilence = m_strStatus;
    m_strStatus = "No data for " + DurationInWords(m_runOptions.silence);
  }
  ++m_silenceAlarms;
  // Before the owner hears of it: the owner reopens when it does.
  if (m_runOptions.reopenOnSilence != 0) m_reopenDue = true;
  PostStatus(PORT_STATUS_SILENT);
}

void CRedirectPort::NoteBytesCame() {
  const std::optional<SilenceWatch::Clock::duration> silence = m_silence.BytesCame();
  if (!silence) return;
  std::string before;
  {
    std::lock_guard lock(m_statusMutex);
    before = m_statusBeforeSilence;
  }
  SetStatus("Data again after " + SilenceInWords(*silence) + " of silence");
  PostStatus(PORT_STATUS_DATA_AGAIN);
  SetStatus(before);
}

CRedirectPort::LineSettingsChange CRedirectPort::ChangeLineSettings(
    const serial::LineSettings& line) {
  if (line != Settings()) {
    static_cast<serial::LineSettings&>(*this) = line;
    SaveSettings();
  }
  int error = 0;
  const LineChange outcome = ChangeLine(serial::DeviceLineOf(line), error);
  const std::string text = serial::LineSettingsText(line);
  switch (outcome) {
    case LineChange::kTaken:
      return {outcome, "Line settings now " + text};
    case LineChange::kKeptForReturn:
      return {outcome, "Line settings " + text + " wait for the device to return"};
    case LineChange::kRefused: {
      const PortInQuestion port{Opener(), m_strPort};
      return {outcome, "Line settings " + text + " not taken: " +
                           FailureReason({FailedOperation::kOpenPort, error}, &port)};
    }
    case LineChange::kUnchanged:
    case LineChange::kClosed:
      break;
  }
  return {outcome, {}};
}

bool CRedirectPort::SaveSettings() {
  return m_stored.Save(m_strEntry, StoredSettings(), m_strPort);
}

bool CRedirectPort::LoadSettings() {
  TaskSettings settings = StoredSettings();
  if (!m_stored.Load(m_strEntry, settings)) return false;
  TakeSettings(settings);
  return true;
}

bool CRedirectPort::ReloadSettings() {
  TakeSettings({});
  return LoadSettings();
}

TaskSettings CRedirectPort::StoredSettings() const {
  return {.logging = m_bLogging,
          .append = m_bAppend,
          .file = m_strFile,
          .line = Settings(),
          .options = m_options,
          .identity = m_strIdentity};
}

void CRedirectPort::TakeSettings(const TaskSettings& settings) {
  m_bLogging = settings.logging;
  m_bAppend = settings.append;
  m_strFile = settings.file;
  static_cast<serial::LineSettings&>(*this) = settings.line;
  m_options = settings.options;
  m_strIdentity = settings.identity;
}

void CRedirectPort::OnRxChar(uint32_t /*bytesWaiting*/) {
  // With the index each read keeps the times its bytes came, as it always did.
  if (m_runOptions.timestamps != 0) {
    LogArrivedBytes(true);
    return;
  }
  const serial::DeviceLine line = CurrentLine();
  const std::chrono::steady_clock::duration since =
      std::chrono::steady_clock::now() - m_lastBytesRead;
  // After a pause in the line, trust its rate again: its bytes may gather once more.
  if (since >= GatherLimit(line)) m_fasterThanLine = false;
  if (FasterThanLine(line, LogArrivedBytes(false), kBlockSize, since)) m_fasterThanLine = true;
}

// Without the index nobody needs each byte the moment it comes: the bytes of a port gather in
// the kernel, and the shared loop reads many ports per wake-up.
std::chrono::milliseconds CRedirectPort::GatherTime() const {
  if (m_runOptions.timestamps != 0 || m_fasterThanLine) return std::chrono::milliseconds::zero();
  return GatherLimit(CurrentLine());
}

uint32_t CRedirectPort::LogArrivedBytes(bool timed) {
  std::array<uint8_t, kBlockSize> buffer;
  m_readSince = std::chrono::steady_clock::now().time_since_epoch().count();
  const uint32_t count =
      std::min(timed ? ReadTimed(buffer.data(), kBlockSize, m_arrivals)
                     : Read(buffer.data(), kBlockSize),
               kBlockSize);
  m_readSince = 0;
  if (count > 0 && !LogBlock(std::span(buffer.data(), count), timed)) return count;
  // Also after a read that found nothing: each event is reported (a stop is none).
  if (m_bCurrent && (count > 0 || !Closing())) Post(WM_PORT_STATISTICS, 0, 0);
  return count;
}

bool CRedirectPort::LogBlock(std::span<const uint8_t> block, bool timed) {
  const auto count = static_cast<uint32_t>(block.size());
  m_lastBytesRead = std::chrono::steady_clock::now();
  NoteBytesCame();
  m_receivedTotal += count;
  m_lastByteTime = std::chrono::duration_cast<std::chrono::seconds>(
                       m_wallClock().time_since_epoch()).count();
  try {
    PrepareFileFor(count);
    m_file.Write(block);
    m_writtenTotal += count;
  } catch (const FileError& error) {
    // The block is lost; logging goes on and the next event writes again.
    ReportFileError(error);
    return false;
  }
  // The block is in, but what an earlier flush should have put on the disk may not be.
  if (const std::optional<FileError> flush = m_file.TakeFlushFailure()) ReportFileError(*flush);
  if (timed) {
    m_index.AddRuns(m_logOffset, count, m_arrivals.Runs());
    ReportIndexProblem();
  }
  // Acquire: the tap is whole once the flag says so.
  if (m_viewed.load(std::memory_order_acquire))
    m_tap->Put(m_logOffset, block,
               timed ? m_arrivals.Runs() : std::span<const serial::ReadArrivals::Run>());
  m_logOffset += count;
  m_nReceived += count;
  m_nFileBytes += count;
  return true;
}

void CRedirectPort::PrepareFileFor(uint32_t count) {
  if (PathLookDue() && m_file.FollowPath()) {
    m_logOffset = m_file.Size();
    m_rotator.Replaced(m_file, m_logOffset);
    m_index.FollowPath();
    SetStatus("Log file was moved or deleted; logging goes on in a new file");
    PostStatus(PORT_STATUS_NEW_FILE);
  }
  if (m_rotator.Due(m_file, m_logOffset, count)) Rotate();
}

// A full-speed stream writes a block every few tens of microseconds: a look at the log's path
// before each would cost more than the write. At most a millisecond's bytes go to a file after
// it was moved or deleted.
bool CRedirectPort::PathLookDue() {
  const auto now = std::chrono::steady_clock::now();
  if (now - m_lastPathLook < kPathLookInterval) return false;
  m_lastPathLook = now;
  return true;
}

// A file that cannot be renamed is written on, so nothing is lost, and the failure is said once.
void CRedirectPort::Rotate() {
  const LogRotator::Moved moved = m_rotator.MoveAside(m_file);
  if (moved.error != 0) {
    if (moved.firstFailure) {
      SetStatus("Unable to start a new log file after " + m_file.FollowedPath() + ": " +
                FailureReason({FailedOperation::kOpenFile, moved.error}));
      PostStatus(PORT_STATUS_FILE_ERROR);
    }
    return;
  }
  m_logOffset = m_file.Size();  // first: an event meanwhile belongs to the new file
  m_index.Rotate(moved.aside);
  m_rotator.Renewed(m_file);
  m_nFileBytes = static_cast<uint32_t>(m_logOffset.load());
}

// Said once a run, on the thread that found it; not into the index that failed.
void CRedirectPort::ReportIndexProblem() {
  const std::optional<TimeIndexProblem> problem = m_index.TakeProblem();
  if (!problem) return;
  SetStatus(TimeIndexProblemText(*problem));
  TellOwner(PORT_STATUS_FILE_ERROR);
}

void CRedirectPort::OnLineChanged() {
  m_index.AddEvent(m_logOffset, m_wallClock(),
                   "Line settings now " + serial::LineSettingsText(Settings()));
}

void CRedirectPort::OnLineError(uint32_t /*errors*/) { ReportLineErrors(); }

// A break alone is no line error to the driver's error word, but the line lost its data all
// the same, and the counts already include it.
void CRedirectPort::OnBreak() { ReportLineErrors(); }

// The status keeps its text and says how many errors of each kind the line had in this run.
void CRedirectPort::ReportLineErrors() {
  if (!LineErrorsSinceOpen(m_errorsOfThisDevice)) return;
  serial::LineErrorCounts counts = m_errorsOfEarlierDevices;
  counts += m_errorsOfThisDevice;
  const std::string text = serial::LineErrorsText(counts);
  if (text.empty()) return;
  {
    std::lock_guard lock(m_statusMutex);
    m_strLineErrors = "; line errors: " + text;
    m_lineErrors = counts;
  }
  PostStatus(PORT_STATUS_LINE_ERRORS);
}

// The reader thread has ended for good (the port refuses to be waited on): say so instead of
// looking as if logging went on. The file stays open and Stop works as usual. A device that is
// gone is reported by OnDeviceLost, which knows whether it can wait for it.
void CRedirectPort::OnThreadError(int error) {
  if (error == 2) return;
  ReportReaderFailed({FailedOperation::kWaitOnPort, ReaderError()});
}

// Set before the owner hears of it: the owner stops a task whose reader failed for good.
void CRedirectPort::ReportReaderFailed(const SysFailure& failure) {
  m_readerFailed = true;
  const PortInQuestion port{Opener(), m_strPort};
  SetStatus(WithReason("Port error", failure, &port));
  PostStatus(PORT_STATUS_PORT_ERROR);
}

void CRedirectPort::ReportFileError(const FileError& error) {
  ++m_storeFailures;
  const std::string message = FileErrorText(error);
  SetStatus(message.empty() ? "File error" : CutToCharacters(message, kMaxStatusCharacters));
  PostStatus(PORT_STATUS_FILE_ERROR);
}

// An unplugged adapter: wait, without polling, for it to come back, and go on logging into
// the same file (it stays open) once it does, under whatever name it has then. Stop, quit and
// the destructor end the wait through Close.
bool CRedirectPort::OnDeviceLost() {
  DeviceReturn wait(Opener(), m_runPort, m_identity,
                    {.reopen = [this](const std::string& name,
                                      const DeviceCheck& check) { return ReopenDevice(check, name); },
                     .wait = [this](int fd, int timeoutMs) { return WaitUntilReadable(fd, timeoutMs); },
                     .strangerAt = [this](const std::string& name) {
                       SetStatus("A different device appeared as " + name);
                       PostStatus(PORT_STATUS_PORT_LOST);
                     }});
  if (!wait.CanWait()) {
    // Without a node to watch, the device's own failure is why the reader ends.
    ReportReaderFailed(wait.WatchError() != 0
                           ? SysFailure{FailedOperation::kWaitForDevice, wait.WatchError()}
                           : SysFailure{FailedOperation::kWaitOnPort, ReaderError()});
    return false;
  }
  m_errorsOfEarlierDevices += m_errorsOfThisDevice;
  m_errorsOfThisDevice = {};
  // Holding the dead device would keep its name, and the adapter would return as another. Let
  // go of it before saying so: a front end that hears "Port lost" may look at the device.
  ReleaseDevice();
  SetStatus("Port lost, waiting for it to return");
  PostStatus(PORT_STATUS_PORT_LOST);
  const std::optional<std::string> back = wait.Await();
  if (!back) return false;
  ++m_reconnects;
  if (*back == m_runPort) {
    SetStatus("Logging resumed");
  } else {
    ReportNewName(*back);
    SetStatus("Logging resumed on " + *back);
  }
  PostStatus(PORT_STATUS_STARTED);
  return true;
}

// Said, and noted in the index, before the owner takes the new name.
void CRedirectPort::ReportNewName(const std::string& name) {
  SetStatus(m_runPort + " is now " + name);
  {
    std::lock_guard lock(m_statusMutex);
    m_newName = name;
  }
  m_runPort = name;
  PostStatus(PORT_STATUS_NEW_NAME);
}

DataTap& CRedirectPort::StartView() {
  if (!m_tap) m_tap = std::make_unique<DataTap>();
  m_tap->StartViewing();
  m_viewed.store(true, std::memory_order_release);
  return *m_tap;
}

void CRedirectPort::StopView() { m_viewed = false; }

serial::LineErrorCounts CRedirectPort::LineErrors() const {
  std::lock_guard lock(m_statusMutex);
  return m_lineErrors;
}

std::optional<std::chrono::steady_clock::duration> CRedirectPort::InDriverCallFor() const {
  const std::chrono::steady_clock::rep since = m_readSince;
  if (since == 0) return std::nullopt;
  return std::chrono::steady_clock::now().time_since_epoch() -
         std::chrono::steady_clock::duration(since);
}

serial::LineErrorCounts CRedirectPort::LifetimeLineErrors() const {
  std::lock_guard lock(m_statusMutex);
  serial::LineErrorCounts counts = m_lineErrorsOfEarlierRuns;
  counts += m_lineErrors;
  return counts;
}

std::string CRedirectPort::Status() const {
  std::lock_guard lock(m_statusMutex);
  return m_strStatus + m_strLineErrors;
}

void CRedirectPort::SetStatus(std::string status) {
  std::lock_guard lock(m_statusMutex);
  m_strStatus = std::move(status);
}

void CRedirectPort::PostStatus(int code) {
  m_index.AddEvent(m_logOffset, m_wallClock(), Status());
  TellOwner(code);
}

void CRedirectPort::TellOwner(int code) {
  if (code == PORT_STATUS_FILE_ERROR || code == PORT_STATUS_FILE_OPEN_FAILED) ++m_fileErrors;
  if (m_pOwner != nullptr) m_pOwner->PortStatusChanged(m_nIndex, code, Status());
}

void CRedirectPort::Post(uint32_t message, int wParam, int lParam) {
  if (m_pOwner != nullptr) m_pOwner->PostPortMessage(message, wParam, lParam);
}
