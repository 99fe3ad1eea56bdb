// What the machine runs or has installed that reaches for serial adapters.
#include <set>
#include <system_error>

#include "logging/doctor/checks.h"

namespace doctor {

namespace fs = std::filesystem;

bool ModemManagerRuns(const fs::path& proc) {
  std::error_code error;
  for (fs::directory_iterator entry(proc, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (FirstLine(entry->path() / "comm") == "ModemManager") return true;
  }
  return false;
}

namespace {

// A rules file is masked by one of the same name in the local folder that is empty or a link
// to /dev/null.
bool Masked(const fs::path& localRules, const std::string& name) {
  std::error_code error;
  const fs::path local = localRules / name;
  if (fs::is_symlink(local, error)) return fs::read_symlink(local, error) == "/dev/null";
  return fs::is_regular_file(local, error) && fs::file_size(local, error) == 0;
}

// brltty's package rules, by the folder they were found in; the same file seen twice (where
// /lib is /usr/lib) counts once.
std::vector<fs::path> UnmaskedBrlttyRules(const DoctorPlaces& places) {
  std::vector<fs::path> found;
  std::set<std::string> names;
  for (const fs::path& folder : places.packageRules) {
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
      const std::string name = entry->path().filename().string();
      if (name.find("brltty") == std::string::npos || !name.ends_with(".rules")) continue;
      if (Masked(places.localRules, name) || !names.insert(name).second) continue;
      found.push_back(entry->path());
    }
  }
  return found;
}

}  // namespace

void CheckBrltty(const DoctorPlaces& places, std::vector<Finding>& findings) {
  for (const fs::path& rules : UnmaskedBrlttyRules(places)) {
    findings.push_back(
        {"",
         "brltty's udev rules (" + rules.string() +
             ") claim USB-serial adapters with common chips (CH340, CP210x, FT232) as braille "
             "displays, and their ports vanish",
         "where no braille display is used: `sudo apt remove brltty`; or mask the rules: `sudo "
         "ln -s /dev/null /etc/udev/rules.d/" +
             rules.filename().string() + "`"});
  }
}

}  // namespace doctor
