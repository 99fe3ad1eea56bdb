#include "logging/logfile/flush_batch.h"

#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace {

// Two words, each atomic on its own: a pair would need libatomic.
std::atomic<int (*)(int)> g_fileSync{FlushBatch::kSystemSyncs.file};
std::atomic<int (*)(int)> g_fileSystemSync{FlushBatch::kSystemSyncs.fileSystem};

int ErrorOf(int result) { return result == 0 ? 0 : errno; }

}  // namespace

bool FlushBatch::IsOnLocalDisk(int fd) {
  struct statfs fileSystem {};
  if (::fstatfs(fd, &fileSystem) != 0) return false;
  switch (static_cast<unsigned long>(fileSystem.f_type)) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case MSDOS_SUPER_MAGIC:  // vfat, as on a board's SD card
    case EXFAT_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

void FlushBatch::SetSyncs(Syncs syncs) {
  g_fileSync = syncs.file;
  g_fileSystemSync = syncs.fileSystem;
}

void FlushBatch::Add(int fd, std::optional<dev_t> device, std::function<void(int error)> done) {
  m_entries.push_back({fd, device, std::move(done)});
}

void FlushBatch::Run() {
  // The files of one device next to each other; a file without one stands alone.
  std::stable_sort(m_entries.begin(), m_entries.end(),
                   [](const Entry& a, const Entry& b) { return a.device < b.device; });
  for (auto group = m_entries.begin(); group != m_entries.end();) {
    const auto groupEnd =
        group->device ? std::find_if(group, m_entries.end(),
                                     [&](const Entry& e) { return e.device != group->device; })
                      : group + 1;
    if (!FlushedTogether({group, groupEnd})) {
      for (auto entry = group; entry != groupEnd; ++entry)
        entry->done(ErrorOf(g_fileSync.load()(entry->fd)));
    }
    group = groupEnd;
  }
  m_entries.clear();
}

bool FlushBatch::FlushedTogether(std::span<Entry> sameDevice) {
  // One file alone: its own flush writes no more than it needs.
  if (sameDevice.size() < 2 || !IsOnLocalDisk(sameDevice.front().fd)) return false;
  if (g_fileSystemSync.load()(sameDevice.front().fd) != 0) return false;
  for (Entry& entry : sameDevice) entry.done(0);
  return true;
}
