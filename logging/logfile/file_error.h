#pragma once
// Why a log file operation failed, and the text the user sees for it. Operating-system error
// numbers become causes in one place (CauseOfErrno) so every caller reports them alike.

#include <stdexcept>
#include <string>

#include "base/sys_failure.h"

enum class FileErrorCause {
  kGeneric,
  kFileNotFound,
  kBadPath,
  kTooManyOpenFiles,
  kAccessDenied,
  kInvalidFile,
  kRemoveCurrentDir,
  kDirectoryFull,
  kBadSeek,
  kHardIO,
  kSharingViolation,
  kLockViolation,
  kDiskFull,
  kEndOfFile,
};

FileErrorCause CauseOfErrno(int error);

// The message for `cause` naming `path` ("an unnamed file" when it is empty).
std::string FileErrorMessage(FileErrorCause cause, const std::string& path);

// The message is the cause's text alone; FileErrorText (logging/task/failure_reason.h) adds
// the reason where the text does not already say it.
class FileError : public std::runtime_error {
 public:
  FileError(FileErrorCause cause, std::string path);
  // The cause follows from the failure's errno (CauseOfErrno).
  FileError(SysFailure failure, std::string path);

  FileErrorCause Cause() const { return m_cause; }
  const SysFailure& Failure() const { return m_failure; }
  const std::string& Path() const { return m_path; }
  std::string Message() const { return what(); }

 private:
  FileErrorCause m_cause;
  SysFailure m_failure;
  std::string m_path;
};
