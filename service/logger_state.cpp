/*
 * Writes and reads the state file a running logger publishes, and answers the status command from
 * it. StateText writes a header, the settings, pid and time lines, then one tab-separated line per
 * port; ParseState takes back exactly that shape and rejects any other. The file's name hashes the
 * settings file's resolved path, so ShowStatus looks in each folder in turn for that name and
 * prints the first state that names the same settings file and whose process still lives.
 */
#include "service/logger_state.h"

#include <signal.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace service {

namespace fs = std::filesystem;

namespace {

// ParseState rejects any text whose first line is not exactly this.
constexpr std::string_view kHeader = "# corvessa-logger state 1";

// The counters of a port line, in the order written.
using Field = uint64_t PortSample::*;
// StateText and ParsePort both walk these arrays, so reordering one changes the file format on
// both sides at once.
constexpr Field kCounters[] = {&PortSample::receivedBytes, &PortSample::writtenBytes,
                               &PortSample::reconnects,    &PortSample::fileErrors,
                               &PortSample::silenceAlarms};
using LineCount = uint32_t serial::LineErrorCounts::*;
constexpr LineCount kLineCounts[] = {
    &serial::LineErrorCounts::overrun, &serial::LineErrorCounts::bufferOverrun,
    &serial::LineErrorCounts::frame, &serial::LineErrorCounts::parity,
    &serial::LineErrorCounts::breaks};
// Every state StateNamed can read back; a name outside this list makes its port line fail to
// parse.
constexpr PortState kStates[] = {PortState::kLogging, PortState::kWaiting, PortState::kSilent,
                                 PortState::kError, PortState::kStopped};

// A stable name for the settings file, so that loggers of different settings files share a
// runtime folder without meeting: FNV-1a of its path.
std::string PathKey(const fs::path& file) {
  uint64_t hash = 14695981039346656037ull;
  for (const unsigned char c : file.string()) hash = (hash ^ c) * 1099511628211ull;
  char text[17];
  // Always 16 lowercase hex digits, zero-padded, so each key has the same length.
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// The settings file as both sides name it, whatever link or relative path led to it.
fs::path SameFile(const fs::path& file) {
  std::error_code unknown;
  const fs::path real = fs::weakly_canonical(file, unknown);
  // A path that cannot be resolved is still compared in a normal form, so "a/./b" and "a/b" match.
  return unknown ? file.lexically_normal() : real;
}

// Always at least one field: "" gives [""], "a\tb" gives ["a","b"] and "a\t" gives ["a",""].
std::vector<std::string_view> Split(std::string_view line) {
  std::vector<std::string_view> fields;
  for (size_t start = 0;;) {
    const size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

template <typename Number>
bool ParseNumber(std::string_view text, Number& number) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The whole text must be the number: "12x", "" and a value out of the type's range fail.
  return error == std::errc() && end == text.data() + text.size();
}

std::optional<PortState> StateNamed(std::string_view name) {
  for (const PortState state : kStates)
    if (StateName(state) == name) return state;
  return std::nullopt;
}

std::optional<PortSample> ParsePort(const std::vector<std::string_view>& fields) {
  // 4 leading fields ("port", name, state, last byte time), then 5 counters and 5 line error
  // counts: 14 in all.
  constexpr size_t kCount = 4 + std::size(kCounters) + std::size(kLineCounts);
  if (fields.size() != kCount) return std::nullopt;
  PortSample port;
  port.port = fields[1];
  const auto state = StateNamed(fields[2]);
  if (!state || !ParseNumber(fields[3], port.lastByteTime)) return std::nullopt;
  port.state = *state;
  size_t next = 4;
  for (const Field field : kCounters)
    if (!ParseNumber(fields[next++], port.*field)) return std::nullopt;
  for (const LineCount count : kLineCounts)
    if (!ParseNumber(fields[next++], port.lineErrors.*count)) return std::nullopt;
  return port;
}

// "12 s", "5 min", "3 h", "2 days": the largest unit that keeps it short.
std::string Ago(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  if (seconds < 120) return std::to_string(seconds) + " s";
  if (seconds < 120 * 60) return std::to_string(seconds / 60) + " min";
  if (seconds < 48 * 3600) return std::to_string(seconds / 3600) + " h";
  return std::to_string(seconds / 86400) + " days";
}

std::string LineErrorsOrNone(const serial::LineErrorCounts& errors) {
  const std::string text = serial::LineErrorsText(errors);
  return text.empty() ? "none" : text;
}

// Signal 0 only probes: EPERM means the process exists but belongs to another user.
bool Alive(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

}  // namespace

fs::path RuntimeFolder() {
  // The service's own runtime folder (first entry), else a session's absolute XDG_RUNTIME_DIR;
  // empty when neither is set.
  if (const char* unit = std::getenv("RUNTIME_DIRECTORY"); unit != nullptr && *unit != '\0') {
    const std::string_view folders(unit);
    return fs::path(folders.substr(0, folders.find(':')));
  }
  if (const char* session = std::getenv("XDG_RUNTIME_DIR");
      session != nullptr && fs::path(session).is_absolute())
    return session;
  return {};
}

std::vector<fs::path> StateFolders() {
  std::vector<fs::path> folders;
  if (fs::path own = RuntimeFolder(); !own.empty()) folders.push_back(std::move(own));
  // The fixed system folder comes last, so a folder of the caller's own is searched first.
  folders.emplace_back("/run/corvessa");
  return folders;
}

fs::path StateFileIn(const fs::path& folder, const fs::path& settingsFile) {
  return folder / ("corvessa-logger-" + PathKey(SameFile(settingsFile)) + ".state");
}

std::string StateText(const PublishedState& state) {
  std::ostringstream out;
  out << kHeader << "\n"
      << "settings\t" << SameFile(state.settingsFile).string() << "\n"
      << "pid\t" << state.pid << "\n"
      << "time\t" << state.time << "\n";
  for (const PortSample& port : state.ports) {
    out << "port\t" << port.port << "\t" << StateName(port.state) << "\t" << port.lastByteTime;
    for (const Field field : kCounters) out << "\t" << port.*field;
    for (const LineCount count : kLineCounts) out << "\t" << port.lineErrors.*count;
    out << "\n";
  }
  return out.str();
}

std::optional<PublishedState> ParseState(std::string_view text) {
  PublishedState state;
  bool header = false, settings = false, pid = false, time = false;
  for (size_t start = 0; start < text.size();) {
    // A last line without '\n' still counts; a trailing '\n' ends the loop without an empty line.
    const size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!header) {
      if (line != kHeader) return std::nullopt;
      header = true;
      continue;
    }
    const std::vector<std::string_view> fields = Split(line);
    // Everything after "settings\t" is the path, so tabs in it survive.
    if (fields[0] == "settings" && fields.size() >= 2) {
      state.settingsFile = line.substr(fields[0].size() + 1);
      settings = true;
    } else if (fields[0] == "pid" && fields.size() == 2) {
      // A later pid or time line overrides an earlier one, and a bad one marks the field missing.
      pid = ParseNumber(fields[1], state.pid);
    } else if (fields[0] == "time" && fields.size() == 2) {
      time = ParseNumber(fields[1], state.time);
    } else if (fields[0] == "port") {
      auto port = ParsePort(fields);
      if (!port) return std::nullopt;
      state.ports.push_back(std::move(*port));
    } else {
      return std::nullopt;
    }
  }
  if (!(header && settings && pid && time)) return std::nullopt;
  return state;
}

std::string StatusText(const PublishedState& state, int64_t now) {
  std::string text = "corvessa-logger (pid " + std::to_string(state.pid) + ") logs for " +
                     state.settingsFile.string();
  // The state is replaced at least every 10 s by a loop that turns.
  if (now - state.time > 30) text += "; its state is " + Ago(now - state.time) + " old: is it hung?";
  text += "\n";
  if (state.ports.empty()) text += "no ports\n";
  for (const PortSample& port : state.ports) {
    text += port.port + "\t" + std::string(StateName(port.state)) + "\treceived " +
            std::to_string(port.receivedBytes) + " bytes, " + std::to_string(port.writtenBytes) +
            " in the file\t" +
            (port.lastByteTime == 0 ? std::string("no byte yet")
                                    : "last byte " + Ago(now - port.lastByteTime) + " ago") +
            "\tline errors: " + LineErrorsOrNone(port.lineErrors) + "\treconnects " +
            std::to_string(port.reconnects) + "\n";
  }
  return text;
}

int ShowStatus(const fs::path& settingsFile, const std::vector<fs::path>& folders,
               std::ostream& out) {
  // StateText wrote the resolved path too, so a link or relative path still finds its logger.
  const fs::path wanted = SameFile(settingsFile);
  for (const fs::path& folder : folders) {
    std::ifstream in(StateFileIn(folder, settingsFile));
    if (!in) continue;
    std::ostringstream text;
    text << in.rdbuf();
    const auto state = ParseState(text.str());
    // A file left by a logger that died is passed over, and the next folder is tried.
    if (!state || state->settingsFile != wanted || !Alive(state->pid)) continue;
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    out << StatusText(*state, now);
    return 0;
  }
  out << "corvessa-logger is not running for " << wanted.string() << "\n";
  return kExitNotRunning;
}

}  // namespace service
