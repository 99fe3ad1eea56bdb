#pragma once
// The flushes of one wake-up of the flusher. Files on one local file system are flushed
// together by one syncfs instead of one fdatasync each: the file system commits once, and a
// second's flushes of many ports cost a fraction of the processor time. When that flush
// fails, each file is flushed on its own, so a failure is told to the file it belongs to.

#include <sys/types.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <span>
#include <vector>

class FlushBatch {
 public:
  // What flushes to the disk: fdatasync and syncfs, unless a test gives a disk that fails.
  struct Syncs {
    int (*file)(int fd);
    int (*fileSystem)(int fd);
  };
  static constexpr Syncs kSystemSyncs{&::fdatasync, &::syncfs};
  static void SetSyncs(Syncs syncs);

  // Whether `fd`'s file system is a local disk's, where a flush of the whole file system
  // stores each file's data as the file's own flush would. Network and FUSE file systems are
  // not: each of their files gets its own flush, whose meaning their drivers keep.
  static bool IsOnLocalDisk(int fd);

  FlushBatch() = default;
  FlushBatch(const FlushBatch&) = delete;
  FlushBatch& operator=(const FlushBatch&) = delete;

  // Flushes `fd` at Run, with the other files on `device` where there is one (a regular
  // file's), then calls `done` with 0 once what was written before is on the disk, or the
  // errno. `fd` stays open until `done` has run.
  void Add(int fd, std::optional<dev_t> device, std::function<void(int error)> done);
  // Flushes every file added, each `done` exactly once.
  void Run();

 private:
  struct Entry {
    int fd;
    std::optional<dev_t> device;
    std::function<void(int error)> done;
  };
  // Flushes the files of one device in one flush of their file system; false where that
  // cannot be done, and then each is flushed on its own.
  static bool FlushedTogether(std::span<Entry> sameDevice);

  std::vector<Entry> m_entries;
};
