// corvessa-logger: the ports' logging without a window, for machines with no desktop and for
// the system service.
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <iostream>
#include <string_view>
#include <vector>

#include "base/signal_pipe.h"
#include "service/command_line.h"
#include "service/doctor_command.h"
#include "service/logger_commands.h"
#include "service/logger_service.h"
#include "service/logger_state.h"
#include "service/service_manager.h"
#include "service/show_command.h"

namespace {

// Installs the signal pipe, then builds the status lines on standard error and the logger service,
// then hands control to Run. Run's result is the process's exit code.
int RunLogger(const service::LoggerPlaces& places, const std::filesystem::path& metricsFile) {
  // Installed before any port opens: from then on a signal ends the run cleanly.
  const int signals = signal_pipe::Install({SIGTERM, SIGINT, SIGHUP, SIGUSR1});
  service::StatusLines lines(STDERR_FILENO);
  service::LoggerService logger(places, lines, service::TellServiceManager);
  logger.KeepMetricsIn(metricsFile);
  // WatchdogInterval is zero outside systemd, and that zero is what the logger is given there.
  logger.KeepWatchdog(service::WatchdogInterval());
  // With no runtime folder the run still goes ahead: only status publishing is dropped, and one
  // information line says so.
  if (const std::filesystem::path folder = service::RuntimeFolder(); !folder.empty())
    logger.KeepStateIn(service::StateFileIn(folder, places.store.file()));
  else
    lines.Program(StatusSeverity::kInformation,
                  "status is not published: neither RUNTIME_DIRECTORY nor XDG_RUNTIME_DIR is set");
  return logger.Run(signals, signal_pipe::Take);
}

}  // namespace

int main(int argc, char** argv) {
  // Starts at argv + 1, so the parser never sees the program name.
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const service::ParsedCommandLine parsed = service::ParseCommandLine(arguments);
  // On a parse failure the error and the usage go to standard error, and the exit code is the
  // usage code.
  if (!parsed.command) {
    std::cerr << "corvessa-logger: " << parsed.error << "\n" << service::kUsage;
    return service::kExitUsage;
  }
  const service::Command& command = *parsed.command;
  // Help, version and show need no settings file, so they are answered before one is chosen.
  switch (command.action) {
    case service::Action::kHelp:
      std::cout << service::kUsage;
      return 0;
    case service::Action::kVersion:
      std::cout << "corvessa-logger " CORVESSA_VERSION "\n";
      return 0;
    case service::Action::kShow:
      return service::ShowLogs(command, std::cout, std::cerr);
    default:
      break;
  }
  // An empty config path means none was given, and the default settings file is used.
  const std::filesystem::path settings =
      command.config.empty() ? SettingsStore::DefaultFile() : command.config;
  // What the running logger published: the settings file itself is not read.
  if (command.action == service::Action::kStatus)
    return service::ShowStatus(settings, service::StateFolders(), std::cout);
  // Every action past this point needs readable settings; a read problem stops here with the
  // failure code.
  SettingsStore store(settings);
  if (const auto problem = store.ReadProblem()) {
    std::cerr << "corvessa-logger: settings file " << store.file().string()
              << " cannot be read: " << *problem << "\n";
    return service::kExitFailure;
  }
  const service::LoggerPlaces places{store};
  switch (command.action) {
    case service::Action::kList:
      return service::ListPorts(places, std::cout);
    case service::Action::kEnable:
      return service::EnablePort(command, places, std::cerr);
    case service::Action::kDisable:
      return service::DisablePort(command, places, std::cerr);
    case service::Action::kDoctor:
      return service::Doctor(command, places, doctor::CurrentUser(), {}, std::cout);
    default:
      // Any action not handled above runs the logger, with the metrics file the command line
      // named.
      return RunLogger(places, command.metricsFile);
  }
}
