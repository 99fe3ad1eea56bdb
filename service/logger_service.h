#pragma once
// corvessa-logger's run: the ports' tasks as the window keeps them, without a window. Every
// port marked logging in the settings file logs; a change of the file (the window saving, an
// enable or disable) or SIGHUP starts and stops ports to match it; SIGUSR1 reopens the log
// files; SIGTERM or SIGINT stops every task, with every byte read written, and ends the run.
//
// One thread runs it all; the tasks' reader threads and the port arrivals' thread reach it only
// through PostPortMessage and PortStatusChanged, which queue and wake it.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "logging/task/port_owner.h"
#include "logging/task/port_tasks.h"
#include "service/logger_places.h"
#include "service/metrics_file.h"
#include "service/status_lines.h"

class PortArrivals;

namespace service {

class LoggerService final : public PortOwner {
 public:
  // Tells the service manager a state: ready once every resumed port has been tried, a reload
  // under way, stopping, and a one-line status ("READY=1", "STATUS=...").
  using Notify = std::function<void(const std::string& state)>;

  LoggerService(const LoggerPlaces& places, StatusLines& lines, Notify notify);
  ~LoggerService() override;

  // Runs until a quit signal arrives on `signalFd` (read through `takeSignals`); returns the
  // exit status.
  int Run(int signalFd, const std::function<std::vector<int>()>& takeSignals);

  void PostPortMessage(uint32_t message, int wParam, int lParam) override;
  void PortStatusChanged(int index, int code, const std::string& status) override;

  // Before Run: the ports' metrics are kept in `path`, replaced every kMetricsInterval and
  // at each status change.
  void KeepMetricsIn(std::filesystem::path path) { m_metricsFile = std::move(path); }
  // Before Run: what `status` shows is kept in `path` alike, and removed when the run ends.
  void KeepStateIn(std::filesystem::path path) { m_stateFile = std::move(path); }
  static constexpr std::chrono::seconds kMetricsInterval{10};
  // Before Run: the service manager's watchdog wants a sign of life within `interval`
  // (WATCHDOG_USEC). "WATCHDOG=1" is told every half of it while the loop turns and no reader
  // has been in one driver call longer than it.
  void KeepWatchdog(std::chrono::microseconds interval) { m_watchdog = interval; }

 private:
  struct StatusChange {
    int index;
    int code;
    std::string status;
  };

  bool HandleSignals(const std::vector<int>& signals);
  void Reload();
  void FollowStore(CRedirectPort& task);
  void ApplyLineChanges(CRedirectPort& task);
  bool Start(CRedirectPort& task, bool retry = false);
  void Stop(CRedirectPort& task);
  // The ports whose log lost a write or a flush in this run ("ttyUSB0, ttyS1"); empty: none.
  std::string PortsWithBytesNotStored() const;
  void LookForPorts();
  void WriteStatusChanges();
  void TellStatus();
  // Milliseconds until the metrics and state are due (0 when they are); -1 when none are kept.
  int MillisecondsToPublish() const;
  void Publish();
  // Replaces `file` with `text`; a problem is said once, until the file can be written again.
  void Replace(const std::filesystem::path& file, const std::string& text, std::string& problem);
  int MillisecondsToWatchdog() const;
  void FeedWatchdog();
  PortSample SampleOf(const CRedirectPort& task) const;
  // The adapter behind the port as last seen, so that its series keep their labels while it
  // is away.
  const std::string& KnownIdentity(const std::string& port);

  const LoggerPlaces& m_places;
  StatusLines& m_lines;
  Notify m_notify;
  std::string m_toldStatus;
  int m_wake = -1;  // an eventfd: a status change or a port arrival is queued
  std::mutex m_queueMutex;
  std::vector<StatusChange> m_statusChanges;
  std::atomic<bool> m_portsChanged{false};
  PortTasks m_tasks;
  std::unique_ptr<PortArrivals> m_arrivals;
  std::filesystem::path m_metricsFile;
  const int64_t m_startTime;
  std::chrono::steady_clock::time_point m_nextMetrics;
  std::string m_metricsProblem;  // said once until the file can be written again
  std::filesystem::path m_stateFile;
  std::string m_stateProblem;
  std::map<std::string, std::string> m_identities;  // by port: its adapter as last seen
  bool m_ending = false;  // the run stops every port: a port not open is no failure
  std::map<int, int> m_lastCodes;  // by task index: the last status code it posted
  std::chrono::microseconds m_watchdog{0};  // 0: none
  std::chrono::steady_clock::time_point m_nextWatchdog;
  bool m_watchdogStarved = false;  // a stuck reader was said: no more pings
};

}  // namespace service
