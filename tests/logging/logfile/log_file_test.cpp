/*
 * Tests of LogFile and of how file errors are classified and worded. Each test works in a fresh
 * TempDir: it opens a LogFile in emptying or appending mode, writes blocks through it and reads
 * the result back through a separate stream. The tests cover when old contents are emptied, how
 * zeros left after the last recorded flush are trimmed on an append open, and how FollowPath
 * reopens after the path moves. They also check how errno values map to FileErrorCause and to
 * messages. Tests that change process-wide limits run in a child process through RunInChild.
 */
#include "logging/logfile/log_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "logging/logfile/file_error.h"
#include "tests/support/run_in_child.h"
#include "tests/support/test_environment.h"

namespace {

using testing_support::TempDir;

// Reads the whole file in binary mode through its own stream, so zeros, "\r\n" and 0xff bytes come
// back unaltered; a file that cannot be opened reads as an empty string.
std::string Contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream is flushed and closed at the end of the full expression, so the contents
// are on disk before the next statement.
void Create(const std::filesystem::path& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

// A view of the string's bytes, not a copy; a temporary like Bytes("new") lives until the end of
// the call that receives the span, which is all Write needs.
std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

struct OpenCase {
  const char* name;
  bool append;
  bool emptyNow;         // EmptyNow after opening, as a start whose port opened does
  std::string expected;  // after writing "new" over an existing "old contents"
  // Size() after the optional EmptyNow but before "new" is written.
  uint64_t sizeBeforeWrite;
};

class LogFileOpenTest : public testing::TestWithParam<OpenCase> {};

// A file opened to be emptied keeps its contents until the port is known to be ours (EmptyNow)
// or the first block comes.
TEST_P(LogFileOpenTest, EmptiesOrKeepsTheOldContents) {
  const OpenCase& c = GetParam();
  TempDir dir;
  Create(dir / "log", "old contents");
  LogFile file;
  ASSERT_TRUE(file.Open((dir / "log").string(), c.append));
  // 12 is the length of "old contents"; even an emptying open leaves it whole.
  EXPECT_EQ(file.Size(), 12u) << "nothing is emptied at the open";
  if (c.emptyNow) file.EmptyNow();
  EXPECT_EQ(file.Size(), c.sizeBeforeWrite);
  file.Write(Bytes("new"));
  EXPECT_EQ(Contents(dir / "log"), c.expected);
  file.Close();
  // Reopening in the same mode and closing without a write must not empty the file, because
  // emptying waits for EmptyNow or a write.
  ASSERT_TRUE(file.Open((dir / "log").string(), c.append));
  file.Close();
  EXPECT_EQ(Contents(dir / "log"), c.expected) << "a file closed unwritten stays as it was";
}

// Traced: TruncateAtStart empties at EmptyNow (size 0) and ends as "new"; TruncateAtTheFirstWrite
// still has 12 bytes until the write replaces them; AppendAtEnd ignores EmptyNow, keeps 12 bytes
// and ends as "old contentsnew". The lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Modes, LogFileOpenTest,
    testing::Values(OpenCase{"TruncateAtStart", false, true, "new", 0},
                    OpenCase{"TruncateAtTheFirstWrite", false, false, "new", 12},
                    OpenCase{"AppendAtEnd", true, true, "old contentsnew", 12}),
    [](const auto& p) { return std::string(p.param.name); });

struct PowerCutCase {
  const char* name;
  // Written through LogFile and then closed, which records how far the file was flushed.
  std::string flushed;  // written through the log file and flushed
  std::string unflushed;  // what the file system left after that when the power went
  std::string expected;  // after opening to append
};

class LogFileAfterAPowerCutTest : public testing::TestWithParam<PowerCutCase> {};

// A file system may commit a file's length before the data of its last block, so a power cut
// leaves zeros that never arrived; they may only lie after the last flush.
TEST_P(LogFileAfterAPowerCutTest, CutsOnlyTheZerosThatEndTheFileAfterTheLastFlush) {
  // Each case writes `flushed` through LogFile, appends `unflushed` behind its back, then reopens
  // to append.
  const PowerCutCase& c = GetParam();
  TempDir dir;
  const auto path = dir / "log";
  LogFile file;
  ASSERT_TRUE(file.Open(path.string(), false));
  file.Write(Bytes(c.flushed));
  file.Close();
  // A size query of the flush record; where the file system has no user attributes there is no
  // record, so there is nothing to trim against and the case is skipped.
  if (::getxattr(path.c_str(), "user.corvessa.flushed", nullptr, 0) < 0 && errno == ENOTSUP)
    GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
  // Plays the power cut: bytes land after the recorded flush without going through LogFile.
  std::ofstream(path, std::ios::binary | std::ios::app) << c.unflushed;
  ASSERT_TRUE(file.Open(path.string(), false));
  file.Close();
  EXPECT_EQ(Contents(path), c.flushed + c.unflushed) << "an open that is to empty cuts nothing";
  // Only an append open trims, and it trims only trailing zeros past the recorded flush.
  ASSERT_TRUE(file.Open(path.string(), true));
  EXPECT_EQ(Contents(path), c.expected);
}

using std::string_literals::operator""s;

// Traced with "flushed" (7 bytes) as the flushed part: four zeros after it are cut back to 7
// bytes; "more\0\0" loses just its two trailing zeros; zeros inside the flushed part stay while
// the three after it go; a flushed trailing zero with nothing after it stays.
INSTANTIATE_TEST_SUITE_P(
    Tails, LogFileAfterAPowerCutTest,
    testing::Values(
        PowerCutCase{"ZerosAfterTheFlush", "flushed", "\0\0\0\0"s, "flushed"},
        PowerCutCase{"DataThenZerosAfterTheFlush", "flushed", "more\0\0"s, "flushedmore"},
        PowerCutCase{"ZerosThatWereFlushed", "flushed\0\0"s, "\0\0\0"s, "flushed\0\0"s},
        PowerCutCase{"DataAfterTheFlush", "flushed", "more", "flushedmore"},
        PowerCutCase{"NothingAfterTheFlush", "flushed\0"s, "", "flushed\0"s}),
    [](const auto& p) { return std::string(p.param.name); });

// A file that was never flushed through a log file (another program's) keeps its zeros.
TEST(LogFileTest, AFileWithoutAFlushRecordKeepsItsZeros) {
  TempDir dir;
  // No flush record exists for this file, so the two trailing zeros must survive the append open.
  Create(dir / "log", "data\0\0"s);
  LogFile file;
  ASSERT_TRUE(file.Open((dir / "log").string(), true));
  EXPECT_EQ(Contents(dir / "log"), "data\0\0"s);
}

// Every write goes to the end, so a file that another program empties gets no hole of zeros.
TEST(LogFileTest, AFileEmptiedByAnotherProgramGetsNoHole) {
  TempDir dir;
  LogFile file;
  ASSERT_TRUE(file.Open((dir / "log").string(), false));
  file.Write(Bytes("first block"));
  // Another program empties the file while LogFile still holds it open.
  std::filesystem::resize_file(dir / "log", 0);
  file.Write(Bytes("next"));
  // Had the write gone to the old offset 11, eleven zeros would precede "next".
  EXPECT_EQ(Contents(dir / "log"), "next");
}

enum class PathChange { Moved, Deleted, MovedAndRecreated };

class LogFileFollowTest : public testing::TestWithParam<PathChange> {};

// As log rotation does it: the open file goes away from the path, and what comes after goes
// to the path again, while the old file keeps what it had.
TEST_P(LogFileFollowTest, GoesOnInANewFileAtThePath) {
  TempDir dir;
  const std::filesystem::path path = dir / "log";
  LogFile file;
  ASSERT_TRUE(file.Open(path.string(), false));
  file.Write(Bytes("before"));
  // False while the path still names the open file.
  EXPECT_FALSE(file.FollowPath());
  if (GetParam() == PathChange::Deleted)
    std::filesystem::remove(path);
  else
    std::filesystem::rename(path, dir / "log.1");
  // The new file keeps "new:": following the path continues in it rather than emptying it.
  if (GetParam() == PathChange::MovedAndRecreated) Create(path, "new:");

  // True once it has switched to the file now at the path (or created one); the second call is
  // false because path and file agree again.
  EXPECT_TRUE(file.FollowPath());
  EXPECT_FALSE(file.FollowPath());
  file.Write(Bytes("after"));
  file.Close();
  EXPECT_EQ(Contents(path), GetParam() == PathChange::MovedAndRecreated ? "new:after" : "after");
  if (GetParam() != PathChange::Deleted) {
    EXPECT_EQ(Contents(dir / "log.1"), "before");
  }
}

// Names each instance after its PathChange.
INSTANTIATE_TEST_SUITE_P(Changes, LogFileFollowTest,
                         testing::Values(PathChange::Moved, PathChange::Deleted,
                                         PathChange::MovedAndRecreated),
                         [](const auto& p) {
                           switch (p.param) {
                             case PathChange::Moved: return "Moved";
                             case PathChange::Deleted: return "Deleted";
                             default: return "MovedAndRecreated";
                           }
                         });

// "link/../log" is where the kernel puts it, not where tidying the text would: a file opened
// so has not moved.
TEST(LogFileTest, APathThroughALinkAndDotDotIsFollowedAsTheKernelResolvesIt) {
  TempDir dir;
  std::filesystem::create_directories(dir / "real/sub");
  // "link" points into real/sub, so the kernel takes "link/.." to real, not to dir.
  std::filesystem::create_directory_symlink(dir / "real/sub", dir / "link");
  LogFile file;
  ASSERT_TRUE(file.Open((dir / "link/../log").string(), false));
  file.Write(Bytes("a"));
  // False: the comparison uses the kernel's resolution, so this open file counts as still at its
  // path.
  EXPECT_FALSE(file.FollowPath());
  file.Write(Bytes("b"));
  EXPECT_EQ(Contents(dir / "real/log"), "ab");
  EXPECT_FALSE(std::filesystem::exists(dir / "log"));
}

TEST(LogFileTest, FollowingAPathWhoseFolderIsGoneIsAFileError) {
  TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  LogFile file;
  ASSERT_TRUE(file.Open((dir / "sub/log").string(), false));
  // With the folder gone, there is no path to reopen at.
  std::filesystem::remove_all(dir / "sub");
  try {
    file.FollowPath();
    FAIL() << "no error";
  } catch (const FileError& error) {
    EXPECT_EQ(error.Cause(), FileErrorCause::kFileNotFound);
  }
}

TEST(LogFileTest, CreatesAMissingFileWithTheUsersUmask) {
  TempDir dir;
  // 027 masks out group write and all rights for others: 0666 & ~027 = 0640.
  const mode_t old = umask(027);
  LogFile file;
  const bool opened = file.Open((dir / "new.log").string(), false);
  // umask is process-wide, so it is restored before the ASSERT, which could return early and leave
  // it changed.
  umask(old);
  ASSERT_TRUE(opened);
  struct stat status {};
  ASSERT_EQ(stat((dir / "new.log").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
}

TEST(LogFileTest, FailsOnPathsThatCannotBeOpened) {
  TempDir dir;
  Create(dir / "plain", "x");
  // An empty path, a missing folder, a path through a regular file, and a folder itself: each must
  // fail and leave the object closed.
  for (const std::string& path : {std::string(), (dir / "missing/log").string(),
                                  (dir / "plain/log").string(), dir.path().string()}) {
    LogFile file;
    EXPECT_FALSE(file.Open(path, false)) << path;
    EXPECT_FALSE(file.IsOpen()) << path;
  }
}

TEST(LogFileTest, OpensPathsLongerThanTheOldLimit) {
  TempDir dir;
  std::filesystem::path folder = dir.path();
  // Six folders of 100 characters each give a path of more than 600 characters.
  for (int i = 0; i < 6; ++i) folder /= std::string(100, static_cast<char>('a' + i));
  std::filesystem::create_directories(folder);
  const std::filesystem::path path = folder / "log.bin";
  ASSERT_GT(path.string().size(), 600u);
  LogFile file;
  ASSERT_TRUE(file.Open(path.string(), false));
  file.Write(Bytes("x"));
  EXPECT_EQ(Contents(path), "x");
}

TEST(LogFileTest, HandsEveryBlockToTheSystemAtOnce) {
  TempDir dir;
  LogFile file;
  ASSERT_TRUE(file.Open((dir / "log").string(), false));
  file.Write(Bytes("first"));
  // Read through another descriptor while the file is still open, so a write held in a user-space
  // buffer would not show up here.
  EXPECT_EQ(Contents(dir / "log"), "first");  // read through another descriptor, still open
  file.Write(Bytes(""));
  file.Write(Bytes(std::string("\0\r\n\xff", 4)));
  // The empty write changes nothing; the four raw bytes pass unaltered, so 5 + 4 = 9 bytes.
  EXPECT_EQ(Contents(dir / "log"), std::string("first\0\r\n\xff", 9));
  EXPECT_EQ(file.Size(), 9u);
}

TEST(LogFileTest, NamesTheFileByItsFullPath) {
  TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  const auto old = std::filesystem::current_path();
  // The relative path is resolved from dir; the working directory is restored before any ASSERT
  // can return early.
  std::filesystem::current_path(dir.path());
  LogFile file;
  const bool opened = file.Open("./sub/../log.txt", false);
  std::filesystem::current_path(old);
  ASSERT_TRUE(opened);
  // canonical(dir) because the temporary folder itself may lie behind a link; Path is absolute and
  // free of "." and "..".
  EXPECT_EQ(file.Path(), (std::filesystem::canonical(dir.path()) / "log.txt").string());
}

TEST(LogFileTest, WritingAClosedFileIsAnInvalidHandleAndClosingTwiceIsHarmless) {
  TempDir dir;
  LogFile never;
  try {
    // A never-opened file has no name, hence "an unnamed file" in the message.
    never.Write(Bytes("x"));
    FAIL() << "no error";
  } catch (const FileError& error) {
    EXPECT_EQ(error.Cause(), FileErrorCause::kInvalidFile);
    EXPECT_EQ(error.Message(), "An incorrect file handle was associated with an unnamed file.");
  }
  LogFile file;
  ASSERT_TRUE(file.Open((dir / "log").string(), false));
  file.Close();
  file.Close();
  EXPECT_FALSE(file.IsOpen());
  EXPECT_THROW(file.Write(Bytes("x")), FileError);
  // Writing nothing to a closed file does not throw.
  EXPECT_NO_THROW(file.Write(Bytes("")));
}

TEST(LogFileTest, AFullDeviceIsADiskFull) {
  LogFile file;
  // /dev/full fails every write with ENOSPC, which maps to kDiskFull.
  ASSERT_TRUE(file.Open("/dev/full", false));
  try {
    file.Write(Bytes("x"));
    FAIL() << "no error";
  } catch (const FileError& error) {
    EXPECT_EQ(error.Cause(), FileErrorCause::kDiskFull);
    EXPECT_EQ(error.Message(), "Disk full while accessing /dev/full.");
  }
}

// A block the file-size limit cuts short is partly written before the error: it must come
// back out, leaving the whole blocks before it.
TEST(LogFileTest, AShortWriteIsADiskFullAndLeavesNoTornBlock) {
  TempDir dir;
  const std::string path = (dir / "log").string();
  // In a child because the file-size limit and the signal setting are process-wide.
  const auto result = testing_support::RunInChild([&] {
    // Ignoring SIGXFSZ turns crossing the limit into a failed or short write instead of the end of
    // the process.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{10000, 10000};
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    LogFile file;
    EXPECT_TRUE(file.Open(path, false));
    file.Write(Bytes(std::string(8000, 'a')));
    try {
      // 8000 + 4096 = 12096 exceeds the 10000 limit, so only 2000 'b' bytes get in before the
      // failure; LogFile must remove them again.
      file.Write(Bytes(std::string(4096, 'b')));
      ADD_FAILURE() << "no error";
    } catch (const FileError& error) {
      EXPECT_EQ(error.Cause(), FileErrorCause::kDiskFull);
    }
    EXPECT_EQ(file.Size(), 8000u);
    // 8000 + 2000 reaches the limit exactly, so this block fits whole.
    file.Write(Bytes(std::string(2000, 'c')));  // what fits is still written, after the rest
    EXPECT_EQ(Contents(path), std::string(8000, 'a') + std::string(2000, 'c'));
    return true;
  });
  EXPECT_EQ(result, testing_support::ChildResult::kPassed);
}

struct ErrnoCase {
  int error;
  FileErrorCause cause;
};

class CauseOfErrnoTest : public testing::TestWithParam<ErrnoCase> {};

TEST_P(CauseOfErrnoTest, MapsToItsCause) {
  EXPECT_EQ(CauseOfErrno(GetParam().error), GetParam().cause) << GetParam().error;
}

// Errno values missing from the mapping, such as EINVAL, and 0 itself fall back to kGeneric.
INSTANTIATE_TEST_SUITE_P(
    Errnos, CauseOfErrnoTest,
    testing::Values(ErrnoCase{ENOSPC, FileErrorCause::kDiskFull},
                    ErrnoCase{EDQUOT, FileErrorCause::kDiskFull},
                    ErrnoCase{EFBIG, FileErrorCause::kDiskFull},
                    ErrnoCase{EACCES, FileErrorCause::kAccessDenied},
                    ErrnoCase{EPERM, FileErrorCause::kAccessDenied},
                    ErrnoCase{EROFS, FileErrorCause::kAccessDenied},
                    ErrnoCase{EIO, FileErrorCause::kHardIO},
                    ErrnoCase{ENOENT, FileErrorCause::kFileNotFound},
                    ErrnoCase{ENOTDIR, FileErrorCause::kBadPath},
                    ErrnoCase{ENAMETOOLONG, FileErrorCause::kBadPath},
                    ErrnoCase{EMFILE, FileErrorCause::kTooManyOpenFiles},
                    ErrnoCase{ENFILE, FileErrorCause::kTooManyOpenFiles},
                    ErrnoCase{EBADF, FileErrorCause::kInvalidFile},
                    ErrnoCase{EINVAL, FileErrorCause::kGeneric},
                    ErrnoCase{0, FileErrorCause::kGeneric}));

struct MessageCase {
  FileErrorCause cause;
  const char* expected;
};

class FileErrorMessageTest : public testing::TestWithParam<MessageCase> {};

// The free function and FileError::Message must give the same text for the same cause and path.
TEST_P(FileErrorMessageTest, NamesTheFullPath) {
  EXPECT_EQ(FileErrorMessage(GetParam().cause, "/home/u/Documents/Corvessa/ttyS0port.txt"),
            GetParam().expected);
  EXPECT_EQ(FileError(GetParam().cause, "/home/u/Documents/Corvessa/ttyS0port.txt").Message(),
            GetParam().expected);
}

// A string literal, so it joins the text around it by adjacent-literal concatenation.
#define P "/home/u/Documents/Corvessa/ttyS0port.txt"
INSTANTIATE_TEST_SUITE_P(
    Causes, FileErrorMessageTest,
    testing::Values(
        MessageCase{FileErrorCause::kGeneric, "An unknown error occurred while accessing " P "."},
        MessageCase{FileErrorCause::kFileNotFound, P " was not found."},
        MessageCase{FileErrorCause::kBadPath, P " contains an incorrect path."},
        MessageCase{FileErrorCause::kTooManyOpenFiles,
                    "Could not open " P " because there are too many open files."},
        MessageCase{FileErrorCause::kAccessDenied, "Access to " P " was denied."},
        MessageCase{FileErrorCause::kInvalidFile,
                    "An incorrect file handle was associated with " P "."},
        MessageCase{FileErrorCause::kRemoveCurrentDir,
                    "Could not remove " P " because it is the current directory."},
        MessageCase{FileErrorCause::kDirectoryFull,
                    "Could not create " P " because the directory is full."},
        MessageCase{FileErrorCause::kBadSeek, "Seek failed on " P},
        MessageCase{FileErrorCause::kHardIO,
                    "Encountered a hardware I/O error while accessing " P "."},
        MessageCase{FileErrorCause::kSharingViolation,
                    "Encountered a sharing violation while accessing " P "."},
        MessageCase{FileErrorCause::kLockViolation,
                    "Encountered a locking violation while accessing " P "."},
        MessageCase{FileErrorCause::kDiskFull, "Disk full while accessing " P "."},
        MessageCase{FileErrorCause::kEndOfFile, "Attempted to access " P " past its end."}));
#undef P

TEST(FileErrorMessageTest, SaysAnUnnamedFileWhenThereIsNoName) {
  EXPECT_EQ(FileErrorMessage(FileErrorCause::kDiskFull, ""),
            "Disk full while accessing an unnamed file.");
  // With no name, "an unnamed file" stands in as written, lowercase even at the start of the
  // message.
  EXPECT_EQ(FileErrorMessage(FileErrorCause::kFileNotFound, ""), "an unnamed file was not found.");
}

}  // namespace
