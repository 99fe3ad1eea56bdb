#pragma once
// LogRotator: when a run's log is due for its next file, and the move aside that starts it.
// A file holds whole blocks: a block that would take it past its size goes to the next file,
// and daily rotation starts a new file with the first block of a new local day. Pipes and
// other files that cannot be renamed are never rotated.
//
// The task sets it up at each start, before its reader runs; the reader thread uses it after.

#include <chrono>
#include <cstdint>
#include <string>

#include "logging/logfile/log_file.h"
#include "logging/logfile/log_options.h"

class LogRotator {
 public:
  using WallClock = std::chrono::system_clock;
  using Clock = WallClock::time_point (*)();

  // A run begins with `file` holding `offset` bytes; its days are told by `clock`.
  void Begin(const LogOptions& options, const LogFile& file, uint64_t offset, Clock clock);
  // The file at the path was replaced by a new one (it was moved away or deleted).
  void Replaced(const LogFile& file, uint64_t offset);
  // Whether the block of `count` bytes to be written at `offset` starts the next file.
  bool Due(const LogFile& file, uint64_t offset, uint32_t count);

  // What came of a move aside: the path the old file now has, or the system's error, with the
  // file left at its path and written on.
  struct Moved {
    std::string aside;
    int error = 0;
    bool firstFailure = false;  // said once: a failing rotation is tried again only later
  };
  // Renames the file aside, never over another file nor a name whose index is left from
  // before, and goes on in a new empty file at its path.
  Moved MoveAside(LogFile& file);
  // After the file and its index were moved aside: the new file begins now, and only the
  // newest rotated files the options keep stay.
  void Renewed(const LogFile& file);

 private:
  WallClock::time_point BirthOf(const LogFile& file, uint64_t offset) const;

  LogOptions m_options;
  Clock m_clock = &WallClock::now;
  WallClock::time_point m_fileBegun;
  // After a failed rotation, when to try again; zero while none failed.
  std::chrono::steady_clock::time_point m_nextTry{};
};
