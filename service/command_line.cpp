/*
 * Turns the logger's arguments into a Command or an error message. Parser walks the arguments once
 * from the front: help and version must stand alone, any argument starting with "--" is an option,
 * the first other word is the action, and later words are ports or log files as that action takes
 * them. Port settings become TaskChange closures kept in command-line order. Once every argument
 * is taken, Parse checks that each option suits the action.
 */
#include "service/command_line.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "logging/logfile/log_options.h"
#include "logging/logfile/time_index.h"
#include "logging/task/redirect_port.h"
#include "serial/line_settings.h"
#include "serial/port_device.h"

namespace service {

const std::string_view kUsage =
    "Usage:\n"
    "  corvessa-logger [--config FILE] [run] [--metrics-file PATH]\n"
    "  corvessa-logger [--config FILE] list\n"
    "  corvessa-logger [--config FILE] enable PORT [--baud N] [--data-bits 5|6|7|8]\n"
    "          [--parity none|odd|even|mark|space] [--stop-bits 1|1.5|2]\n"
    "          [--flow none|xonxoff|hardware] [--file PATH] [--append | --no-append]\n"
    "          [--timestamps on|off] [--rotate-size BYTES] [--rotate-daily on|off]\n"
    "          [--rotate-keep N] [--silence 90s|10m|2h|off] [--reopen-on-silence on|off]\n"
    "  corvessa-logger [--config FILE] disable PORT\n"
    "  corvessa-logger [--config FILE] doctor [PORT...]\n"
    "  corvessa-logger [--config FILE] status\n"
    "  corvessa-logger show FILE... [--hex] [--from TIME] [--to TIME]\n"
    "  corvessa-logger --help | --version\n"
    "\n"
    "run logs every port marked logging in the settings file until SIGTERM or SIGINT;\n"
    "SIGHUP or a change of the file starts and stops ports to match it; SIGUSR1 reopens\n"
    "the log files; --metrics-file keeps the ports' state there for Prometheus (every 10 s\n"
    "and at each change). list shows the ports found; enable and disable mark a port.\n"
    "doctor looks for what may take the ports (every port found when none is named) from\n"
    "the logger or spoil their data, and says what to do about it; it exits 1 when it finds\n"
    "something.\n"
    "status shows what the logger running for the settings file does now, one line per\n"
    "port (state, bytes received and in the file, time since the last byte, line errors,\n"
    "reconnects), as that logger publishes it; it exits 3 when none runs.\n"
    "show prints logs (their rotated files first) with the times of their bytes; TIME is\n"
    "2026-12-10T10:13:19Z (UTC) or \"2026-12-10 10:13:19\" (local). BYTES may end in K, M or G.\n";

namespace {

using std::string_view;

// The log file as enable takes it. A relative path is taken from where the command runs, not
// from where the logger will.
constexpr string_view kFileOption = "--file";
// Resolves the path against the current working directory and normalizes it lexically, so
// "logs/../x.log" given in /home/a becomes "/home/a/x.log". An empty value or a failed resolution
// gives no change.
std::optional<TaskChange> LogFile(string_view value) {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::absolute(value, error);
  if (value.empty() || error) return std::nullopt;
  return [path = path.lexically_normal().string()](CRedirectPort& task) {
    task.m_strFile = path;
  };
}

struct Flag {
  string_view name;
  bool append;
};
constexpr Flag kAppendFlags[] = {{"--append", true}, {"--no-append", false}};

constexpr std::pair<string_view, Action> kActions[] = {
    {"run", Action::kRun},         {"list", Action::kList}, {"enable", Action::kEnable},
    {"disable", Action::kDisable}, {"show", Action::kShow},  {"doctor", Action::kDoctor},
    {"status", Action::kStatus}};

// Names the kind of value a log option wants, for its error message. kCount, and any kind not
// listed in the switch, get the number text.
string_view WantedFor(const LogOption& option) {
  switch (option.kind) {
    case LogOption::Kind::kOnOff:
      return "on or off";
    case LogOption::Kind::kDuration:
      return "a time such as 90s, 10m or 2h, or off";
    case LogOption::Kind::kCount:
      break;
  }
  return "a whole number (K, M or G may follow)";
}

// A time as the index writes it, or a local "2026-12-10 10:13:19".
std::optional<std::chrono::system_clock::time_point> ParseTime(string_view text) {
  if (const auto utc = ParseIndexTime(text)) return utc;
  std::tm local{};
  char end = 0;
  const std::string copy(text);
  // The trailing %c catches anything after the seconds: "2026-12-10 10:13:19" fills 6 fields and
  // passes, while "2026-12-10 10:13:19x" fills 7 and is refused.
  if (std::sscanf(copy.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &local.tm_year, &local.tm_mon,
                  &local.tm_mday, &local.tm_hour, &local.tm_min, &local.tm_sec, &end) != 6)
    return std::nullopt;
  // struct tm counts years from 1900 and months from 0, so 2026 and 12 become 126 and 11. A
  // tm_isdst of -1 lets mktime work out whether summer time applies.
  local.tm_year -= 1900;
  local.tm_mon -= 1;
  local.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&local);
  if (seconds == -1) return std::nullopt;
  return std::chrono::system_clock::from_time_t(seconds);
}

std::string Quoted(string_view text) {
  std::string quoted(1, '"');
  quoted.append(text).push_back('"');
  return quoted;
}

// Holds the state of the walk. m_next is shared by the loop in Parse and by TakeValue, which moves
// it past the value it consumes.
class Parser {
 public:
  explicit Parser(std::span<const string_view> arguments) : m_arguments(arguments) {}

  ParsedCommandLine Parse() {
    while (m_next < m_arguments.size()) {
      // m_next moves past the argument before it is taken, so TakeValue reads the one after the
      // option. The first refused argument ends the parse with its message.
      if (!TakeArgument(m_arguments[m_next++])) return {std::nullopt, m_error};
    }
    // With no action word the command is run, so "--config f.ini" alone starts the logger.
    if (!m_action) m_command.action = Action::kRun;
    const bool needsPort =
        m_command.action == Action::kEnable || m_command.action == Action::kDisable;
    if (needsPort && m_command.port.empty()) return Fail("which port? (for example ttyUSB0)");
    const bool showing = m_command.action == Action::kShow;
    if (showing && m_command.files.empty()) return Fail("show which log file?");
    // Options are checked against the action only after the walk, because they may come before or
    // after the action word.
    if (!showing && (m_command.hex || m_command.from || m_command.to))
      return Fail("--hex, --from and --to are given to show only");
    if (!m_command.metricsFile.empty() && m_command.action != Action::kRun)
      return Fail("--metrics-file is given to run only");
    if (!m_command.changes.empty() && m_command.action != Action::kEnable)
      return Fail("port settings are given to enable only");
    return {std::move(m_command), {}};
  }

 private:
  // Help and version are tested before the "--" check, which would otherwise take them as options.
  // Words after the action depend on it: enable and disable take one port and refuse a second,
  // doctor takes any number of ports, show takes any number of files, and the others take none.
  bool TakeArgument(string_view argument) {
    if (argument == "--help" || argument == "-h") return Only(Action::kHelp);
    if (argument == "--version") return Only(Action::kVersion);
    if (argument.starts_with("--")) return TakeOption(argument);
    if (!m_action) return TakeAction(argument);
    if ((m_command.action == Action::kEnable || m_command.action == Action::kDisable) &&
        m_command.port.empty())
      return TakePort(argument, m_command.port);
    if (m_command.action == Action::kDoctor)
      return TakePort(argument, m_command.ports.emplace_back());
    if (m_command.action == Action::kShow) {
      m_command.files.emplace_back(argument);
      return true;
    }
    return Error("unexpected argument " + Quoted(argument));
  }

  // Counts every argument, taken or not, so "--help" alone passes while "list --help" and "--help
  // --help" fail.
  bool Only(Action action) {
    m_command.action = action;
    m_action = true;
    // Help and version stand alone; anything else on the line is not for them.
    if (m_arguments.size() != 1) return Error("--help and --version take nothing else");
    return true;
  }

  // Matches the word exactly against kActions and case counts, so "List" is an unknown command.
  bool TakeAction(string_view argument) {
    for (const auto& [name, action] : kActions) {
      if (argument != name) continue;
      m_command.action = action;
      m_action = true;
      return true;
    }
    return Error("unknown command " + Quoted(argument));
  }

  // Strips a leading "/dev/" before the name check, so "/dev/ttyUSB0" is kept as "ttyUSB0", while
  // "/dev/../etc" becomes "../etc" and is refused. The message quotes the word as it was given.
  bool TakePort(string_view argument, std::string& port) {
    port = argument;
    // People name ports by their node as often as by their name.
    if (port.starts_with("/dev/")) port.erase(0, 5);
    if (!serial::IsSafePortName(port)) return Error(Quoted(argument) + " is no port name");
    return true;
  }

  // Splits at the first '=', so "--file=a=b.log" gives the name "--file" and the value "a=b.log".
  // "--config=" gives an empty value, which each option refuses or checks. Names are tried in a
  // fixed order and the first match wins.
  bool TakeOption(string_view argument) {
    const size_t equals = argument.find('=');
    const string_view name = argument.substr(0, equals);
    std::optional<string_view> value;
    if (equals != string_view::npos) value = argument.substr(equals + 1);
    for (const Flag& flag : kAppendFlags) {
      if (name != flag.name) continue;
      if (value) return Error(std::string(name) + " takes no value");
      m_command.changes.push_back([append = flag.append](CRedirectPort& task) {
        task.m_bAppend = append;
      });
      return true;
    }
    if (name == "--config") {
      if (!TakeValue(name, value)) return false;
      if (value->empty()) return Error("--config takes a file");
      // Absolute, so that the run can watch the folder the file is in.
      m_command.config = std::filesystem::absolute(*value).lexically_normal();
      return true;
    }
    if (name == "--metrics-file") {
      if (!TakeValue(name, value)) return false;
      if (value->empty()) return Error("--metrics-file takes a path");
      m_command.metricsFile = std::filesystem::absolute(*value).lexically_normal();
      return true;
    }
    if (name == "--hex") {
      if (value) return Error("--hex takes no value");
      m_command.hex = true;
      return true;
    }
    // One body serves both limits through a pointer to the field of Command. Text that ParseTime
    // refuses leaves the field empty and fails the option.
    for (auto [limit, field] :
         {std::pair{"--from", &Command::from}, std::pair{"--to", &Command::to}}) {
      if (name != limit) continue;
      if (!TakeValue(name, value)) return false;
      m_command.*field = ParseTime(*value);
      if (!(m_command.*field))
        return Error(std::string(name) + " takes a time such as 2026-12-10T10:13:19Z or "
                     "\"2026-12-10 10:13:19\", not " + Quoted(*value));
      return true;
    }
    // Looks the name up in kLogOptions. ParseLogOption turns the text into a number, which the
    // closure stores into the task's m_options field.
    for (const LogOption& option : kLogOptions) {
      if (name != option.commandLine) continue;
      if (!TakeValue(name, value)) return false;
      const std::optional<uint32_t> number = ParseLogOption(option, *value);
      if (!number)
        return Error(std::string(name) + " takes " + std::string(WantedFor(option)) + ", not " +
                     Quoted(*value));
      m_command.changes.push_back([field = option.field, number = *number](CRedirectPort& task) {
        task.m_options.*field = number;
      });
      return true;
    }
    for (const serial::LineChoice& option : serial::kLineChoices) {
      if (name != option.commandLine) continue;
      if (!TakeValue(name, value)) return false;
      const std::optional<int32_t> choice = serial::ParseLineChoice(option, *value);
      if (!choice)
        return Error(std::string(name) + " takes " + std::string(option.wanted) + ", not " +
                     Quoted(*value));
      m_command.changes.push_back([field = option.field, choice = *choice](CRedirectPort& task) {
        task.*field = choice;
      });
      return true;
    }
    if (name == kFileOption) {
      if (!TakeValue(name, value)) return false;
      std::optional<TaskChange> change = LogFile(*value);
      if (!change) return Error(std::string(name) + " takes a path, not " + Quoted(*value));
      m_command.changes.push_back(std::move(*change));
      return true;
    }
    return Error("unknown option " + Quoted(name));
  }

  // "--name value" or "--name=value".
  bool TakeValue(string_view name, std::optional<string_view>& value) {
    if (value) return true;
    if (m_next >= m_arguments.size()) return Error(std::string(name) + " needs a value");
    value = m_arguments[m_next++];
    return true;
  }

  // Keeps the message and returns false, so a caller can end with return Error(...). Parse stops
  // at the first false, so only that message is reported.
  bool Error(std::string message) {
    m_error = std::move(message);
    return false;
  }

  ParsedCommandLine Fail(std::string message) { return {std::nullopt, std::move(message)}; }

  std::span<const string_view> m_arguments;
  size_t m_next = 0;
  // Records whether an action word, help or version has been taken, because Parse defaults to run
  // only when none was.
  bool m_action = false;
  Command m_command;
  std::string m_error;
};

}  // namespace

// The span holds the arguments after the program name, since "--help" alone must make a span of
// one.
ParsedCommandLine ParseCommandLine(std::span<const std::string_view> arguments) {
  return Parser(arguments).Parse();
}

}  // namespace service
