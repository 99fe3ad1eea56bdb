/*
 * Keeps the port logging tasks in one vector and grows it as devices appear. AddNewPorts first
 * lets stopped tasks take their adapter's current name, then makes a task for each unseen port
 * name. ClaimOf picks the stored entry each new device belongs to, and a device with an unsure
 * match is held back. Renames wait in m_renamed until TakeRenamed drains them. The retry calls
 * share m_nextRetry, and since tasks are only appended, an index names the same task until Clear.
 */
#include "logging/task/port_tasks.h"

#include <algorithm>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include "logging/ports/port_discovery.h"
#include "logging/task/adapter_match.h"
#include "serial/device_identity.h"

namespace {

// Where no log file is stored, the port's default one in `logFolder`, named after its stored
// entry: a new adapter that got a name another adapter's port had never shares its file.
void GiveDefaultLogFile(CRedirectPort& task, const std::string& logFolder) {
  if (task.m_strFile.empty()) task.m_strFile = DefaultLogFile(logFolder, task.m_strEntry);
}

}  // namespace

std::unique_ptr<CRedirectPort> MakeTask(const std::string& port, int index, bool current,
                                        PortOwner* owner, const TaskPlaces& places,
                                        const std::string& logFolder,
                                        const std::string& entry) {
  auto task =
      std::make_unique<CRedirectPort>(port, current, owner, index, places.opener, places.store);
  // An empty entry keeps the constructor's default, the port's own name.
  if (!entry.empty()) task->m_strEntry = entry;
  // Settings are loaded before the default file is given, so a stored file always wins.
  task->LoadSettings();
  GiveDefaultLogFile(*task, logFolder);
  return task;
}

PortTasks::PortTasks(PortOwner* owner, TaskPlaces places)
    : m_owner(owner),
      m_places(std::move(places)),
      m_nextRetry(std::chrono::steady_clock::now() + kRetryInterval) {}

std::vector<PortTasks::Added> PortTasks::AddNewPorts(int currentIndex) {
  SeatStoppedTasks();
  std::vector<std::string> names = NewPortNames();
  if (names.empty()) return {};
  const std::vector<StoredPort> stored = StoredPorts(m_places.store);
  std::set<std::string> tasked;
  for (const auto& task : m_tasks)
    if (task) tasked.insert(task->m_strEntry);
  const std::string logFolder = m_places.logFolder();
  std::vector<Added> added;
  for (const std::string& name : names) {
    const AdapterClaim claim = ClaimOf({name, m_places.opener.IdentityOf(name)}, stored, tasked);
    // A device whose adapter's task exists is that task's to follow.
    if (claim.kind == AdapterClaim::Kind::kNotYet || claim.kind == AdapterClaim::Kind::kFollowed)
      continue;
    tasked.insert(claim.entry);
    // The index is the vector size before the append, so it equals the task's position; with 3
    // tasks, the new one gets index 3 and is current when currentIndex is 3.
    const int index = static_cast<int>(m_tasks.size());
    CRedirectPort& task = *m_tasks.emplace_back(MakeTask(
        name, index, index == currentIndex, m_owner, m_places, logFolder, claim.entry));
    if (claim.kind == AdapterClaim::Kind::kUnsure) {
      task.HoldBack(UnsureText(name, claim));
      added.push_back({&task, false});
      continue;
    }
    // Reports a resume only when the task is stored as logging and ResumeLogging succeeds; a
    // failed resume keeps m_bLogging, so WaitsForRetry will pick the task up.
    added.push_back({&task, task.m_bLogging && task.ResumeLogging()});
  }
  return added;
}

void PortTasks::SeatStoppedTasks() {
  std::vector<std::string> found;
  EnumerateSerialPorts(found, m_places.sysfsRoot);
  std::map<std::string, std::string> nameOf;  // identity -> the name its device has now
  for (const std::string& name : found)
    if (auto identity = m_places.opener.IdentityOf(name)) nameOf.emplace(*identity, name);
  const auto logsAt = [this](const std::string& name) {
    return std::any_of(m_tasks.begin(), m_tasks.end(), [&](const auto& task) {
      return task && task->IsOpen() && task->m_strPort == name;
    });
  };
  for (const auto& task : m_tasks) {
    // Open tasks follow their device through their own wait, and a task with no identity, or one
    // that IsPlaceIdentity accepts, cannot be matched here.
    if (!task || task->IsOpen() || task->m_strIdentity.empty() ||
        serial::IsPlaceIdentity(task->m_strIdentity))
      continue;
    const auto at = nameOf.find(task->m_strIdentity);
    // Skipped when the adapter is absent, already has this name, or an open task logs at that
    // name.
    if (at == nameOf.end() || at->second == task->m_strPort || logsAt(at->second)) continue;
    // std::exchange installs the new name and records the old one with the index for TakeRenamed.
    m_renamed.emplace_back(task->m_nIndex, std::exchange(task->m_strPort, at->second));
    task->SaveSettings();
  }
}

std::vector<std::pair<int, std::string>> PortTasks::TakeRenamed() {
  // Leaves the list empty, so each rename is reported once.
  return std::exchange(m_renamed, {});
}

std::optional<std::string> PortTasks::FollowNewName(int index) {
  CRedirectPort* task = At(index);
  return task == nullptr ? std::nullopt : task->TakeNewName();
}

CRedirectPort* PortTasks::TaskOfEntry(const std::string& entry) const {
  for (const auto& task : m_tasks)
    if (task && task->m_strEntry == entry) return task.get();
  return nullptr;
}

std::vector<std::string> PortTasks::NewPortNames() const {
  std::vector<std::string> found;
  EnumerateSerialPorts(found, m_places.sysfsRoot);
  std::vector<std::string> added;
  for (const std::string& name : found) {
    const auto named = [&name](const auto& task) { return task && task->m_strPort == name; };
    // Also checks the names gathered so far, so a name enumerated twice gets one task.
    const bool seen = std::any_of(m_tasks.begin(), m_tasks.end(), named) ||
                      std::find(added.begin(), added.end(), name) != added.end();
    if (!seen) added.push_back(name);
  }
  return added;
}

bool PortTasks::WaitsForRetry(const CRedirectPort& task) const {
  if (!task.m_bLogging || task.IsOpen() || task.HeldBack()) return false;
  const std::string node = m_places.opener.DevicePath(task.m_strPort);
  std::error_code missing;
  // A node that cannot be checked, or an empty device path, counts as absent.
  return !node.empty() && std::filesystem::exists(node, missing);
}

void PortTasks::Reload(CRedirectPort& task) const {
  task.ReloadSettings();
  GiveDefaultLogFile(task, m_places.logFolder());
}

bool PortTasks::StopIfFailed(int index) {
  CRedirectPort* task = At(index);
  if (task == nullptr || !task->IsOpen() || !task->ReaderFailed()) return false;
  // With kRetryInterval at 5, the status ends "tried again every 5 s and whenever a device
  // appears".
  task->StopForRetry("tried again every " + std::to_string(kRetryInterval.count()) +
                     " s and whenever a device appears");
  return true;
}

bool PortTasks::ReopenIfSilent(int index) {
  CRedirectPort* task = At(index);
  return task != nullptr && task->ReopenAfterSilence();
}

std::vector<CRedirectPort*> PortTasks::RetryFailedResumes(
    const std::function<bool(CRedirectPort&)>& resume) {
  // The next due time is set before anything is tried, so it counts from this attempt whatever its
  // outcome.
  m_nextRetry = std::chrono::steady_clock::now() + kRetryInterval;
  // Renames come first, so the retries open each adapter's current name.
  SeatStoppedTasks();
  std::vector<CRedirectPort*> started;
  for (const auto& task : m_tasks) {
    if (!task || !WaitsForRetry(*task)) continue;
    if (resume ? resume(*task) : task->RetryLogging()) started.push_back(task.get());
  }
  return started;
}

int PortTasks::MillisecondsToRetry() const {
  if (!AnyWaitingForRetry()) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      m_nextRetry - std::chrono::steady_clock::now());
  // An overdue retry gives 0 rather than a negative value: 120 ms past due would otherwise read as
  // -120, the value reserved for "none waiting".
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

bool PortTasks::AnyWaitingForRetry() const {
  return std::any_of(m_tasks.begin(), m_tasks.end(),
                     [this](const auto& task) { return task && WaitsForRetry(*task); });
}

void PortTasks::SaveAndStopAll() {
  for (const auto& task : m_tasks)
    if (task) task->SaveSettings();
  Clear();
}

void PortTasks::Clear() {
  for (std::unique_ptr<CRedirectPort>& slot : m_tasks) {
    // The slot is null while its task stops, so At and the loops that test each task for null skip
    // it.
    std::unique_ptr<CRedirectPort> task = std::move(slot);
    task.reset();
  }
  m_tasks.clear();
}

CRedirectPort* PortTasks::At(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= m_tasks.size()) return nullptr;
  return m_tasks[static_cast<size_t>(index)].get();
}

bool PortTasks::AnyLogging() const {
  return std::any_of(m_tasks.begin(), m_tasks.end(),
                     [](const auto& task) { return task && task->m_bLogging; });
}
