/*
 * Makes reproducible random data, pushes it into pseudo-terminal master descriptors either as fast
 * as they take it or paced over time, and checks the logs by polling file sizes and comparing
 * bytes. WritePaced calls WriteAll for each port on a fixed tick. The waits and sums over worker
 * folders use the /proc readers of proc_stats.
 */
#include "bench/stream.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "bench/proc_stats.h"

namespace bench {

namespace fs = std::filesystem;

Bytes RandomStream(size_t size, uint64_t seed) {
  std::mt19937_64 random(seed);
  Bytes bytes(size);
  // The same seed always gives the same bytes; each byte is the low 8 bits of a 64-bit draw.
  for (auto& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

bool WriteAll(int master, std::span<const uint8_t> data, const std::atomic<bool>& stop) {
  constexpr size_t kChunk = 64 * 1024;
  while (!data.empty()) {
    if (stop) return false;
    // At most 64 KiB per call; a short write only shrinks the remaining span.
    const ssize_t n = write(master, data.data(), std::min(kChunk, data.size()));
    if (n > 0) {
      data = data.subspan(static_cast<size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    // Any error but EINTR or EAGAIN ends the write with false.
    if (errno != EAGAIN) return false;
    // Full: wait for room, but look at `stop` now and then.
    pollfd ready{master, POLLOUT, 0};
    // Waits at most 100 ms, so `stop` is checked at least that often while the side stays full.
    poll(&ready, 1, 100);
  }
  return true;
}

uint64_t WritePaced(const std::vector<int>& masters, const std::vector<Bytes>& streams,
                    double bytesPerSecond, Clock::duration step) {
  const std::atomic<bool> never{false};
  uint64_t arrivals = 0;
  std::vector<size_t> sent(masters.size(), 0);
  const auto start = Clock::now();
  // Ticks advance from the start, not from each wake-up, so oversleeping does not add drift; a
  // late tick makes sleep_until return at once.
  for (auto tick = start;; tick += step) {
    std::this_thread::sleep_until(tick);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    bool done = true;
    bool wrote = false;
    for (size_t i = 0; i < masters.size(); ++i) {
      // What is due comes from the time actually elapsed, so a late wake-up catches up: at 1000
      // bytes per second, 0.0125 s gives 12 bytes, capped at the stream's size.
      const auto due = std::min(streams[i].size(), static_cast<size_t>(seconds * bytesPerSecond));
      if (due > sent[i]) {
        WriteAll(masters[i], std::span(streams[i]).subspan(sent[i], due - sent[i]), never);
        wrote = true;
      }
      sent[i] = std::max(sent[i], due);
      done = done && sent[i] == streams[i].size();
    }
    arrivals += wrote;
    // Returns only when every stream is fully sent; with no masters that happens on the first
    // tick, returning 0.
    if (done) return arrivals;
  }
}

bool WaitForFileSize(const fs::path& file, uintmax_t size, Clock::time_point deadline) {
  std::error_code error;
  // On an error file_size returns the largest value, which would pass the size test, hence the
  // separate test of `error`: a missing file counts as not yet grown.
  while (fs::file_size(file, error) < size || error) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return true;
}

uint64_t DamagedBytes(const fs::path& file, std::span<const uint8_t> expected) {
  std::ifstream in(file, std::ios::binary);
  const Bytes actual{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const size_t common = std::min(actual.size(), expected.size());
  // Bytes past the shorter side count as damaged, then each differing byte: 10 expected, 8 logged
  // with one wrong give 3. A file that cannot be opened counts every expected byte.
  uint64_t damaged = std::max(actual.size(), expected.size()) - common;
  for (size_t i = 0; i < common; ++i) damaged += actual[i] != expected[i];
  return damaged;
}

bool WaitUntilAsleep(const std::vector<std::string>& workers, Clock::time_point deadline) {
  for (const auto& worker : workers) {
    // Workers are checked one after another against one deadline; only 'S' counts as asleep.
    while (SchedulerState(worker) != 'S') {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return true;
}

uint64_t SumCpuNanoseconds(const std::vector<std::string>& workers) {
  uint64_t total = 0;
  for (const auto& worker : workers) total += CpuNanoseconds(worker);
  return total;
}

uint64_t SumContextSwitches(const std::vector<std::string>& workers) {
  uint64_t total = 0;
  for (const auto& worker : workers) total += ContextSwitches(worker);
  return total;
}

}  // namespace bench
