/*
 * Runs the benchmark's measurements: each stands up a LoggerBank of pseudo-terminals and loggers,
 * reads the kernel's counters for the bank's worker folders before and after a load, and checks
 * the log files against the bytes sent. Counters are read only once a bank is constructed, because
 * its constructor waits until every worker sleeps and only then adds the shared threads. Loads go
 * into each pseudo-terminal's master side through WriteAll or WritePaced, and results wait on file
 * sizes. Loggers are cleared before DamagedBytes reads a file, and the bank's destructor stops
 * loggers before their pseudo-terminals go, then removes the files.
 */
#include "bench/measurements.h"

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <thread>

#include "bench/proc_stats.h"

namespace bench {

namespace fs = std::filesystem;
using std::chrono::seconds;

namespace {

// `count` ports of one kind of logger, each on a pseudo-terminal of its own: a logger for each,
// or one for all where the kind logs many at once.
struct LoggerBank {
  // Files are named from the tag, the run and the port index, so port 2 of a "paced" run is
  // "<fileTag>-paced-2.log". With startAll set, start is never called and one logger is given
  // every pseudo-terminal and file in port order after the loop. Each pseudo-terminal sits behind
  // a unique_ptr, so the pointers handed to loggers stay valid as the vector grows.
  LoggerBank(const LoggerKind& kind, size_t count, const fs::path& folder, const std::string& run) {
    for (size_t i = 0; i < count; ++i) {
      ptys.push_back(std::make_unique<BenchPty>());
      files.push_back(folder / (kind.fileTag + "-" + run + "-" + std::to_string(i) + ".log"));
      if (!kind.startAll) Add(kind.start(*ptys.back(), files.back()));
    }
    if (kind.startAll) {
      std::vector<const BenchPty*> all;
      for (const auto& pty : ptys) all.push_back(pty.get());
      Add(kind.startAll(all, files));
    }
    // Throws with the kind's label if any worker is not sleeping within 10 s. A shared thread is
    // skipped when no thread has that name, and is added only once even when several loggers of
    // the bank name it.
    if (!WaitUntilAsleep(workers, Clock::now() + seconds(10)))
      throw std::runtime_error(kind.label + " did not settle into waiting");
    // Only now: the loggers' shared threads start as their first port settles.
    for (const auto& logger : loggers)
      for (const std::string& name : logger->SharedThreads())
        if (const std::string thread = ThreadFolderNamed(name);
            !thread.empty() && std::find(workers.begin(), workers.end(), thread) == workers.end())
          workers.push_back(thread);
  }
  ~LoggerBank() {
    // Clearing the loggers first also covers a bank whose loggers a measurement has not already
    // cleared.
    loggers.clear();  // stop every logger before its pseudo-terminal goes
    for (const auto& file : files) fs::remove(file);
  }

  // Reads the logger's worker folders before the move gives it away; the bank's workers list is
  // what every CPU and context-switch sum is taken over.
  void Add(std::unique_ptr<Logger> logger) {
    const auto& own = logger->Workers();
    workers.insert(workers.end(), own.begin(), own.end());
    loggers.push_back(std::move(logger));
  }

  // Index i of ptys matches index i of files across all ports, including when one logger logs them
  // all.
  std::vector<std::unique_ptr<BenchPty>> ptys;
  std::vector<fs::path> files;
  std::vector<std::unique_ptr<Logger>> loggers;
  std::vector<std::string> workers;
};

}  // namespace

// The writer runs on its own thread so that this thread can time the file's growth; CPU is read
// the moment the file reaches the stream's size. For example, 10,000,000 bytes logged in 2 s give
// 5,000,000 bytes per second. Setting stop lets the writer leave its wait for room if the stream
// is not all written by then.
FullSpeed MeasureFullSpeed(const LoggerKind& kind, const Bytes& stream, const fs::path& folder) {
  LoggerBank bank(kind, 1, folder, "full-speed");
  std::atomic<bool> stop{false};
  const uint64_t cpuBefore = SumCpuNanoseconds(bank.workers);
  const auto start = Clock::now();
  std::thread writer([&] { WriteAll(bank.ptys[0]->masterFd(), stream, stop); });
  WaitForFileSize(bank.files[0], stream.size(), start + seconds(60));
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  const uint64_t cpu = SumCpuNanoseconds(bank.workers) - cpuBefore;
  stop = true;
  writer.join();
  // Stops the logger so that the file no longer changes while DamagedBytes reads it.
  bank.loggers.clear();
  return {static_cast<double>(stream.size()) / elapsed, cpu, DamagedBytes(bank.files[0], stream)};
}

// Every kind's ports go into one list of masters, with the streams repeated for each kind: 2 kinds
// and 3 streams make 6 masters, the streams sent as s0 s1 s2 s0 s1 s2. One WritePaced call drives
// them all, so all kinds see the same timing.
std::vector<PacedLoad> MeasurePacedLoad(const std::vector<const LoggerKind*>& kinds,
                                        const std::vector<Bytes>& streams, double bytesPerSecond,
                                        Clock::duration step, const fs::path& folder) {
  std::vector<std::unique_ptr<LoggerBank>> banks;
  std::vector<int> masters;
  std::vector<Bytes> sent;  // every kind gets the same streams
  for (const LoggerKind* kind : kinds) {
    banks.push_back(std::make_unique<LoggerBank>(*kind, streams.size(), folder, "paced"));
    for (const auto& pty : banks.back()->ptys) masters.push_back(pty->masterFd());
    sent.insert(sent.end(), streams.begin(), streams.end());
  }
  std::vector<uint64_t> cpuBefore;
  std::vector<uint64_t> wakeupsBefore;
  for (const auto& bank : banks) {
    cpuBefore.push_back(SumCpuNanoseconds(bank->workers));
    wakeupsBefore.push_back(SumContextSwitches(bank->workers));
  }
  // Counts steps that wrote to any port; arrivals below multiply it by the ports per kind, so 100
  // steps over 3 streams give 300.
  const uint64_t steps = WritePaced(masters, sent, bytesPerSecond, step);
  // A block that is not full reaches the file only when its read times out.
  const auto deadline = Clock::now() + seconds(5);
  for (const auto& bank : banks)
    for (size_t i = 0; i < streams.size(); ++i)
      WaitForFileSize(bank->files[i], streams[i].size(), deadline);
  std::vector<PacedLoad> loads(banks.size());
  for (size_t k = 0; k < banks.size(); ++k) {
    loads[k].cpuNanoseconds = SumCpuNanoseconds(banks[k]->workers) - cpuBefore[k];
    loads[k].wakeups = SumContextSwitches(banks[k]->workers) - wakeupsBefore[k];
    loads[k].arrivals = steps * streams.size();
  }
  // Loggers are stopped only after every counter has been read, so shutdown work is not counted.
  for (size_t k = 0; k < banks.size(); ++k) {
    banks[k]->loggers.clear();
    for (size_t i = 0; i < streams.size(); ++i) {
      loads[k].bytes += streams[i].size();
      loads[k].damagedBytes += DamagedBytes(banks[k]->files[i], streams[i]);
    }
  }
  return loads;
}

// All banks are built before the first count, so every kind is watched over the same sleep.
std::vector<uint64_t> MeasureIdleWakeups(const std::vector<const LoggerKind*>& kinds, size_t ports,
                                         Clock::duration duration, const fs::path& folder) {
  std::vector<std::unique_ptr<LoggerBank>> banks;
  for (const LoggerKind* kind : kinds)
    banks.push_back(std::make_unique<LoggerBank>(*kind, ports, folder, "idle"));
  std::vector<uint64_t> before;
  for (const auto& bank : banks) before.push_back(SumContextSwitches(bank->workers));
  std::this_thread::sleep_for(duration);
  std::vector<uint64_t> wakeups;
  for (size_t i = 0; i < banks.size(); ++i)
    wakeups.push_back(SumContextSwitches(banks[i]->workers) - before[i]);
  return wakeups;
}

// The message is the same 64 bytes each time and the file keeps growing, so sample i waits for 64
// × i bytes: the third waits for 192. Throws if a message is not logged within 5 s. Latencies are
// in milliseconds and sorted ascending.
std::vector<double> MeasureLatency(const LoggerKind& kind, int samples, const fs::path& folder) {
  LoggerBank bank(kind, 1, folder, "latency");
  const Bytes message = RandomStream(64, 7);
  const std::atomic<bool> never{false};
  std::vector<double> latencies;
  for (int i = 1; i <= samples; ++i) {
    // Longer than any wait for more bytes: each message finds the logger asleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const auto start = Clock::now();
    WriteAll(bank.ptys[0]->masterFd(), message, never);
    if (!WaitForFileSize(bank.files[0], message.size() * static_cast<size_t>(i),
                         start + seconds(5)))
      throw std::runtime_error(kind.label + " did not log a message within 5 s");
    latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(latencies.begin(), latencies.end());
  return latencies;
}

// The count is this process's threads while the bank is alive minus those before it; loggers
// running as separate processes add none here.
size_t ThreadsForPorts(const LoggerKind& kind, size_t ports, const fs::path& folder) {
  const size_t before = ThreadIds().size();
  LoggerBank bank(kind, ports, folder, "threads");
  return ThreadIds().size() - before;
}

}  // namespace bench
