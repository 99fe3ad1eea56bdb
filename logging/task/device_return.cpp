#include "logging/task/device_return.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <utility>

#include "serial/device_identity.h"

namespace {

namespace fs = std::filesystem;

// How long a returned device that another program holds is left to it before the next try.
constexpr int kBusyRetryMs = 1000;
// How soon a returned device whose identity the kernel does not tell yet is looked at again:
// sysfs fills in beside the node, which is no change of the device folder.
constexpr int kUnidentifiedRetryMs = 100;
// How many times another name whose identity is not told is looked at, before only a change
// of the folder wakes the wait again: a node that never tells one must not keep it awake.
constexpr int kUnidentifiedLooks = 50;
// Only nodes made (or changed) since shortly before the wait began may be a returning adapter
// whose sysfs is still filling in; the folder's other nodes (consoles, a board's UARTs) never
// tell an identity, and looking at each of them again would keep the wait awake.
constexpr std::chrono::seconds kNewNodeMargin{2};

std::string FolderOf(const std::string& node) { return fs::path(node).parent_path().string(); }

// The serial ports' nodes in `folder`, where a returning adapter may appear under a new name.
std::vector<std::string> TtyNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("tty")) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

int Sooner(int a, int b) { return a < 0 ? b : b < 0 ? a : std::min(a, b); }

std::chrono::system_clock::time_point ChangedAt(const fs::path& node) {
  struct stat facts {};
  if (::stat(node.c_str(), &facts) != 0) return {};
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(facts.st_ctim.tv_sec) +
          std::chrono::nanoseconds(facts.st_ctim.tv_nsec)));
}

}  // namespace

DeviceReturn::DeviceReturn(serial::PortOpener& opener, std::string name,
                           std::optional<std::string> identity, Port port)
    : m_opener(opener),
      m_name(std::move(name)),
      m_identity(std::move(identity)),
      m_port(std::move(port)),
      m_node(m_opener.DevicePath(m_name)),
      m_watch(FolderOf(m_node)),
      m_newSince(std::chrono::system_clock::now() - kNewNodeMargin) {}

bool DeviceReturn::CanWait() const { return !m_node.empty() && m_watch.error() == 0; }

std::optional<std::string> DeviceReturn::Await() {
  for (;;) {
    int retryMs = -1;
    switch (TryAt(m_name)) {
      case Look::kBack:
        return m_name;
      case Look::kStranger:
        if (m_strangersSaid.insert(m_name).second) m_port.strangerAt(m_name);
        break;
      case Look::kBusy:
        retryMs = kBusyRetryMs;
        break;
      case Look::kUnidentified:
        retryMs = kUnidentifiedRetryMs;
        break;
      case Look::kNotYet:
        break;
    }
    if (Follows()) {
      if (std::optional<std::string> moved = TryElsewhere(retryMs)) return moved;
    }
    if (!WaitForChange(retryMs)) return std::nullopt;
  }
}

// A node that still cannot be opened (its group not yet given) waits for the next change;
// one that another program holds (a modem manager probing it), or whose identity is not told
// yet, is tried again after a while, since neither is a change of the folder.
bool DeviceReturn::WaitForChange(int retryMs) {
  if (retryMs >= 0) {
    if (!m_port.wait(m_watch.fd(), retryMs)) return false;
    m_folderChanged = m_watch.Changed();
    return true;
  }
  m_folderChanged = true;
  const std::string watched = Follows() ? std::string() : fs::path(m_node).filename().string();
  do {
    if (!m_port.wait(m_watch.fd(), -1)) return false;
  } while (!m_watch.Changed(watched));
  return true;
}

bool DeviceReturn::Follows() const {
  return m_identity && !serial::IsPlaceIdentity(*m_identity);
}

std::optional<std::string> DeviceReturn::TryElsewhere(int& retryMs) {
  // A wait that ended only for its retry looks again at just the names it was due for: the
  // folder's other nodes are as they were.
  std::set<std::string> lookAgain;
  lookAgain.swap(m_lookAgain);
  const bool everywhere = m_folderChanged;
  for (const std::string& name : TtyNames(FolderOf(m_node))) {
    if (name == m_name || (!everywhere && !lookAgain.contains(name))) continue;
    // Only a node that already tells the identity is opened elsewhere; one that tells none
    // yet is looked at again for a while, as sysfs fills in after the node appears.
    const std::optional<std::string> told = m_opener.IdentityOf(name);
    if (!told && ChangedAt(fs::path(FolderOf(m_node)) / name) >= m_newSince &&
        ++m_unidentifiedLooks[name] <= kUnidentifiedLooks) {
      retryMs = Sooner(retryMs, kUnidentifiedRetryMs);
      m_lookAgain.insert(name);
    }
    if (told != m_identity) continue;
    switch (TryAt(name)) {
      case Look::kBack:
        return name;
      case Look::kBusy:
        retryMs = Sooner(retryMs, kBusyRetryMs);
        m_lookAgain.insert(name);
        break;
      case Look::kUnidentified:
        retryMs = Sooner(retryMs, kUnidentifiedRetryMs);
        m_lookAgain.insert(name);
        break;
      case Look::kStranger:
      case Look::kNotYet:
        break;
    }
  }
  return std::nullopt;
}

// Where the kernel told who the device was, only the same device may go on in this log: the
// one opened is compared, since another may take the name between a look and the open.
DeviceReturn::Look DeviceReturn::TryAt(const std::string& name) {
  // A node that already tells another identity is not opened: that would disturb a device
  // that is not ours (an open raises DTR), and its own task may be opening it.
  if (m_identity) {
    const std::optional<std::string> told = m_opener.IdentityOf(name);
    if (told && *told != *m_identity) return Look::kStranger;
  }
  Look verdict = Look::kBack;
  const auto sameDevice = [&](serial::PortDevice& device) {
    verdict = Verdict(m_opener.IdentityOfOpen(device));
    return verdict == Look::kBack ? 0 : EAGAIN;
  };
  const int error = m_port.reopen(name, sameDevice);
  if (verdict != Look::kBack) return verdict;
  switch (error) {
    case 0:
      return Look::kBack;
    case EBUSY:
      return Look::kBusy;
    default:
      return Look::kNotYet;
  }
}

// An identity that cannot be read is no match for a known one, only not yet an answer.
DeviceReturn::Look DeviceReturn::Verdict(const std::optional<std::string>& found) const {
  if (!m_identity) return Look::kBack;
  if (!found) return Look::kUnidentified;
  return *found == *m_identity ? Look::kBack : Look::kStranger;
}
