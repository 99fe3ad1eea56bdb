#include "logging/logfile/log_rotator.h"

#include <cerrno>
#include <filesystem>

#include "logging/logfile/log_rotation.h"
#include "logging/logfile/time_index.h"

namespace {

// A rotation tries this many counters after a taken name before it gives up, and tries again
// after this long: not at every block, since the reader has a line to keep up with.
constexpr unsigned kRotatedNameTries = 10000;
constexpr std::chrono::minutes kRotationRetry{1};

}  // namespace

void LogRotator::Begin(const LogOptions& options, const LogFile& file, uint64_t offset,
                       Clock clock) {
  m_options = options;
  m_clock = clock;
  m_nextTry = {};
  Replaced(file, offset);
}

void LogRotator::Replaced(const LogFile& file, uint64_t offset) {
  m_fileBegun = BirthOf(file, offset);
}

// A file with bytes began when it was made; an empty one begins with its first block.
LogRotator::WallClock::time_point LogRotator::BirthOf(const LogFile& file,
                                                      uint64_t offset) const {
  return offset > 0 ? file.BirthTime() : m_clock();
}

bool LogRotator::Due(const LogFile& file, uint64_t offset, uint32_t count) {
  // A file begun on a day that gave it no bytes is the new day's.
  if (m_options.rotateDaily != 0 && offset == 0) m_fileBegun = m_clock();
  if (!file.IsRegularFile() || offset == 0) return false;
  if (std::chrono::steady_clock::now() < m_nextTry) return false;
  if (m_options.rotateSize != 0 && offset + count > m_options.rotateSize) return true;
  return m_options.rotateDaily != 0 && !log_rotation::SameLocalDay(m_fileBegun, m_clock());
}

// By rename, never by copy: a program that follows the path reads every byte once.
LogRotator::Moved LogRotator::MoveAside(LogFile& file) {
  const std::string& path = file.FollowedPath();
  Moved moved{.aside = {}, .error = EEXIST};
  const unsigned first = log_rotation::NextCounter(path, m_fileBegun);
  for (unsigned counter = first; counter < first + kRotatedNameTries && moved.error == EEXIST;
       ++counter) {
    moved.aside = log_rotation::RotatedPath(path, m_fileBegun, counter);
    // A name whose index is left from before would not take this file's index.
    std::error_code ignored;
    if (std::filesystem::exists(moved.aside + std::string(kTimeIndexSuffix), ignored)) continue;
    moved.error = file.MoveAsideAndRenew(moved.aside);
  }
  if (moved.error != 0) {
    moved.firstFailure = m_nextTry == std::chrono::steady_clock::time_point{};
    m_nextTry = std::chrono::steady_clock::now() + kRotationRetry;
    return moved;
  }
  m_nextTry = {};
  return moved;
}

void LogRotator::Renewed(const LogFile& file) {
  m_fileBegun = m_clock();
  log_rotation::KeepNewest(file.FollowedPath(), m_options.rotateKeep);
}
