#include "logging/logfile/flush_batch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/test_environment.h"

namespace {

using testing_support::TempDir;

// The disk of these tests: it counts its flushes, and fails those it is told to.
int g_fileFlushes = 0;
int g_fileSystemFlushes = 0;
bool g_fileSystemFails = false;
std::vector<std::string> g_failingFiles;

std::string NameOf(int fd) {
  return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd)).filename();
}

int CountedFileFlush(int fd) {
  ++g_fileFlushes;
  if (std::find(g_failingFiles.begin(), g_failingFiles.end(), NameOf(fd)) != g_failingFiles.end()) {
    errno = EIO;
    return -1;
  }
  return ::fdatasync(fd);
}

int CountedFileSystemFlush(int fd) {
  ++g_fileSystemFlushes;
  if (g_fileSystemFails) {
    errno = EIO;
    return -1;
  }
  return ::syncfs(fd);
}

class FlushBatchTest : public testing::Test {
 protected:
  FlushBatchTest() {
    g_fileFlushes = g_fileSystemFlushes = 0;
    g_fileSystemFails = false;
    g_failingFiles.clear();
    FlushBatch::SetSyncs({&CountedFileFlush, &CountedFileSystemFlush});
  }
  ~FlushBatchTest() override {
    FlushBatch::SetSyncs(FlushBatch::kSystemSyncs);
    for (const int fd : m_fds) ::close(fd);
  }
  void SetUp() override {
    const int probe = Open("probe");
    if (!FlushBatch::IsOnLocalDisk(probe))
      GTEST_SKIP() << "the temporary folder is not on a local disk, whose files share flushes";
  }

  int Open(const std::string& name) {
    const int fd = ::open((m_dir / name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    m_fds.push_back(fd);
    return fd;
  }
  static dev_t DeviceOf(int fd) {
    struct stat status {};
    EXPECT_EQ(::fstat(fd, &status), 0);
    return status.st_dev;
  }
  // Adds a regular file of the temporary folder; its outcome lands in m_outcomes.
  void AddFile(FlushBatch& batch, const std::string& name) {
    const int fd = Open(name);
    batch.Add(fd, DeviceOf(fd), [this, name](int error) { m_outcomes[name].push_back(error); });
  }

  TempDir m_dir;
  std::vector<int> m_fds;
  std::map<std::string, std::vector<int>> m_outcomes;  // each file's errors, one per flush
};

TEST_F(FlushBatchTest, FilesOnOneDiskShareOneFlushAndAFileAloneHasItsOwn) {
  FlushBatch together;
  AddFile(together, "a.log");
  AddFile(together, "b.log");
  AddFile(together, "c.log");
  together.Run();
  EXPECT_EQ(g_fileSystemFlushes, 1);
  EXPECT_EQ(g_fileFlushes, 0);
  EXPECT_EQ(m_outcomes, (std::map<std::string, std::vector<int>>{
                            {"a.log", {0}}, {"b.log", {0}}, {"c.log", {0}}}));

  FlushBatch alone;
  AddFile(alone, "d.log");
  alone.Run();
  EXPECT_EQ(g_fileSystemFlushes, 1) << "a file system's flush for one file";
  EXPECT_EQ(g_fileFlushes, 1);
  EXPECT_EQ(m_outcomes["d.log"], std::vector<int>{0});
}

// Where the shared flush fails, each file's own flush says which of them the disk lost.
TEST_F(FlushBatchTest, WhenTheSharedFlushFailsEachFileIsFlushedOnItsOwn) {
  g_fileSystemFails = true;
  g_failingFiles = {"b.log"};
  FlushBatch batch;
  AddFile(batch, "a.log");
  AddFile(batch, "b.log");
  batch.Run();
  EXPECT_EQ(g_fileSystemFlushes, 1);
  EXPECT_EQ(g_fileFlushes, 2);
  EXPECT_EQ(m_outcomes, (std::map<std::string, std::vector<int>>{{"a.log", {0}},
                                                                 {"b.log", {EIO}}}));
}

// A pipe has no file system to flush: it gets its own flush (which answers EINVAL), and the
// files beside it still share theirs.
TEST_F(FlushBatchTest, AFileWithoutADeviceIsFlushedOnItsOwn) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  m_fds.insert(m_fds.end(), {ends[0], ends[1]});
  FlushBatch batch;
  AddFile(batch, "a.log");
  batch.Add(ends[1], std::nullopt, [this](int error) { m_outcomes["pipe"].push_back(error); });
  AddFile(batch, "b.log");
  batch.Run();
  EXPECT_EQ(g_fileSystemFlushes, 1);
  EXPECT_EQ(g_fileFlushes, 1);
  EXPECT_EQ(m_outcomes, (std::map<std::string, std::vector<int>>{
                            {"a.log", {0}}, {"b.log", {0}}, {"pipe", {EINVAL}}}));
}

}  // namespace
