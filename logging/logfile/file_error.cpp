/*
 * Turns errno values into a few causes and builds the user's message by putting the path into the
 * cause's text at its "%1". Both FileError constructors build the std::runtime_error text through
 * FileErrorMessage, so what() and Message() carry the path. The errno constructor finds the cause
 * with CauseOfErrno; the cause-only one records a write failure with errno 0.
 */
#include "logging/logfile/file_error.h"

#include <cerrno>
#include <string_view>
#include <utility>

// Any errno not listed, 0 included, becomes kGeneric. EFBIG, a file at its size limit, counts as a
// full disk.
FileErrorCause CauseOfErrno(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return FileErrorCause::kDiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
      return FileErrorCause::kAccessDenied;
    case EIO:
      return FileErrorCause::kHardIO;
    case ENOENT:
      return FileErrorCause::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
      return FileErrorCause::kBadPath;
    case EMFILE:
    case ENFILE:
      return FileErrorCause::kTooManyOpenFiles;
    case EBADF:
      return FileErrorCause::kInvalidFile;
    default:
      return FileErrorCause::kGeneric;
  }
}

namespace {

// Each text has exactly one "%1", the place of the file's name.
std::string_view TemplateOf(FileErrorCause cause) {
  // kGeneric, and any value outside the enumerators, falls through to the unknown-error text after
  // the switch.
  switch (cause) {
    case FileErrorCause::kGeneric:
      break;
    case FileErrorCause::kFileNotFound:
      return "%1 was not found.";
    case FileErrorCause::kBadPath:
      return "%1 contains an incorrect path.";
    case FileErrorCause::kTooManyOpenFiles:
      return "Could not open %1 because there are too many open files.";
    case FileErrorCause::kAccessDenied:
      return "Access to %1 was denied.";
    case FileErrorCause::kInvalidFile:
      return "An incorrect file handle was associated with %1.";
    case FileErrorCause::kRemoveCurrentDir:
      return "Could not remove %1 because it is the current directory.";
    case FileErrorCause::kDirectoryFull:
      return "Could not create %1 because the directory is full.";
    case FileErrorCause::kBadSeek:
      return "Seek failed on %1";
    case FileErrorCause::kHardIO:
      return "Encountered a hardware I/O error while accessing %1.";
    case FileErrorCause::kSharingViolation:
      return "Encountered a sharing violation while accessing %1.";
    case FileErrorCause::kLockViolation:
      return "Encountered a locking violation while accessing %1.";
    case FileErrorCause::kDiskFull:
      return "Disk full while accessing %1.";
    case FileErrorCause::kEndOfFile:
      return "Attempted to access %1 past its end.";
  }
  return "An unknown error occurred while accessing %1.";
}

}  // namespace

std::string FileErrorMessage(FileErrorCause cause, const std::string& path) {
  const std::string_view text = TemplateOf(cause);
  // Relies on each text having "%1": skipping its two characters, kDiskFull with "/tmp/a.log"
  // gives "Disk full while accessing /tmp/a.log."
  const size_t mark = text.find("%1");
  std::string message(text.substr(0, mark));
  message += path.empty() ? std::string_view("an unnamed file") : std::string_view(path);
  message += text.substr(mark + 2);
  return message;
}

FileError::FileError(FileErrorCause cause, std::string path)
    : std::runtime_error(FileErrorMessage(cause, path)),
      m_cause(cause),
      m_failure{FailedOperation::kWriteFile, 0},
      m_path(std::move(path)) {}

FileError::FileError(SysFailure failure, std::string path)
    : std::runtime_error(FileErrorMessage(CauseOfErrno(failure.error), path)),
      m_cause(CauseOfErrno(failure.error)),
      m_failure(failure),
      m_path(std::move(path)) {}
