#pragma once
// The three measurements, each run on one kind of logger at a time over pseudo-terminals.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "bench/loggers.h"
#include "bench/stream.h"

namespace bench {

struct FullSpeed {
  double bytesPerSecond = 0;
  uint64_t cpuNanoseconds = 0;  // of the logger's own threads or processes
  uint64_t damagedBytes = 0;
};
// One port, the stream written as fast as the pseudo-terminal takes it.
FullSpeed MeasureFullSpeed(const LoggerKind& kind, const Bytes& stream,
                           const std::filesystem::path& folder);

struct PacedLoad {
  uint64_t bytes = 0;
  uint64_t cpuNanoseconds = 0;  // of the loggers' own threads or processes
  uint64_t wakeups = 0;         // their context switches
  uint64_t arrivals = 0;        // writes into all of their ports together
  uint64_t damagedBytes = 0;
};
// For each kind, one port per stream, each written at `bytesPerSecond` once every `step`; all
// kinds at once, so that whatever else the machine does falls on each of them alike.
std::vector<PacedLoad> MeasurePacedLoad(const std::vector<const LoggerKind*>& kinds,
                                        const std::vector<Bytes>& streams, double bytesPerSecond,
                                        Clock::duration step, const std::filesystem::path& folder);

// From a write into an idle port until the file holds its bytes, `samples` times, spaced so
// that the port is idle before each; in milliseconds, sorted.
std::vector<double> MeasureLatency(const LoggerKind& kind, int samples,
                                   const std::filesystem::path& folder);

// The threads this process gains by logging `ports` ports with a logger of this kind
// (one that runs inside the benchmark).
size_t ThreadsForPorts(const LoggerKind& kind, size_t ports, const std::filesystem::path& folder);

// Context switches of `ports` idle loggers of each kind, all watched over the same `duration`.
std::vector<uint64_t> MeasureIdleWakeups(const std::vector<const LoggerKind*>& kinds, size_t ports,
                                         Clock::duration duration,
                                         const std::filesystem::path& folder);

}  // namespace bench
