#include "service/logger_commands.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "logging/ports/port_discovery.h"
#include "logging/task/adapter_match.h"
#include "logging/task/failure_reason.h"
#include "logging/task/redirect_port.h"
#include "serial/device_identity.h"

namespace service {

namespace {

// As users know the adapter: its /dev/serial/by-id name, by-path for one without a serial
// number, else the identity the kernel tells.
std::string IdentityText(const serial::PortOpener& opener, const std::string& port) {
  const std::string node = opener.DevicePath(port);
  if (!node.empty()) {
    for (const char* kind : {"by-id", "by-path"})
      if (auto name = serial::SerialLinkName(node, opener.DeviceFolder(), kind)) return *name;
  }
  return opener.IdentityOf(port).value_or("-");
}

// The kernel name behind a /dev/serial/by-id/... or by-path/... link ("serial/by-id/..."
// once /dev/ is taken off); any other name as it is.
std::string KernelName(const serial::PortOpener& opener, const std::string& port) {
  namespace fs = std::filesystem;
  if (!port.starts_with("serial/")) return port;
  // udev's links point at the node ("../../ttyUSB0"); the node itself is not followed.
  const fs::path link = opener.DevicePath(port);
  std::error_code error;
  const fs::path target = fs::read_symlink(link, error);
  if (error) return port;
  const fs::path node = target.is_absolute() ? target : link.parent_path() / target;
  const std::string name =
      node.lexically_normal().lexically_relative(fs::path(opener.DeviceFolder())).string();
  return serial::IsSafePortName(name) ? name : port;
}

struct StoredAs {
  std::string name;   // the kernel name of the device now
  std::string entry;  // the stored port of its adapter
  std::optional<std::string> identity;
};

// The stored port of the adapter behind `port`, by identity first, as the logger finds it.
StoredAs FindStored(const LoggerPlaces& places, const std::string& port) {
  const std::string name = KernelName(places.Opener(), port);
  const std::optional<std::string> identity = places.Opener().IdentityOf(name);
  const AdapterClaim claim = ClaimOf({name, identity}, StoredPorts(places.store), {});
  return {name, claim.entry.empty() ? name : claim.entry, identity};
}

bool IsKnownPort(const LoggerPlaces& places, const StoredAs& port) {
  std::vector<std::string> found;
  EnumerateSerialPorts(found, places.sysfsRoot);
  for (const std::string& name : found)
    if (name == port.name) return true;
  return places.store.Load(port.entry).has_value();
}

int Mark(const StoredAs& port, bool logging, const std::vector<TaskChange>& changes,
         const LoggerPlaces& places, std::ostream& err) {
  // No default file is stored: the logger that runs the port names it in its own log folder.
  CRedirectPort task(port.name, false, nullptr, 0, places.Opener(), places.store);
  task.m_strEntry = port.entry;
  task.LoadSettings();
  if (task.m_strIdentity.empty() && port.identity) task.m_strIdentity = *port.identity;
  for (const TaskChange& change : changes) change(task);
  task.m_bLogging = logging;
  if (task.SaveSettings()) return 0;
  err << "corvessa-logger: could not write " << places.store.file().string() << ": "
      << FailureReason({FailedOperation::kWriteSettings, places.store.SaveError()}) << "\n";
  return kExitFailure;
}

}  // namespace

int ListPorts(const LoggerPlaces& places, std::ostream& out) {
  std::vector<std::string> names;
  EnumerateSerialPorts(names, places.sysfsRoot);
  const TaskPlaces tasks = places.Tasks(false);
  const std::string logFolder = tasks.logFolder();
  for (const std::string& name : names) {
    const StoredAs port = FindStored(places, name);
    const auto task = MakeTask(name, 0, false, nullptr, tasks, logFolder, port.entry);
    const bool stored = places.store.Load(port.entry).has_value();
    const std::string adapter = AdapterName(name, task->m_strIdentity, places.Opener());
    out << name << '\t' << IdentityText(places.Opener(), name) << '\t'
        << (adapter.empty() ? "-" : adapter) << '\t' << (stored ? "stored" : "not stored") << '\t'
        << serial::LineSettingsText(task->Settings())
        << '\t' << task->m_strFile << '\t' << (task->m_bLogging ? "logging" : "not logging")
        << '\n';
  }
  return 0;
}

int EnablePort(const Command& command, const LoggerPlaces& places, std::ostream& err) {
  return Mark(FindStored(places, command.port), true, command.changes, places, err);
}

int DisablePort(const Command& command, const LoggerPlaces& places, std::ostream& err) {
  const StoredAs port = FindStored(places, command.port);
  if (!IsKnownPort(places, port)) {
    err << "corvessa-logger: no port " << command.port << " is found or stored\n"
        << kUsage;
    return kExitUsage;
  }
  return Mark(port, false, {}, places, err);
}

}  // namespace service
