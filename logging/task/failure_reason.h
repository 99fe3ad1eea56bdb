#pragma once
// The one place a failure becomes the user's words: a status begins with what could not be
// done ("Unable open file", "Unable open port", "Port error") and goes on with why, worded so
// that the user knows what to do.

#include <string>
#include <string_view>

#include "base/sys_failure.h"
#include "logging/logfile/file_error.h"
#include "logging/logfile/time_index.h"
#include "serial/port_device.h"
#include "serial/port_holders.h"

// The port a failure happened on, for the words only it can give: the group its node belongs
// to, the program that holds it.
struct PortInQuestion {
  const serial::PortOpener& opener;
  const std::string& name;
};

// Why `failure` happened: "permission denied", "no such folder", "is a folder", "read-only
// file system", "disk full", "no such device", "the device refused these settings", who
// holds a busy port, or the system's own text. A failure of a port names its node's group
// and its holder only when `port` is given.
std::string FailureReason(const SysFailure& failure, const PortInQuestion* port = nullptr);

// "<beginning>: <reason>", or the beginning alone when the system gave no error.
std::string WithReason(std::string_view beginning, const SysFailure& failure,
                       const PortInQuestion* port = nullptr);

// A file error's message, with the reason after it where the message does not say it
// already: a failed flush, or a cause without a text of its own.
std::string FileErrorText(const FileError& error);

// "Time index: <what failed>: <reason>; the log goes on without it"; a write's file error is
// worded as FileErrorText words it.
std::string TimeIndexProblemText(const TimeIndexProblem& problem);

// "in use by minicom (pid 1234)": another program that has the port.
std::string InUseBy(const serial::PortHolder& holder);
