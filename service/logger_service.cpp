#include "service/logger_service.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "logging/ports/port_arrivals.h"
#include "serial/folder_watch.h"
#include "service/logger_state.h"

namespace service {

namespace {

int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void Drain(int fd) {
  uint64_t count = 0;
  while (::read(fd, &count, sizeof count) > 0) {
  }
}

}  // namespace

LoggerService::LoggerService(const LoggerPlaces& places, StatusLines& lines, Notify notify)
    : m_places(places),
      m_lines(lines),
      m_notify(std::move(notify)),
      m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      m_tasks(this, places.Tasks(true)),
      m_startTime(UnixNow()) {}

LoggerService::~LoggerService() {
  // Both post here: they end before the queue's descriptor goes.
  m_arrivals.reset();
  m_tasks.Clear();
  if (m_wake >= 0) ::close(m_wake);
}

int LoggerService::Run(int signalFd, const std::function<std::vector<int>()>& takeSignals) {
  if (signalFd < 0 || m_wake < 0) {
    m_lines.Program(StatusSeverity::kFailure,
                    std::string("cannot wait for signals and ports: ") + std::strerror(errno));
    return 1;
  }
  if (const std::string folder = m_places.Opener().DeviceFolder(); !folder.empty())
    m_arrivals = std::make_unique<PortArrivals>(folder, *this);
  m_tasks.AddNewPorts(-1);
  WriteStatusChanges();

  const std::filesystem::path file = m_places.store.file();
  std::error_code ignored;
  std::filesystem::create_directories(file.parent_path(), ignored);
  serial::FolderWatch storeWatch(file.parent_path().string(),
                                 serial::FolderWatch::WatchFor::kWrittenFiles);
  if (storeWatch.error() != 0)
    m_lines.Program(StatusSeverity::kWarning,
                    "changes of " + file.string() + " are not seen (" +
                        std::strerror(storeWatch.error()) + "); send SIGHUP after a change");
  m_notify("READY=1");

  int status = 0;
  for (bool running = true; running;) {
    TellStatus();
    pollfd events[] = {{signalFd, POLLIN, 0}, {m_wake, POLLIN, 0}, {storeWatch.fd(), POLLIN, 0}};
    // A port that could not be had, or whose reader failed, is tried again when due.
    int wakeIn = m_tasks.MillisecondsToRetry();
    for (const int dueIn : {MillisecondsToPublish(), MillisecondsToWatchdog()})
      if (dueIn >= 0) wakeIn = wakeIn < 0 ? dueIn : std::min(wakeIn, dueIn);
    if (::poll(events, 3, wakeIn < 0 ? -1 : wakeIn + 1) < 0) {
      if (errno == EINTR) continue;
      m_lines.Program(StatusSeverity::kFailure, std::string("poll: ") + std::strerror(errno));
      status = 1;
      break;
    }
    // Due whatever else woke the loop: a port that keeps posting must not keep others waiting.
    if (m_tasks.MillisecondsToRetry() == 0) LookForPorts();
    if (MillisecondsToPublish() == 0) Publish();
    if (MillisecondsToWatchdog() == 0) FeedWatchdog();
    if (events[1].revents != 0) {
      Drain(m_wake);
      WriteStatusChanges();
      if (m_portsChanged.exchange(false)) LookForPorts();
    }
    if (events[2].revents != 0 && storeWatch.Changed(file.filename().string())) Reload();
    if (events[0].revents != 0) running = HandleSignals(takeSignals());
    WriteStatusChanges();
  }

  m_ending = true;
  Publish();
  m_notify("STOPPING=1");
  m_arrivals.reset();
  for (const auto& task : m_tasks.All())
    if (task && task->IsOpen()) Stop(*task);
  WriteStatusChanges();
  // The stop's own flush is the last that may fail, so only now is it known.
  if (const std::string ports = PortsWithBytesNotStored(); !ports.empty()) {
    m_lines.Program(StatusSeverity::kFailure,
                    "not every byte read is on the disk: " + ports + " (see the file errors above)");
    status = 1;
  }
  Publish();
  m_tasks.Clear();
  // No logger serves the settings any more.
  if (!m_stateFile.empty()) std::filesystem::remove(m_stateFile, ignored);
  return status;
}

std::string LoggerService::PortsWithBytesNotStored() const {
  std::string ports;
  for (const auto& task : m_tasks.All())
    if (task && task->m_storeFailures > 0) ports += (ports.empty() ? "" : ", ") + task->m_strPort;
  return ports;
}

// False once a signal asks to end the run.
bool LoggerService::HandleSignals(const std::vector<int>& signals) {
  for (const int signal : signals) {
    switch (signal) {
      case SIGTERM:
      case SIGINT:
        return false;
      case SIGHUP:
        m_notify("RELOADING=1");
        Reload();
        m_notify("READY=1");
        break;
      case SIGUSR1:
        // The reader thread reopens the file before its next block.
        for (const auto& task : m_tasks.All())
          if (task) task->m_file.RequestReopen();
        m_lines.Program(StatusSeverity::kInformation, "log files reopen at their paths");
        break;
    }
  }
  return true;
}

void LoggerService::Reload() {
  if (const auto problem = m_places.store.ReadProblem()) {
    m_lines.Program(StatusSeverity::kFailure, "settings file " + m_places.store.file().string() +
                                                  " cannot be read (" + *problem +
                                                  "); the ports go on as they are");
    return;
  }
  for (const auto& task : m_tasks.All())
    if (task) FollowStore(*task);
}

// The task as the store has it now: started, stopped, moved to another file, or given other
// line settings while it logs. A change of the append flag alone waits for the next start: it
// must never empty a file being logged.
void LoggerService::FollowStore(CRedirectPort& task) {
  const std::string file = task.m_strFile;
  m_tasks.Reload(task);
  if (!task.m_bLogging) {
    if (task.IsOpen()) Stop(task);
    return;
  }
  if (!task.IsOpen()) {
    Start(task);
    return;
  }
  // The same file named another way (through a link, say) is no new file.
  std::error_code unknown;
  if (!std::filesystem::equivalent(task.m_strFile, file, unknown)) {
    Stop(task);
    Start(task);
    return;
  }
  ApplyLineChanges(task);
}

// A device that is away takes them when it returns; one that is there may refuse them.
void LoggerService::ApplyLineChanges(CRedirectPort& task) {
  const CRedirectPort::LineSettingsChange change = task.ChangeLineSettings(task.Settings());
  if (change.text.empty()) return;
  const bool taken = change.outcome == CCommPort::LineChange::kTaken;
  m_lines.Port(task.m_strPort, taken ? StatusSeverity::kInformation : StatusSeverity::kWarning,
               change.text);
}

// Its statuses say how it went; a start that fails keeps the port wanted, to be tried again.
bool LoggerService::Start(CRedirectPort& task, bool retry) {
  const bool started = retry ? task.RetryLogging() : task.ResumeLogging();
  WriteStatusChanges();
  return started;
}

void LoggerService::Stop(CRedirectPort& task) {
  task.StopLogging();
  // What its reader said before it ended comes first.
  WriteStatusChanges();
  m_lines.Port(task.m_strPort, StatusSeverity::kInformation, task.Status());
}

void LoggerService::LookForPorts() {
  m_tasks.RetryFailedResumes([this](CRedirectPort& task) { return Start(task, true); });
  m_tasks.AddNewPorts(-1);
  WriteStatusChanges();
}

void LoggerService::PostPortMessage(uint32_t message, int /*wParam*/, int /*lParam*/) {
  // The counters are the window's; here only new ports matter.
  if (message != WM_PORTS_CHANGED) return;
  m_portsChanged = true;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(m_wake, &one, sizeof one);
}

void LoggerService::PortStatusChanged(int index, int code, const std::string& status) {
  {
    std::lock_guard lock(m_queueMutex);
    m_statusChanges.push_back({index, code, status});
  }
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(m_wake, &one, sizeof one);
}

void LoggerService::WriteStatusChanges() {
  std::vector<StatusChange> changes;
  {
    std::lock_guard lock(m_queueMutex);
    changes.swap(m_statusChanges);
  }
  // Stopped tasks that took their adapter's new name as ports were looked for.
  for (const auto& [index, oldName] : m_tasks.TakeRenamed())
    if (CRedirectPort* task = m_tasks.At(index))
      m_lines.Port(task->m_strPort, StatusSeverity::kInformation,
                   oldName + " is now " + task->m_strPort);
  for (const StatusChange& change : changes) {
    CRedirectPort* task = m_tasks.At(change.index);
    if (task == nullptr) continue;
    std::string text = change.status;
    // Which file and settings a start or resume logs with; the fields are this thread's.
    if (change.code == PORT_STATUS_STARTED)
      text += " (" + task->m_strFile + ", " + serial::LineSettingsText(task->Settings()) + ")";
    m_lines.Port(task->m_strPort, SeverityOf(change.code), text);
    m_tasks.FollowNewName(change.index);
    m_lastCodes[change.index] = change.code;
    if (m_tasks.StopIfFailed(change.index))
      m_lines.Port(task->m_strPort, SeverityOf(change.code), task->Status());
    m_tasks.ReopenIfSilent(change.index);
  }
  if (!changes.empty()) Publish();
}

int LoggerService::MillisecondsToWatchdog() const {
  if (m_watchdog.count() == 0 || m_watchdogStarved) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      m_nextWatchdog - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

// A reader stuck in the driver cannot be ended from here: the pings stop, so the service
// manager restarts the whole service, and the journal says which port was stuck.
void LoggerService::FeedWatchdog() {
  m_nextWatchdog = std::chrono::steady_clock::now() + m_watchdog / 2;
  for (const auto& task : m_tasks.All()) {
    if (!task) continue;
    const auto stuck = task->InDriverCallFor();
    if (!stuck || *stuck <= m_watchdog) continue;
    m_watchdogStarved = true;
    m_lines.Port(task->m_strPort, StatusSeverity::kFailure,
                 "stuck in a driver call for " +
                     std::to_string(std::chrono::duration_cast<std::chrono::seconds>(*stuck).count()) +
                     " s; the watchdog gets no more signs of life");
    return;
  }
  m_notify("WATCHDOG=1");
}

int LoggerService::MillisecondsToPublish() const {
  if (m_metricsFile.empty() && m_stateFile.empty()) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      m_nextMetrics - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

// What an outside watcher needs to tell a port that logs from one that waits, is silent or
// failed.
PortSample LoggerService::SampleOf(const CRedirectPort& task) const {
  PortSample sample;
  sample.port = task.m_strPort;
  const auto code = m_lastCodes.find(task.m_nIndex);
  const bool lost = code != m_lastCodes.end() && code->second == PORT_STATUS_PORT_LOST;
  if (!task.IsOpen())
    sample.state = task.m_bLogging && !m_ending ? PortState::kError : PortState::kStopped;
  else if (lost)
    sample.state = PortState::kWaiting;
  else
    sample.state = task.Silent() ? PortState::kSilent : PortState::kLogging;
  sample.receivedBytes = task.m_receivedTotal;
  sample.writtenBytes = task.m_writtenTotal;
  sample.lastByteTime = task.m_lastByteTime;
  sample.lineErrors = task.LifetimeLineErrors();
  sample.reconnects = task.m_reconnects;
  sample.fileErrors = task.m_fileErrors;
  sample.silenceAlarms = task.m_silenceAlarms;
  return sample;
}

const std::string& LoggerService::KnownIdentity(const std::string& port) {
  std::string& known = m_identities[port];
  if (auto now = m_places.Opener().IdentityOf(port)) known = std::move(*now);
  return known;
}

void LoggerService::Publish() {
  if (m_metricsFile.empty() && m_stateFile.empty()) return;
  m_nextMetrics = std::chrono::steady_clock::now() + kMetricsInterval;
  PublishedState state{m_places.store.file(), ::getpid(), UnixNow(), {}};
  for (const auto& task : m_tasks.All()) {
    if (!task) continue;
    state.ports.push_back(SampleOf(*task));
    state.ports.back().identity = KnownIdentity(task->m_strPort);
  }
  if (!m_metricsFile.empty())
    Replace(m_metricsFile, MetricsText(state.ports, m_startTime), m_metricsProblem);
  if (!m_stateFile.empty()) Replace(m_stateFile, StateText(state), m_stateProblem);
}

void LoggerService::Replace(const std::filesystem::path& file, const std::string& text,
                            std::string& problem) {
  const std::string now = ReplaceFile(file, text);
  if (now == problem) return;
  problem = now;
  if (problem.empty()) return;
  // A machine without the exporter has no folder for its files: nothing is wrong there.
  std::error_code unknown;
  const bool folder = std::filesystem::is_directory(file.parent_path(), unknown);
  m_lines.Program(folder ? StatusSeverity::kWarning : StatusSeverity::kInformation,
                  (file == m_stateFile ? "status not published: " : "metrics not written: ") +
                      problem);
}

void LoggerService::TellStatus() {
  const auto& all = m_tasks.All();
  const auto wanted = std::count_if(all.begin(), all.end(),
                                    [](const auto& task) { return task && task->m_bLogging; });
  const auto open = std::count_if(all.begin(), all.end(), [](const auto& task) {
    return task && task->m_bLogging && task->IsOpen();
  });
  const std::string status = "STATUS=Logging " + std::to_string(open) + " of " +
                             std::to_string(wanted) + " ports marked logging";
  if (status == m_toldStatus) return;
  m_toldStatus = status;
  m_notify(status);
}

}  // namespace service
