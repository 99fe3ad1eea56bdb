/*
 * Turns a SysFailure into the reason shown after a status. FailureReason sends file operations to
 * FileReason and port operations to PortReason. Each of these maps an errno, some only for one
 * operation, to words, and whatever they leave unmapped falls back to strerror. WithReason,
 * FileErrorText and TimeIndexProblemText attach that reason to a beginning or to a file error's
 * message.
 */
#include "logging/task/failure_reason.h"

#include <grp.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <variant>
#include <vector>

namespace {

// The group that may use the device node; serial ports belong to "dialout" on Debian.
std::string GroupOfNode(const std::string& path) {
  struct stat node {};
  // With no path, a node that cannot be stat'ed or a group id without an entry, the hint names
  // dialout, so it always names some group.
  if (path.empty() || ::stat(path.c_str(), &node) != 0) return "dialout";
  group entry{};
  group* found = nullptr;
  // The buffer holds the group's strings, member names included. getgrgid_r fails with ERANGE on a
  // larger entry, and that case also falls back to dialout.
  std::vector<char> buffer(16384);
  if (::getgrgid_r(node.st_gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
    return "dialout";
  return found->gr_name;
}

bool IsFileOperation(FailedOperation operation) {
  switch (operation) {
    case FailedOperation::kOpenFile:
    case FailedOperation::kWriteFile:
    case FailedOperation::kFlushFile:
    case FailedOperation::kReadFile:
    // A failed settings write is worded like a log file's failure.
    case FailedOperation::kWriteSettings:
      return true;
    case FailedOperation::kOpenPort:
    case FailedOperation::kWaitOnPort:
    case FailedOperation::kWaitForDevice:
      break;
  }
  return false;
}

std::optional<std::string> FileReason(const SysFailure& failure) {
  switch (failure.error) {
    case EACCES:
    case EPERM:
      return "permission denied";
    case ENOENT:
    case ENOTDIR:
      // Files are made when missing, so only a read misses the file itself.
      return failure.operation == FailedOperation::kReadFile ? "no such file" : "no such folder";
    case EISDIR:
      return "is a folder";
    case EROFS:
      return "read-only file system";
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return "disk full";
    case EIO:
      // EIO is worded only for a flush, where data handed over earlier did not reach the disk; any
      // other operation gets strerror's text.
      if (failure.operation == FailedOperation::kFlushFile)
        return "the disk could not store what was written";
      break;
  }
  return std::nullopt;
}

std::optional<std::string> PortReason(const SysFailure& failure, const PortInQuestion* port) {
  switch (failure.error) {
    case EACCES:
    case EPERM: {
      // Without a port no node path is known, and GroupOfNode then names dialout.
      const std::string group = GroupOfNode(port ? port->opener.DevicePath(port->name) : "");
      return "permission denied (add your user to the '" + group +
             "' group, then log in again)";
    }
    case EBUSY:
      // When no holder is found, the break leads to strerror's text for EBUSY.
      if (port)
        if (const auto holder = port->opener.HolderOf(port->name)) return InUseBy(*holder);
      break;
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return "no such device";
    case EINVAL:
      if (failure.operation == FailedOperation::kOpenPort)
        return "the device refused these settings";
      break;
    case EIO:
      if (failure.operation == FailedOperation::kWaitOnPort) return "the device stopped answering";
      break;
    case ENOSPC:
      // For the wait on a returning device, ENOSPC means the inotify watch limit was reached, not
      // a full disk.
      if (failure.operation == FailedOperation::kWaitForDevice)
        return "no folder watches left (raise fs.inotify.max_user_watches)";
      break;
  }
  return std::nullopt;
}

}  // namespace

std::string FailureReason(const SysFailure& failure, const PortInQuestion* port) {
  const std::optional<std::string> reason =
      IsFileOperation(failure.operation) ? FileReason(failure) : PortReason(failure, port);
  return reason ? *reason : std::strerror(failure.error);
}

std::string WithReason(std::string_view beginning, const SysFailure& failure,
                       const PortInQuestion* port) {
  std::string text(beginning);
  if (failure.error != 0) text += ": " + FailureReason(failure, port);
  return text;
}

std::string FileErrorText(const FileError& error) {
  const SysFailure& failure = error.Failure();
  // A cause other than kGeneric already states its reason in the message, except after a flush,
  // whose message always gets the reason added. An error of 0 has no reason to add.
  const bool said = error.Cause() != FileErrorCause::kGeneric &&
                    failure.operation != FailedOperation::kFlushFile;
  if (said || failure.error == 0) return error.Message();
  return error.Message() + " (" + FailureReason(failure) + ")";
}

std::string TimeIndexProblemText(const TimeIndexProblem& problem) {
  // The problem holds either a failed step with its SysFailure or a FileError from a write.
  const auto* step = std::get_if<IndexStepFailure>(&problem);
  const std::string what =
      step ? WithReason(step->step, step->failure) : FileErrorText(std::get<FileError>(problem));
  return "Time index: " + what + "; the log goes on without it";
}

std::string InUseBy(const serial::PortHolder& holder) {
  return "in use by " + holder.program + " (pid " + std::to_string(holder.pid) + ")";
}
