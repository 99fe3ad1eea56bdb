/*
 * Runs the doctor command: it gathers the ports to check, hands them with the settings file and
 * the user to doctor::Examine, then prints the findings and a one-line summary. Each port carries
 * the log file and timestamp flag its task takes from the settings, so the checks see what a run
 * would use.
 */
#include "service/doctor_command.h"

#include <string>
#include <vector>

#include "logging/ports/port_discovery.h"
#include "logging/task/redirect_port.h"

namespace service {

namespace {

std::vector<doctor::PortToCheck> PortsToCheck(const Command& command, const LoggerPlaces& places,
                                              const doctor::DoctorPlaces& machine) {
  std::vector<std::string> names = command.ports;
  // No ports named: every port enumerated under the machine's sysfs root from DoctorPlaces, not
  // under LoggerPlaces' own sysfsRoot.
  if (names.empty()) EnumerateSerialPorts(names, machine.machine.sysfs);
  // false: checking never makes the default log folder.
  const TaskPlaces tasks = places.Tasks(false);
  const std::string logFolder = tasks.logFolder();
  std::vector<doctor::PortToCheck> ports;
  for (const std::string& name : names) {
    const auto task = MakeTask(name, 0, false, nullptr, tasks, logFolder);
    ports.push_back({name, task->m_options.timestamps != 0, task->m_strFile});
  }
  return ports;
}

}  // namespace

int Doctor(const Command& command, const LoggerPlaces& places, const doctor::User& user,
           const doctor::DoctorPlaces& machine, std::ostream& out) {
  const std::vector<doctor::PortToCheck> ports = PortsToCheck(command, places, machine);
  const std::vector<doctor::Finding> findings =
      doctor::Examine(ports, places.store.file(), user, machine);
  out << doctor::FindingsText(findings);
  if (findings.empty()) {
    // No ports gives "...take a port from the logger or spoil its data (0 ports checked)."; one
    // gives "...the ports... their data (1 port checked)."
    out << "Nothing found that could take " << (ports.empty() ? "a port" : "the ports")
        << " from the logger or spoil " << (ports.empty() ? "its" : "their") << " data ("
        << ports.size() << (ports.size() == 1 ? " port" : " ports") << " checked).\n";
    return 0;
  }
  out << findings.size() << (findings.size() == 1 ? " finding" : " findings") << ".\n";
  return kExitFailure;
}

}  // namespace service
