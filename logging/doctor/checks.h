/*
 * Declares the checks Examine runs: the per-port ones take a PortCheck bundling the port, its
 * facts, the user, the places and the shared findings list, while the machine-wide and file checks
 * take what they need directly.
 */
#pragma once
// The checks Examine runs, one function for each thing that may go wrong; each appends what
// it finds.

#include <filesystem>
#include <string>
#include <vector>

#include "logging/doctor/doctor.h"
#include "logging/doctor/port_facts.h"

namespace doctor {

// All members are references, so a PortCheck must not outlive what it was built from; Add tags
// each finding with the port's name.
struct PortCheck {
  const PortToCheck& port;
  const PortFacts& facts;
  const User& user;
  const DoctorPlaces& places;
  std::vector<Finding>& findings;

  void Add(std::string problem, std::string fix) const {
    findings.push_back({port.name, std::move(problem), std::move(fix)});
  }
};

void CheckAccess(const PortCheck& check);
void CheckModemManager(const PortCheck& check, bool modemManagerRuns);
void CheckAutosuspend(const PortCheck& check);
void CheckLatency(const PortCheck& check);
void CheckOthersOnPort(const PortCheck& check);

bool ModemManagerRuns(const std::filesystem::path& proc);
void CheckBrltty(const DoctorPlaces& places, std::vector<Finding>& findings);

void CheckLogFolder(const std::filesystem::path& folder, std::vector<Finding>& findings);
void CheckSettingsFile(const std::filesystem::path& file, std::vector<Finding>& findings);

}  // namespace doctor
