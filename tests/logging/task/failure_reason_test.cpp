// Every failure says why: the words for each reason, and the reasons a real file system gives
// when a log file cannot be opened or flushed.

#include "logging/task/failure_reason.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "logging/logfile/flush_batch.h"
#include "logging/logfile/log_file.h"
#include "logging/store/settings_store.h"
#include "logging/task/redirect_port.h"
#include "serial/line_settings.h"
#include "tests/support/fake_port_device.h"
#include "tests/support/recording_owner.h"
#include "tests/support/run_in_child.h"
#include "tests/support/test_environment.h"
#include "tests/support/test_files.h"

namespace {

using testing_support::ChildResult;
using testing_support::FakePortOpener;
using testing_support::RecordingOwner;
using testing_support::StatusMessage;
using testing_support::TempDir;

// The index every task here is made with; status messages are matched by it, so one posted under
// another index would not count.
constexpr int kIndex = 5;

// One row of the table: the failed operation and errno passed to FailureReason, the exact words
// expected, and a name that the instantiation turns into the test's suffix.
struct ReasonCase {
  const char* name;
  FailedOperation operation;
  int error;
  const char* words;
};

class FailureReasonTest : public testing::TestWithParam<ReasonCase> {};

TEST_P(FailureReasonTest, SaysWhyInTheUsersWords) {
  // The words depend on the operation as well as the error. EACCES on kOpenPort adds the group
  // hint, while on a file it does not. ENOENT is "no such folder" for a file to open but "no such
  // file" for one to read. EIO on kOpenPort is the system's own text, but on kWaitOnPort it is
  // "the device stopped answering".
  EXPECT_EQ(FailureReason({GetParam().operation, GetParam().error}), GetParam().words);
}

// Each row's name becomes its test name, so names must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Reasons, FailureReasonTest,
    testing::Values(
        ReasonCase{"FileAccess", FailedOperation::kOpenFile, EACCES, "permission denied"},
        ReasonCase{"FileNotAllowed", FailedOperation::kWriteSettings, EPERM, "permission denied"},
        ReasonCase{"MissingFolder", FailedOperation::kOpenFile, ENOENT, "no such folder"},
        ReasonCase{"FileInPath", FailedOperation::kOpenFile, ENOTDIR, "no such folder"},
        ReasonCase{"MissingFileToRead", FailedOperation::kReadFile, ENOENT, "no such file"},
        ReasonCase{"Folder", FailedOperation::kOpenFile, EISDIR, "is a folder"},
        ReasonCase{"ReadOnly", FailedOperation::kOpenFile, EROFS, "read-only file system"},
        ReasonCase{"Full", FailedOperation::kOpenFile, ENOSPC, "disk full"},
        ReasonCase{"Quota", FailedOperation::kWriteFile, EDQUOT, "disk full"},
        ReasonCase{"FailedFlush", FailedOperation::kFlushFile, EIO,
                   "the disk could not store what was written"},
        ReasonCase{"OtherFileError", FailedOperation::kFlushFile, ESTALE,
                   "Stale file handle"},
        ReasonCase{"PortAccess", FailedOperation::kOpenPort, EACCES,
                   "permission denied (add your user to the 'dialout' group, then log in "
                   "again)"},
        ReasonCase{"NoDevice", FailedOperation::kOpenPort, ENOENT, "no such device"},
        ReasonCase{"Refused", FailedOperation::kOpenPort, EINVAL,
                   "the device refused these settings"},
        ReasonCase{"BusyWithoutPort", FailedOperation::kOpenPort, EBUSY,
                   "Device or resource busy"},
        ReasonCase{"DeviceFailed", FailedOperation::kWaitOnPort, EIO,
                   "the device stopped answering"},
        ReasonCase{"NoWatches", FailedOperation::kWaitForDevice, ENOSPC,
                   "no folder watches left (raise fs.inotify.max_user_watches)"},
        ReasonCase{"DeviceOpenIo", FailedOperation::kOpenPort, EIO, "Input/output error"}),
    [](const testing::TestParamInfo<ReasonCase>& reason) { return reason.param.name; });

TEST(WithReasonTest, AddsTheReasonOnlyWhereTheSystemGaveOne) {
  EXPECT_EQ(WithReason("Unable open file", {FailedOperation::kOpenFile, EISDIR}),
            "Unable open file: is a folder");
  // An error of 0 means the system gave no reason, so the message comes back unchanged, with no
  // colon added.
  EXPECT_EQ(WithReason("Unable open file", {FailedOperation::kOpenFile, 0}), "Unable open file");
}

struct FileErrorCase {
  const char* name;
  FailedOperation operation;
  int error;
  const char* text;  // %1 stands for the path
};

class FileErrorTextTest : public testing::TestWithParam<FileErrorCase> {};

// The file error messages stay as they are, and gain the reason where they do not say it.
TEST_P(FileErrorTextTest, AddsTheReasonWhereTheMessageLacksIt) {
  const std::string path = "/home/u/log.txt";
  std::string expected = GetParam().text;
  // Only the first "%1" is replaced, and each row holds exactly one. For example, "Disk full while
  // accessing %1." becomes "Disk full while accessing /home/u/log.txt.".
  expected.replace(expected.find("%1"), 2, path);
  // A write failure whose message already names the cause (disk full, I/O error) stands alone. A
  // flush failure or an unknown error gets the reason in parentheses after the full stop.
  EXPECT_EQ(FileErrorText(FileError(SysFailure{GetParam().operation, GetParam().error}, path)),
            expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FileErrorTextTest,
    testing::Values(
        FileErrorCase{"FullDisk", FailedOperation::kWriteFile, ENOSPC,
                      "Disk full while accessing %1."},
        FileErrorCase{"WriteIo", FailedOperation::kWriteFile, EIO,
                      "Encountered a hardware I/O error while accessing %1."},
        FileErrorCase{"FlushIo", FailedOperation::kFlushFile, EIO,
                      "Encountered a hardware I/O error while accessing %1. (the disk could not "
                      "store what was written)"},
        FileErrorCase{"FlushFull", FailedOperation::kFlushFile, ENOSPC,
                      "Disk full while accessing %1. (disk full)"},
        FileErrorCase{"Unknown", FailedOperation::kWriteFile, ESTALE,
                      "An unknown error occurred while accessing %1. (Stale file handle)"}),
    [](const testing::TestParamInfo<FileErrorCase>& text) { return text.param.name; });

struct IndexProblemCase {
  const char* name;
  // Built either from an IndexStepFailure (a step's text plus the system failure) or from a
  // FileError, as the rows below show.
  TimeIndexProblem problem;
  const char* text;
};

class TimeIndexProblemTest : public testing::TestWithParam<IndexProblemCase> {};

// The index's failures begin as they always did and end with why, as other file failures do.
TEST_P(TimeIndexProblemTest, SaysWhatFailedAndWhy) {
  // Expected form: "Time index: ", then the step's text with ": reason" or the file error's own
  // text, then "; the log goes on without it". A file error keeps its full stop, hence "denied.;".
  EXPECT_EQ(TimeIndexProblemText(GetParam().problem), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Problems, TimeIndexProblemTest,
    testing::Values(
        IndexProblemCase{"Open",
                         IndexStepFailure{"/l/a.txt.times cannot be opened",
                                          {FailedOperation::kOpenFile, EACCES}},
                         "Time index: /l/a.txt.times cannot be opened: permission denied; the log "
                         "goes on without it"},
        IndexProblemCase{"Rename",
                         IndexStepFailure{"cannot be renamed to /l/a-20261210-101319.txt.times",
                                          {FailedOperation::kOpenFile, ENOSPC}},
                         "Time index: cannot be renamed to /l/a-20261210-101319.txt.times: disk "
                         "full; the log goes on without it"},
        IndexProblemCase{"Write",
                         FileError(SysFailure{FailedOperation::kWriteFile, EROFS}, "/l/a.txt.times"),
                         "Time index: Access to /l/a.txt.times was denied.; the log goes on "
                         "without it"},
        IndexProblemCase{"Flush",
                         FileError(SysFailure{FailedOperation::kFlushFile, EIO}, "/l/a.txt.times"),
                         "Time index: Encountered a hardware I/O error while accessing "
                         "/l/a.txt.times. (the disk could not store what was written); the log "
                         "goes on without it"}),
    [](const testing::TestParamInfo<IndexProblemCase>& problem) { return problem.param.name; });

// A disk whose flushes fail after the first few, as a write-back error or a gone network
// server makes it.
std::atomic<int> g_goodFlushes{0};
std::atomic<int> g_failedFlushes{0};
// Installed through FlushBatch::SetSyncs in place of the per-file sync. It lets g_goodFlushes
// calls through to the real fdatasync, then fails every later call with EIO and counts it. Both
// counters are atomic because the test sets and reads them while the task's flushes change them.
int FailingSync(int fd) {
  if (g_goodFlushes > 0) {
    --g_goodFlushes;
    return ::fdatasync(fd);
  }
  ++g_failedFlushes;
  // Set last, just before returning -1, so nothing in between can change errno before the caller
  // reads it.
  errno = EIO;
  return -1;
}

class FailingFlushTest : public testing::Test {
 protected:
  // The counters are globals, so each test starts them at zero; with g_goodFlushes at 0 the very
  // first flush fails. The file path must be set before Start, which opens it.
  FailingFlushTest() {
    g_failedFlushes = 0;
    g_goodFlushes = 0;
    task.m_strFile = logPath.string();
  }
  // SetSyncs is process-wide. Restoring the system calls here keeps FailingSync out of later
  // tests, even when an assertion ended this one early.
  ~FailingFlushTest() override { FlushBatch::SetSyncs(FlushBatch::kSystemSyncs); }

  bool Start() { return task.StartLogging(9600, 8, serial::NOPARITY, serial::ONESTOPBIT, 0); }
  // The same form FileErrorTextTest expects for a failed flush: the hardware I/O message for the
  // log path, followed by the flush reason in parentheses.
  std::string FlushErrorStatus() const {
    return "Encountered a hardware I/O error while accessing " + logPath.string() +
           ". (the disk could not store what was written)";
  }

  // Members are built in this order and destroyed in reverse. logPath and the store need dir,
  // device needs opener, and task takes owner, opener and store by reference, so task comes last
  // and is destroyed first.
  TempDir dir;
  std::filesystem::path logPath = dir / "log.bin";
  FakePortOpener opener;
  testing_support::FakePortDevice& device = opener.Add("fake0");
  RecordingOwner owner;
  SettingsStore store{dir / "settings.toml"};
  CRedirectPort task{"fake0", true, &owner, kIndex, opener, store};
};

// Said with the next block, which is still written and counted, and logging goes on.
TEST_F(FailingFlushTest, IsAFileErrorWithItsReasonAtTheNextBlock) {
  ASSERT_TRUE(Start());
  // Swapped in only after Start, so any flush the start itself does still uses the system calls.
  FlushBatch::SetSyncs({&FailingSync, &::syncfs});
  device.Feed(testing_support::Bytes(10, 'a'));
  // The first block's flush fails, but nothing is said yet. The 5 bytes fed next carry the report.
  ASSERT_TRUE(owner.WaitUntil([&] { return g_failedFlushes > 0; }));
  device.Feed(testing_support::Bytes(5, 'b'));
  ASSERT_TRUE(owner.WaitFor(StatusMessage(kIndex, PORT_STATUS_FILE_ERROR)));
  EXPECT_EQ(task.Status(), FlushErrorStatus());
  // 10 + 5 = 15: the failed flush leaves both blocks counted and written, and exactly one file
  // error is counted.
  EXPECT_TRUE(owner.WaitUntil([&] { return task.m_nFileBytes == 15u; }));
  EXPECT_TRUE(task.IsOpen());
  EXPECT_EQ(task.m_fileErrors, 1u);
  task.StopLogging();
  // Read only after StopLogging closed the file, so every write has landed.
  EXPECT_EQ(testing_support::FileBytes(logPath).size(), 15u);
}

// The flush at the close is the last chance to say that data may be lost. The first block is
// flushed at once, the second waits for a second, so the stop's close flushes it.
TEST_F(FailingFlushTest, AtTheStopIsSaidInsteadOfLoggingStopped) {
  ASSERT_TRUE(Start());
  // Set before the syncs are swapped, so the first FailingSync call already sees one good flush
  // left: the 'a' block's flush succeeds.
  g_goodFlushes = 1;
  FlushBatch::SetSyncs({&FailingSync, &::syncfs});
  device.Feed(testing_support::Bytes(10, 'a'));
  ASSERT_TRUE(owner.WaitUntil([&] { return g_goodFlushes == 0; }));
  device.Feed(testing_support::Bytes(10, 'b'));
  ASSERT_TRUE(owner.WaitUntil([&] { return task.m_nFileBytes == 20u; }));
  // The 'b' block's flush is still pending here, so the close inside the stop makes the one
  // failing call. The status then holds the flush error instead of "Logging stopped", and it is
  // posted once.
  task.StopLogging();
  EXPECT_EQ(g_failedFlushes, 1);
  EXPECT_EQ(task.Status(), FlushErrorStatus());
  EXPECT_EQ(owner.Count(StatusMessage(kIndex, PORT_STATUS_FILE_ERROR)), 1u);
}

// A pipe cannot be flushed, and that loses nothing: no error.
TEST(LogFileFlushTest, AFileThatCannotBeFlushedIsNoFailure) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  LogFile file;
  // Opening /proc/self/fd/N for the write end gives LogFile a path that leads to a pipe rather
  // than a regular file.
  ASSERT_TRUE(file.Open("/proc/self/fd/" + std::to_string(ends[1]), true));
  const testing_support::Bytes byte(1, 'x');
  file.Write(byte);
  FlushBatch batch;
  file.FlushToDisk(batch);
  // The failure is looked for only after Run, once the batch has done its syncs.
  batch.Run();
  EXPECT_FALSE(file.TakeFlushFailure().has_value());
  file.Close();
  close(ends[0]);
  close(ends[1]);
}

// What a task says when its log file cannot be opened on a real file system: read-only, out
// of room, and not the user's to write. A private mount namespace keeps the mounts to this
// child; the user is dropped last, since that cannot be undone.
std::string StatusOfStart(const std::filesystem::path& log, const std::filesystem::path& dir) {
  RecordingOwner owner;
  FakePortOpener opener;
  opener.Add("fake0");
  SettingsStore store(dir / "settings.toml");
  // The fake port would open, so the file is the one thing expected to fail, with FILE_OPEN_FAILED
  // as the only message.
  CRedirectPort task("fake0", true, &owner, kIndex, opener, store);
  task.m_strFile = log.string();
  EXPECT_FALSE(task.StartLogging(9600, 8, serial::NOPARITY, serial::ONESTOPBIT, 0));
  EXPECT_EQ(owner.Messages(), std::vector{StatusMessage(kIndex, PORT_STATUS_FILE_OPEN_FAILED)});
  return task.Status();
}

bool StartOnUnwritableFileSystems(const std::filesystem::path& dir) {
  // Every step needs root. Making "/" recursively private keeps the tmpfs mounts below from
  // reaching the parent's namespace. Any failure returns false before a single check has run.
  if (getuid() != 0 || unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    std::fprintf(stderr, "no private mount namespace here (%s); needs root\n",
                 std::strerror(errno));
    return false;
  }
  const std::filesystem::path disk = dir / "disk";
  // A read-only tmpfs: creating log.txt on it fails with EROFS, which reads "read-only file
  // system".
  EXPECT_EQ(mount("tmpfs", disk.c_str(), "tmpfs", MS_RDONLY, "size=1m"), 0) << std::strerror(errno);
  EXPECT_EQ(StatusOfStart(disk / "log.txt", dir), "Unable open file: read-only file system");
  EXPECT_EQ(umount(disk.c_str()), 0);

  // Every inode taken: a new file cannot be made, though bytes would fit.
  EXPECT_EQ(mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m,nr_inodes=2"), 0)
      << std::strerror(errno);
  // Files are made until fopen fails, at most four, so no inode is left for log.txt. Its open then
  // fails with ENOSPC, "disk full", though 1 MiB of space is free.
  for (int i = 0; std::filesystem::exists(disk) && i < 4; ++i) {
    std::FILE* filler = std::fopen((disk / ("filler" + std::to_string(i))).c_str(), "w");
    if (filler == nullptr) break;
    std::fclose(filler);
  }
  EXPECT_EQ(StatusOfStart(disk / "log.txt", dir), "Unable open file: disk full");
  EXPECT_EQ(umount(disk.c_str()), 0);

  // Back on the plain folder after the unmount: 0755 lets others enter it but not create in it, so
  // nobody's open fails with EACCES.
  std::filesystem::permissions(disk, std::filesystem::perms(0755));
  constexpr uid_t kNobody = 65534;
  // Groups and gid are dropped before the uid, because once the uid is nobody the process may no
  // longer change them.
  if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) {
    std::fprintf(stderr, "cannot become nobody\n");
    return false;
  }
  EXPECT_EQ(StatusOfStart(disk / "log.txt", dir / "nobody"), "Unable open file: permission denied");
  return true;
}

TEST(UnableOpenFileTest, SaysWhyOnARealFileSystem) {
  // The folders belong to this process, so they go when the test ends; every mount is in the
  // child's own namespace and gone with it.
  TempDir dir;
  // Made by the parent, before the child starts, so the child has a folder to mount on.
  std::filesystem::create_directory(dir / "disk");
  // The child drops root and mounts on its own. FAIL() and GTEST_SKIP() each return from the test,
  // so no case falls through into the next.
  switch (testing_support::RunInChild([&] { return StartOnUnwritableFileSystems(dir.path()); })) {
    case ChildResult::kPassed:
      break;
    case ChildResult::kFailed:
      FAIL() << "see the child's failures above";
    case ChildResult::kCannotRun:
      GTEST_SKIP() << "needs root: a private mount namespace with a tmpfs, and another user";
  }
}

}  // namespace
