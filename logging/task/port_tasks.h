#pragma once
// The logging tasks of the machine's ports, as every front end keeps them: one per port, in
// the order discovery finds them, each with its stored settings and, when none are stored, its
// default log file; those that were logging resumed; ports whose devices appear later added at
// the end. A task keeps its index for the program's life.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "logging/store/settings_store.h"
#include "logging/task/port_owner.h"
#include "logging/task/redirect_port.h"
#include "serial/port_device.h"

struct TaskPlaces {
  serial::PortOpener& opener;
  SettingsStore& store;
  std::filesystem::path sysfsRoot;
  // Where default log files go; asked each time ports are added, so it may make the folder.
  std::function<std::string()> logFolder;
};

// The task of `port` at `index`, its settings those stored as `entry` (the port's own name
// where empty), its log file the stored one or the default one in `logFolder`. Not started.
std::unique_ptr<CRedirectPort> MakeTask(const std::string& port, int index, bool current,
                                        PortOwner* owner, const TaskPlaces& places,
                                        const std::string& logFolder,
                                        const std::string& entry = {});

class PortTasks {
 public:
  struct Added {
    CRedirectPort* task;
    bool resumed;
  };

  // The tasks post to `owner` (null: nobody).
  PortTasks(PortOwner* owner, TaskPlaces places);

  // Every port found now gets its adapter's task (adapter_match.h): a stopped task whose
  // adapter is there under another name takes that name; a port that has no task yet gets
  // one at the next index, with its adapter's stored settings, the task at `currentIndex`
  // being the current one; those marked logging are resumed, except where two stored ports
  // could claim the device (then the task's status says so). A resume that fails keeps
  // m_bLogging: the port is still wanted, and tried again later.
  std::vector<Added> AddNewPorts(int currentIndex);
  // Tasks that took the name of their adapter's device, as AddNewPorts found it, since last
  // asked: their indexes and the names they had.
  std::vector<std::pair<int, std::string>> TakeRenamed();
  // For each status a task posted (owner's thread): a task whose device came back under
  // another name takes it. The name it had, or nothing.
  std::optional<std::string> FollowNewName(int index);
  // The task's stored settings as they are now, as MakeTask gives them to a new task (the
  // default log file where none is stored).
  void Reload(CRedirectPort& task) const;

  // The one policy for a port whose device or reader failed, for every front end. A task
  // whose reader failed for good is stopped and stays marked logging; every task marked
  // logging whose port is not open is tried again once its node is there (udev makes a node
  // before it gives it its group, so a first try may be refused): every kRetryInterval and
  // whenever a device node appears. A task that already logged goes on in its file.
  static constexpr std::chrono::seconds kRetryInterval{5};

  // For each status a task posted (owner's thread): stops the task at `index` when its reader
  // failed for good, its status saying that it is tried again. True when it did.
  bool StopIfFailed(int index);
  // For each status a task posted (owner's thread): reopens the task at `index` when a silence
  // alarm asks for it. True when it did.
  bool ReopenIfSilent(int index);
  // Tries the waiting tasks again, through `resume` where given (RetryLogging otherwise), and
  // makes the next retry due a kRetryInterval from now. Returns those that started.
  std::vector<CRedirectPort*> RetryFailedResumes(
      const std::function<bool(CRedirectPort&)>& resume = nullptr);
  // Whether a task marked logging waits for a retry: its port is not open, its node is there.
  bool AnyWaitingForRetry() const;
  // Milliseconds until the next retry is due (0 when it is), -1 while no task waits for one.
  int MillisecondsToRetry() const;
  // Every task saves its settings as they are (a port that logs stays marked as logging) and
  // stops. Each leaves the list before it stops: what its owner handles while its port closes
  // cannot reach it.
  void SaveAndStopAll();
  // Every task stops, saving nothing, each out of the list first as above.
  void Clear();

  // The task at `index`; null when there is none (or no more).
  CRedirectPort* At(int index) const;
  size_t size() const { return m_tasks.size(); }
  bool empty() const { return m_tasks.empty(); }
  bool AnyLogging() const;
  const std::vector<std::unique_ptr<CRedirectPort>>& All() const { return m_tasks; }
  const TaskPlaces& Places() const { return m_places; }

 private:
  std::vector<std::string> NewPortNames() const;
  // The task whose settings are stored as `entry`; null when none is.
  CRedirectPort* TaskOfEntry(const std::string& entry) const;
  // Each stopped task whose adapter (known by more than its USB port) is present under
  // another name takes that name; a task that logs follows its device by its own wait.
  void SeatStoppedTasks();
  bool WaitsForRetry(const CRedirectPort& task) const;

  PortOwner* const m_owner;
  TaskPlaces m_places;
  std::chrono::steady_clock::time_point m_nextRetry;
  std::vector<std::unique_ptr<CRedirectPort>> m_tasks;
  std::vector<std::pair<int, std::string>> m_renamed;
};
