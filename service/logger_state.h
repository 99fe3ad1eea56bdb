#pragma once
// What a running logger publishes of its ports for `corvessa-logger status`: a small text file
// in its runtime folder, one for each settings file a logger serves, replaced whole together
// with the metrics. The file names the settings file and the logger's pid, so that a status
// for another settings file, or a file a crashed logger left, reads as no logger running.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "service/metrics_file.h"

namespace service {

inline constexpr int kExitNotRunning = 3;  // as systemctl status says of a unit that is not

struct PublishedState {
  std::filesystem::path settingsFile;
  pid_t pid = 0;
  int64_t time = 0;  // Unix seconds it was written
  std::vector<PortSample> ports;
};

// Where this process publishes: the folder systemd made for the unit ($RUNTIME_DIRECTORY, the
// first where it names several), else the session's ($XDG_RUNTIME_DIR); empty with neither.
std::filesystem::path RuntimeFolder();
// Where status looks: this process's runtime folder, then the system unit's (/run/corvessa),
// so that an administrator's shell finds the service.
std::vector<std::filesystem::path> StateFolders();
// The state file in `folder` of the logger that serves `settingsFile`.
std::filesystem::path StateFileIn(const std::filesystem::path& folder,
                                  const std::filesystem::path& settingsFile);

std::string StateText(const PublishedState& state);
// Nothing when the text is no state file of this version.
std::optional<PublishedState> ParseState(std::string_view text);

// One line on the logger, then one per port: its state, bytes received and in the file, time
// since the last byte, line errors, reconnects.
std::string StatusText(const PublishedState& state, int64_t now);

// `corvessa-logger status`: what the logger serving `settingsFile` published in the first of
// `folders` that has it. Exits 0, or kExitNotRunning with a line that says so.
int ShowStatus(const std::filesystem::path& settingsFile,
               const std::vector<std::filesystem::path>& folders, std::ostream& out);

}  // namespace service
