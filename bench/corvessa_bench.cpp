// Measures Corvessa's logging task headless, and corvessa-logger, over pseudo-terminals,
// against cat, dd and socat on the same random streams: full-speed throughput and processor
// time of one port, processor time and wake-ups of 8, 32 and 64 ports at a line's pace with
// bytes arriving every 10 ms and every 100 ms, the threads 64 ports take, the latency from a
// byte's arrival to the file, and wake-ups of 32 idle ports. One line per figure; each figure
// is a ratio to the cheapest reference in the same run.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "bench/measurements.h"
#include "serial/port_device.h"

namespace {

namespace fs = std::filesystem;
using namespace bench;

constexpr size_t kFullSpeedBytes = size_t{32} << 20;
constexpr int kFullSpeedRounds = 5;
constexpr size_t kPorts = 32;
constexpr auto kPacedDuration = std::chrono::seconds(10);
constexpr int kPacedRounds = 3;
constexpr auto kIdleDuration = std::chrono::seconds(10);

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "corvessa-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
      throw std::system_error(errno, std::generic_category(), "mkdtemp");
    m_path = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
  }
  const fs::path& path() const { return m_path; }

 private:
  fs::path m_path;
};

const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

struct Totals {
  uint64_t bytes = 0;
  uint64_t damaged = 0;
};

struct Reference {
  const LoggerKind* kind;
  std::optional<double> minimumRatio;
};

// Corvessa's logging task and corvessa-logger where it can run here, each with and without
// the time index. The logger is a process of its own, so its figures count the threads it
// shares among its ports once; the task's share them with the other kinds of task.
std::vector<const LoggerKind*> TestedLoggers() {
  std::vector<const LoggerKind*> tested = {&kCorvessa, &kCorvessaWithTimestamps};
  if (const auto why = CorvessaLoggerUnavailable()) {
    std::printf("corvessa-logger is not measured: %s\n", why->c_str());
  } else {
    tested.push_back(&kCorvessaLogger);
    tested.push_back(&kCorvessaLoggerWithTimestamps);
  }
  return tested;
}

bool KeepsTimeIndex(const LoggerKind* kind) {
  return kind == &kCorvessaWithTimestamps || kind == &kCorvessaLoggerWithTimestamps;
}

// What a feature costs: the task with it against the same task without, same run.
void ReportCost(const char* feature, const LoggerKind& with,
                const std::vector<const LoggerKind*>& tested, const std::vector<double>& figures,
                const char* figure, bool higherIsBetter, double limit) {
  const auto at = [&](const LoggerKind* kind) {
    return static_cast<size_t>(std::find(tested.begin(), tested.end(), kind) - tested.begin());
  };
  const double ratio = figures[at(&with)] / figures[at(&kCorvessa)];
  const bool met = higherIsBetter ? ratio >= limit : ratio <= limit;
  std::printf("  the cost of %s, %s: with it against without, ratio %.2f (target %s %.2f: %s)\n",
              feature, figure, ratio, higherIsBetter ? ">=" : "<=", limit, Verdict(met));
}

double MsPerMegabyte(uint64_t cpuNanoseconds, uint64_t bytes) {
  return static_cast<double>(cpuNanoseconds) / 1e6 / (static_cast<double>(bytes) / 1e6);
}

// The middle round: on a virtual machine a thread is now and then charged for time in which
// the host ran something else, and one such round must not decide the figure.
double Median(std::vector<double> rounds) {
  std::nth_element(rounds.begin(), rounds.begin() + rounds.size() / 2, rounds.end());
  return rounds[rounds.size() / 2];
}

void RunFullSpeed(const fs::path& folder, Totals& totals,
                  const std::vector<const LoggerKind*>& tested) {
  const Reference references[] = {{&kCat, 1.0},
                                  {&kDd, 0.9},
                                  {&kSocat, 1.0},
                                  {&kDdFullBlocks, std::nullopt},
                                  {&kCorvessaWithoutDiskFlushes, 0.9}};
  const Bytes stream = RandomStream(kFullSpeedBytes, 1);
  std::vector<double> testedBest(tested.size(), 0);
  std::vector<double> best(std::size(references), 0);
  std::vector<std::vector<double>> testedCpu(tested.size());
  std::vector<double> catCpu;
  const auto measure = [&](const LoggerKind& kind, double& bestRate,
                           std::vector<double>& cpuPerMegabyte) {
    const FullSpeed result = MeasureFullSpeed(kind, stream, folder);
    bestRate = std::max(bestRate, result.bytesPerSecond);
    cpuPerMegabyte.push_back(MsPerMegabyte(result.cpuNanoseconds, stream.size()));
    totals.bytes += stream.size();
    totals.damaged += result.damagedBytes;
  };
  // Rounds take turns, so a passing load on the machine falls on every logger alike.
  for (int round = 0; round < kFullSpeedRounds; ++round) {
    for (size_t t = 0; t < tested.size(); ++t) measure(*tested[t], testedBest[t], testedCpu[t]);
    std::vector<double> unused;
    for (size_t k = 0; k < std::size(references); ++k)
      measure(*references[k].kind, best[k], references[k].kind == &kCat ? catCpu : unused);
  }
  for (size_t t = 0; t < tested.size(); ++t) {
    const double ratio = Median(testedCpu[t]) / Median(catCpu);
    std::printf("one port at full speed (median of %d): %s %.2f ms CPU per MB, cat %.2f ms CPU "
                "per MB, ratio %.2f (target <= 1.00: %s)\n",
                kFullSpeedRounds, tested[t]->label.c_str(), Median(testedCpu[t]),
                Median(catCpu), ratio, Verdict(ratio <= 1.0));
  }
  for (size_t t = 0; t < tested.size(); ++t) {
    for (size_t k = 0; k < std::size(references); ++k) {
      const double ratio = testedBest[t] / best[k];
      char target[64] = "no target: same full-block reads";
      if (references[k].kind == &kCorvessaWithoutDiskFlushes)
        std::snprintf(target, sizeof target, "target >= 0.90, the cost of flushing: %s",
                      Verdict(ratio >= 0.9));
      else if (const auto minimum = references[k].minimumRatio)
        std::snprintf(target, sizeof target, "target >= %.2f: %s", *minimum,
                      Verdict(ratio >= *minimum));
      std::printf(
          "one port at full speed (%zu MiB, best of %d): %s %.1f MB/s, %s %.1f MB/s, "
          "ratio %.2f (%s)\n",
          kFullSpeedBytes >> 20, kFullSpeedRounds, tested[t]->label.c_str(),
          testedBest[t] / 1e6, references[k].kind->label.c_str(), best[k] / 1e6, ratio, target);
    }
  }
  ReportCost("the time index", kCorvessaWithTimestamps, tested, testedBest, "MB/s at full speed",
             true, 0.9);
  ReportCost("an open view", kCorvessaViewed, tested, testedBest, "MB/s at full speed", true,
             0.95);
}

// Ports that each get a stream at a line's pace, the loggers and the references side by side.
struct PacedRun {
  size_t ports;
  double bytesPerSecond;
  const char* pace;
  Clock::duration step;  // how often the bytes of each port arrive
  std::vector<const LoggerKind*> tested;
  std::vector<const LoggerKind*> references;
  // Of CPU per MB to the cheapest reference's: without and with the time index.
  std::optional<double> maximumRatio;
  std::optional<double> maximumRatioTimed;
};

void RunPaced(const fs::path& folder, Totals& totals, const PacedRun& run) {
  const auto bytesPerPort = static_cast<size_t>(
      run.bytesPerSecond * std::chrono::duration<double>(kPacedDuration).count());
  std::vector<Bytes> streams;
  for (size_t i = 0; i < run.ports; ++i) streams.push_back(RandomStream(bytesPerPort, 100 + i));
  std::vector<const LoggerKind*> kinds = run.tested;
  kinds.insert(kinds.end(), run.references.begin(), run.references.end());
  std::vector<std::vector<double>> rounds(kinds.size());
  std::vector<std::vector<double>> wakeups(kinds.size());
  for (int round = 0; round < kPacedRounds; ++round) {
    const auto loads = MeasurePacedLoad(kinds, streams, run.bytesPerSecond, run.step, folder);
    for (size_t k = 0; k < kinds.size(); ++k) {
      rounds[k].push_back(MsPerMegabyte(loads[k].cpuNanoseconds, loads[k].bytes));
      wakeups[k].push_back(static_cast<double>(loads[k].wakeups) /
                           static_cast<double>(std::max<uint64_t>(loads[k].arrivals, 1)));
      totals.bytes += loads[k].bytes;
      totals.damaged += loads[k].damagedBytes;
    }
  }
  const long long stepMs = std::chrono::duration_cast<std::chrono::milliseconds>(run.step).count();
  char scenario[128];
  std::snprintf(scenario, sizeof scenario, "%zu ports at %s, bytes every %lld ms, %lld s (median of %d)",
                run.ports, run.pace, stepMs, static_cast<long long>(kPacedDuration.count()),
                kPacedRounds);
  size_t cheapest = run.tested.size();
  for (size_t k = run.tested.size(); k < kinds.size(); ++k) {
    std::printf("%s: %s %.2f ms CPU per MB, %.2f wake-ups per arrival (reference)\n", scenario,
                kinds[k]->label.c_str(), Median(rounds[k]), Median(wakeups[k]));
    if (Median(rounds[k]) < Median(rounds[cheapest])) cheapest = k;
  }
  const double reference = Median(rounds[cheapest]);
  std::vector<double> medians;
  for (size_t t = 0; t < run.tested.size(); ++t) {
    const double logger = Median(rounds[t]);
    medians.push_back(logger);
    const double ratio = logger / reference;
    const std::optional<double> limit =
        KeepsTimeIndex(run.tested[t]) ? run.maximumRatioTimed : run.maximumRatio;
    char target[48] = "lower is better";
    if (limit)
      std::snprintf(target, sizeof target, "target <= %.2f: %s", *limit, Verdict(ratio <= *limit));
    std::printf(
        "%s: %s %.2f ms CPU per MB, %.2f wake-ups per arrival, ratio %.2f to the cheapest "
        "reference, %s (%s)\n",
        scenario, run.tested[t]->label.c_str(), logger, Median(wakeups[t]), ratio,
        kinds[cheapest]->label.c_str(), target);
  }
  if (std::find(run.tested.begin(), run.tested.end(), &kCorvessaWithTimestamps) !=
      run.tested.end())
    ReportCost("the time index", kCorvessaWithTimestamps, run.tested, medians, "CPU per MB", false,
               1.2);
  std::fflush(stdout);
}

// From a message's arrival on an idle port to its bytes in the file.
void RunLatency(const fs::path& folder, const std::vector<const LoggerKind*>& kinds) {
  constexpr int kSamples = 10;
  for (const LoggerKind* kind : kinds) {
    const std::vector<double> latencies = MeasureLatency(*kind, kSamples, folder);
    std::printf("latency from arrival to file, one port at 115200, %d messages: %s median %.1f ms, "
                "longest %.1f ms (without the time index the bound is 50 ms at this rate)\n",
                kSamples, kind->label.c_str(), latencies[latencies.size() / 2], latencies.back());
  }
  std::fflush(stdout);
}

// Ports with nothing to log, and ports whose device went away: neither may wake at all. A
// port with a silence alarm wakes for it, at most once per alarm period.
bool RunIdle(const fs::path& folder) {
  const auto wakeups = MeasureIdleWakeups(
      {&kCorvessa, &kCorvessaWaitingForDevice, &kDd, &kCorvessaWithSilence}, kPorts,
      kIdleDuration, folder);
  const uint64_t alarmPeriods = kPorts * static_cast<uint64_t>(kIdleDuration.count() /
                                                               kSilenceSeconds);
  std::printf(
      "%zu idle ports for %lld s: Corvessa %llu wake-ups, waiting for their devices %llu "
      "wake-ups, %s %llu wake-ups (target 0: %s)\n",
      kPorts, static_cast<long long>(kIdleDuration.count()),
      static_cast<unsigned long long>(wakeups[0]), static_cast<unsigned long long>(wakeups[1]),
      kDd.label.c_str(), static_cast<unsigned long long>(wakeups[2]),
      Verdict(wakeups[0] == 0 && wakeups[1] == 0));
  std::printf("%zu idle ports with a %u s silence alarm for %lld s: %llu wake-ups (target at "
              "most one per alarm period, %llu: %s)\n",
              kPorts, kSilenceSeconds, static_cast<long long>(kIdleDuration.count()),
              static_cast<unsigned long long>(wakeups[3]),
              static_cast<unsigned long long>(alarmPeriods), Verdict(wakeups[3] <= alarmPeriods));
  return wakeups[0] == 0 && wakeups[1] == 0 && wakeups[3] <= alarmPeriods;
}

}  // namespace

int main() {
  try {
    TempFolder folder;
    // The ports' lock files go into the benchmark's own folder, never the machine's.
    std::filesystem::create_directory(folder.path() / "lock");
    serial::SetSystemMachinePlacesForTesting({.lockFolders = {folder.path() / "lock"}});
    std::printf("Corvessa benchmark over pseudo-terminals, %ld processors\n",
                sysconf(_SC_NPROCESSORS_ONLN));
    std::fflush(stdout);
    Totals totals;
    const std::vector<const LoggerKind*> tested = TestedLoggers();
    // At full speed also with a view of its data open.
    std::vector<const LoggerKind*> fullSpeed = tested;
    fullSpeed.push_back(&kCorvessaViewed);
    RunFullSpeed(folder.path(), totals, fullSpeed);
    // 115200 baud and 3 Mbaud, with 10 bits a byte, as a steady trickle and in bursts.
    const std::vector<const LoggerKind*> references = {&kDd, &kCat, &kSocat};
    for (const size_t ports : {size_t{8}, kPorts}) {
      RunPaced(folder.path(), totals,
               {ports, 11520, "115200 baud", std::chrono::milliseconds(10), tested, references,
                0.3, 1.0});
      RunPaced(folder.path(), totals,
               {ports, 11520, "115200 baud", std::chrono::milliseconds(100), tested, references,
                0.8, 1.0});
    }
    // Against dd alone: the target is dd's.
    RunPaced(folder.path(), totals,
             {64, 300000, "3 Mbaud", std::chrono::milliseconds(10), {&kCorvessaAt3Mbaud}, {&kDd},
              0.8, std::nullopt});
    std::printf("threads for 64 ports: %zu\n", ThreadsForPorts(kCorvessa, 64, folder.path()));
    RunLatency(folder.path(), {&kCorvessa, &kCorvessaWithTimestamps, &kCat});
    const bool quietWhenIdle = RunIdle(folder.path());
    std::printf("bytes lost or changed: %llu of %llu (target 0: %s)\n",
                static_cast<unsigned long long>(totals.damaged),
                static_cast<unsigned long long>(totals.bytes), Verdict(totals.damaged == 0));
    // Throughput depends on the machine's load; lost bytes and wake-ups do not.
    return totals.damaged == 0 && quietWhenIdle ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "corvessa_bench: %s\n", error.what());
    return 2;
  }
}
