/*
 * Builds the loggers the benchmark compares, each behind the Logger interface: Corvessa's logging
 * task run in this process, the same task made to lose its device, corvessa-logger as a child
 * process in a mount namespace of its own, and cat, dd and socat reading a pseudo-terminal. Each
 * LoggerKind pairs a label and a short name with a factory. Most kinds take one pseudo-terminal;
 * the two corvessa-logger kinds leave that factory null and take every port at once. Constructing
 * a logger returns only once it logs, and destroying it stops it. Workers lists the folders of the
 * threads or process that do the logging.
 */
#include "bench/loggers.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "bench/proc_stats.h"
#include "logging/logfile/disk_flusher.h"
#include "logging/store/settings_store.h"
#include "logging/task/redirect_port.h"
#include "logging/view/byte_text.h"
#include "serial/port_device.h"

// Passed to posix_spawnp, so each spawned tool inherits this process's environment.
extern char** environ;

namespace bench {

namespace fs = std::filesystem;

namespace {

// Runs a CRedirectPort in this process; the constructor throws when StartLogging fails, so a
// constructed object is logging.
class CorvessaLogger : public Logger {
 public:
  // The view starts only after the delegated constructor has started logging.
  CorvessaLogger(const BenchPty& pty, const fs::path& file, bool diskFlushes = true,
                 LogOptions options = {}, bool viewed = false, uint32_t baudRate = 115200)
      : CorvessaLogger(pty.portName(), file, serial::SystemPortOpener(), diskFlushes, options,
                       baudRate) {
    if (viewed) StartViewer();
  }
  // Takes any opener, so that WaitingCorvessaLogger can pass one bound to its own device folder.
  CorvessaLogger(const std::string& port, const fs::path& file, serial::PortOpener& opener,
                 bool diskFlushes = true, LogOptions options = {}, uint32_t baudRate = 115200)
      : m_task(port, false, nullptr, 0, opener, SettingsStore::UserStore()) {
    // The setting belongs to LogFile, not to this object; the destructor sets it back to true for
    // the next logger.
    LogFile::SetDiskFlushes(diskFlushes);
    if (diskFlushes) {
      DiskFlusher::Shared();  // its thread starts with the first write otherwise
      // Named apart from the workers, because the thread snapshot below is taken after this thread
      // already runs.
      m_shared.push_back("corvessa-flush");
    }
    // Only without the time index is the shared "corvessa-read" thread counted for this logger.
    if (options.timestamps == 0) m_shared.push_back("corvessa-read");
    // Threads present after StartLogging but not in this snapshot are taken as the task's own
    // workers.
    const std::vector<pid_t> before = ThreadIds();
    m_task.m_strFile = file.string();
    m_task.m_options = options;
    if (!m_task.StartLogging(baudRate, 8, 0, 0, 0))
      throw std::runtime_error("Corvessa cannot log " + port + ": " + m_task.Status());
    // The threads that starting created are the ones that do the logging.
    for (const pid_t tid : ThreadIds())
      if (std::find(before.begin(), before.end(), tid) == before.end())
        m_workers.push_back(ThreadFolder(tid));
  }
  // Stops in reverse order: first the viewer thread, which holds a reference to the task's tap,
  // then the view, then logging.
  ~CorvessaLogger() override {
    if (m_viewer.joinable()) {
      m_viewer.request_stop();
      m_viewer.join();
      m_task.StopView();
    }
    m_task.StopLogging();
    LogFile::SetDiskFlushes(true);
  }
  const std::vector<std::string>& Workers() const override { return m_workers; }
  std::vector<std::string> SharedThreads() const override { return m_shared; }
  std::string Status() const { return m_task.Status(); }

 private:
  // Does what the window's view does, on a thread of its own: ten times a second it takes
  // the new blocks, keeps the newest 64 KiB and makes their text.
  void StartViewer() {
    // The thread captures this tap by reference, which is why the destructor joins the thread
    // before calling StopView.
    DataTap& tap = m_task.StartView();
    m_viewer = std::jthread([&tap](const std::stop_token& stop) {
      std::deque<DataTap::Block> kept;
      size_t keptBytes = 0;
      while (!stop.stop_requested()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        uint64_t skipped = 0;
        // The count written to skipped is not used; only the blocks matter here.
        for (DataTap::Block& block : tap.Take(skipped)) {
          keptBytes += block.bytes.size();
          kept.push_back(std::move(block));
        }
        // Drops the oldest block only while the rest still hold 64 KiB. For example, blocks of 40,
        // 30, 20 and 50 KiB (140) lose 40 and then 30, and keep 20 + 50 = 70 KiB. The subtraction
        // cannot wrap, because keptBytes always includes the front block.
        while (!kept.empty() && keptBytes - kept.front().bytes.size() >= 64 * 1024) {
          keptBytes -= kept.front().bytes.size();
          kept.pop_front();
        }
        const std::vector<DataTap::Block> shown(kept.begin(), kept.end());
        // The text is built only to spend what the window's view would spend, then discarded.
        [[maybe_unused]] const std::string text = byte_text::TextOfBlocks(shown, false);
      }
    });
  }

  CRedirectPort m_task;
  // Folders of the threads that StartLogging created.
  std::vector<std::string> m_workers;
  // Names of shared threads that this logger's figures include.
  std::vector<std::string> m_shared;
  std::jthread m_viewer;
};

// A logging task whose device went away: its node, a link to a pseudo-terminal in a device
// folder of the benchmark's own, goes with the line once the task logs, and the task waits for
// the device to return. A link of its own, so that no later pseudo-terminal taking the freed
// number can look like its device coming back.
class WaitingCorvessaLogger : public Logger {
 public:
  // The member order matters: m_pty, the paths and the opener exist before m_logger, whose
  // construction calls Plug and starts logging on the link. The body then removes the link and
  // closes the pseudo-terminal.
  explicit WaitingCorvessaLogger(const fs::path& file)
      : m_pty(std::make_unique<BenchPty>()),
        m_devices(file.parent_path() / "devices"),
        m_node(m_devices / file.stem()),
        m_opener(serial::MakeTermiosOpener(m_devices.string(),
                                           {.lockFolders = {file.parent_path() / "lock"}})),
        m_logger(Plug(), file, *m_opener) {
    fs::remove(m_node);
    m_pty.reset();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits for this exact status text; if the wording differs, the loop runs to the 10 s deadline
    // and throws.
    while (m_logger.Status() != "Port lost, waiting for it to return") {
      if (std::chrono::steady_clock::now() > deadline)
        throw std::runtime_error("Corvessa did not notice its device go");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Forwards the inner task's workers; the shared thread names are not forwarded.
  const std::vector<std::string>& Workers() const override { return m_logger.Workers(); }

 private:
  // The port's name, its node made.
  std::string Plug() {
    fs::create_directories(m_devices);
    // The link points at the pseudo-terminal under /dev. Only the link's file name is returned,
    // since the opener was made with m_devices as its folder.
    fs::create_symlink("/dev/" + m_pty->portName(), m_node);
    return m_node.filename().string();
  }

  std::unique_ptr<BenchPty> m_pty;
  fs::path m_devices;
  fs::path m_node;
  std::unique_ptr<serial::PortOpener> m_opener;
  CorvessaLogger m_logger;
};

// A logger that is a process of its own: it counts as started once its log files exist, and
// SIGTERM ends it.
class ProcessLogger : public Logger {
 public:
  // If a derived constructor throws after Start spawned the child, this base destructor still runs
  // and ends the child.
  ~ProcessLogger() override { End(); }
  const std::vector<std::string>& Workers() const override { return m_workers; }

 protected:
  // `input` becomes its standard input, unless it is -1; `output`, unless empty, a new file
  // that becomes its standard output.
  void Start(const std::vector<std::string>& command, int input,
             const std::vector<fs::path>& files, std::chrono::seconds patience,
             const fs::path& output = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, the given descriptor becomes standard input; the parent's copy stays open
    // until the caller closes it.
    if (input >= 0) posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    if (!output.empty())
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    // posix_spawnp takes non-const pointers; the strings live in command until the call returns.
    for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    // Searches PATH for argv[0], and returns an error number rather than setting errno.
    const int error = posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::system_error(error, std::generic_category(), command[0]);
    m_workers.push_back(ProcessFolder(m_pid));
    const auto deadline = std::chrono::steady_clock::now() + patience;
    const auto exists = [](const fs::path& file) { return fs::exists(file); };
    // The process counts as started once every listed file exists. If the child exits first, which
    // waitpid with WNOHANG reports, or the patience runs out, Start throws. m_pid stays set, so
    // the destructor still ends the child.
    while (!std::all_of(files.begin(), files.end(), exists)) {
      if (std::chrono::steady_clock::now() > deadline || waitpid(m_pid, nullptr, WNOHANG) != 0)
        throw std::runtime_error(command[0] + " did not start");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Safe to call twice: it signals and reaps only while m_pid is positive, then clears it.
  void End() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    // Blocks until the child has exited, which also reaps it.
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }

 private:
  pid_t m_pid = -1;
  std::vector<std::string> m_workers;
};

class ToolLogger : public ProcessLogger {
 public:
  // With `toStandardOutput` the tool writes the file as its standard output.
  ToolLogger(const std::vector<std::string>& command, const BenchPty& pty, const fs::path& file,
             bool toStandardOutput = false) {
    // The raw subordinate end becomes the tool's standard input; the parent closes its own copy on
    // both paths once the child has its own.
    const int input = pty.OpenRawSubordinate();
    try {
      Start(command, input, {file}, std::chrono::seconds(10),
            toStandardOutput ? file : fs::path());
    } catch (...) {
      close(input);
      throw;
    }
    close(input);
  }
};

// corvessa-logger in a namespace of its own where the pseudo-terminals are its only ports,
// "ttyBENCH0" and on. unshare and the script exec the logger: the process is the logger's.
class CorvessaLoggerProcess : public ProcessLogger {
 public:
  // files needs at least one path, and at least one per pty. The work folder is the first file's
  // path plus ".logger"; for example, /tmp/b/a.log gives /tmp/b/a.log.logger.
  CorvessaLoggerProcess(const std::vector<const BenchPty*>& ptys,
                        const std::vector<fs::path>& files, bool timestamps)
      : m_work(files.front().string() + ".logger") {
    fs::create_directories(m_work);
    const fs::path config = m_work / "settings.toml";
    std::ofstream settings(config);
    // unshare runs the script in a mount namespace with private propagation, so mounts made there
    // do not reach the host. The script's arguments are the work folder, the logger's path, the
    // settings file and then each pseudo-terminal's /dev path.
    std::vector<std::string> command = {"unshare",        "--mount", "--propagation",
                                        "private",        CORVESSA_LOGGER_ALONE,
                                        m_work.string(),  CORVESSA_LOGGER_PATH,
                                        config.string()};
    for (size_t i = 0; i < ptys.size(); ++i) {
      // One section per pseudo-terminal, named ttyBENCH plus its index, each truncating its own
      // file. Between the two corvessa-logger kinds, only timestamps differs.
      settings << "[ttyBENCH" << i << "]\nlogging = 1\nfile = \"" << files[i].string()
               << "\"\nappend = 0\nbaudrate = 115200\ndatabits = 3\nparity = 0\n"
                  "stopbits = 0\nflowctrl = 0\ntimestamps = "
               << (timestamps ? 1 : 0) << "\n\n";
      command.push_back("/dev/" + ptys[i]->portName());
    }
    // Closed, and so flushed, before the logger starts and reads the settings.
    settings.close();
    // Allows 20 s, against 10 s for the tools, for every log file to appear.
    Start(command, -1, files, std::chrono::seconds(20));
  }
  ~CorvessaLoggerProcess() override {
    // The namespace, and every mount in it, ends with the logger: only then is its folder free.
    End();
    std::error_code ignored;
    // Errors are ignored, so a folder that cannot be removed is left behind rather than thrown
    // from a destructor.
    fs::remove_all(m_work, ignored);
  }

 private:
  fs::path m_work;
};

}  // namespace

// The only check is for root; any other reason corvessa-logger cannot run shows up when it fails
// to start.
std::optional<std::string> CorvessaLoggerUnavailable() {
  if (geteuid() != 0) return "needs root for a mount namespace of its own";
  return std::nullopt;
}

const LoggerKind kCorvessaLogger{
    "corvessa-logger", "corvessa-logger", nullptr,
    [](const std::vector<const BenchPty*>& ptys,
       const std::vector<fs::path>& files) -> std::unique_ptr<Logger> {
      return std::make_unique<CorvessaLoggerProcess>(ptys, files, false);
    }};

const LoggerKind kCorvessaLoggerWithTimestamps{
    "corvessa-logger with its time index", "corvessa-logger-timed", nullptr,
    [](const std::vector<const BenchPty*>& ptys,
       const std::vector<fs::path>& files) -> std::unique_ptr<Logger> {
      return std::make_unique<CorvessaLoggerProcess>(ptys, files, true);
    }};

const LoggerKind kCorvessa{
    "Corvessa", "corvessa",
    [](const BenchPty& pty, const fs::path& file) -> std::unique_ptr<Logger> {
      return std::make_unique<CorvessaLogger>(pty, file);
    }};

// The 3000000 baud rate is passed to StartLogging; the options and the view stay as for kCorvessa.
const LoggerKind kCorvessaAt3Mbaud{
    "Corvessa at 3 Mbaud", "corvessa-3m",
    [](const BenchPty& pty, const fs::path& file) -> std::unique_ptr<Logger> {
      return std::make_unique<CorvessaLogger>(pty, file, true, LogOptions{}, false, 3000000);
    }};

// With disk flushes off, the flusher thread is neither started here nor counted among the shared
// threads.
const LoggerKind kCorvessaWithoutDiskFlushes{
    "Corvessa without disk flushes", "corvessa-unflushed",
    [](const BenchPty& pty, const fs::path& file) -> std::unique_ptr<Logger> {
      return std::make_unique<CorvessaLogger>(pty, file, false);
    }};

const LoggerKind kCorvessaWithTimestamps{
    "Corvessa with its time index", "corvessa-timed",
    [](const BenchPty& pty, const fs::path& file) -> std::unique_ptr<Logger> {
      // timestamps = 1 also leaves "corvessa-read" out of the shared threads.
      return std::make_unique<CorvessaLogger>(pty, file, true, LogOptions{.timestamps = 1});
    }};

const LoggerKind kCorvessaViewed{
    "Corvessa with a view open", "corvessa-viewed",
    [](const BenchPty& pty, const fs::path& file) -> std::unique_ptr<Logger> {
      return std::make_unique<CorvessaLogger>(pty, file, true, LogOptions{}, true);
    }};

const LoggerKind kCorvessaWithSilence{
    "Corvessa with a silence alarm", "corvessa-silence",
    [](const BenchPty& pty, const fs::path& file) -> std::unique_ptr<Logger> {
      // The idle run allows this kind at most one wake-up per port and alarm period.
      return std::make_unique<CorvessaLogger>(pty, file, true,
                                              LogOptions{.silence = kSilenceSeconds});
    }};

const LoggerKind kCorvessaWaitingForDevice{
    "Corvessa waiting for its device", "corvessa-waiting",
    [](const BenchPty&, const fs::path& file) -> std::unique_ptr<Logger> {
      // Ignores the pseudo-terminal it is given; it makes one of its own and then closes it.
      return std::make_unique<WaitingCorvessaLogger>(file);
    }};

const LoggerKind kDd{
    "dd bs=4096", "dd", [](const BenchPty& pty, const fs::path& file) -> std::unique_ptr<Logger> {
      // dd writes the file itself through of=, each block being whatever one read returned, up to
      // 4096 bytes.
      return std::make_unique<ToolLogger>(
          std::vector<std::string>{"dd", "bs=4096", "status=none", "of=" + file.string()}, pty,
          file);
    }};

const LoggerKind kSocat{
    "socat -u", "socat", [](const BenchPty& pty, const fs::path& file) -> std::unique_ptr<Logger> {
      return std::make_unique<ToolLogger>(
          std::vector<std::string>{"socat", "-u", "STDIN", "CREATE:" + file.string()}, pty, file);
    }};

const LoggerKind kCat{
    "cat", "cat", [](const BenchPty& pty, const fs::path& file) -> std::unique_ptr<Logger> {
      // cat has no output file of its own, so the file becomes its standard output.
      return std::make_unique<ToolLogger>(std::vector<std::string>{"cat"}, pty, file, true);
    }};

const LoggerKind kDdFullBlocks{
    "dd bs=4096 iflag=fullblock", "dd-fullblock",
    [](const BenchPty& pty, const fs::path& file) -> std::unique_ptr<Logger> {
      // iflag=fullblock makes dd fill each 4096-byte block before writing it.
      return std::make_unique<ToolLogger>(
          std::vector<std::string>{"dd", "bs=4096", "iflag=fullblock", "status=none",
                                   "of=" + file.string()},
          pty, file);
    }};

}  // namespace bench
