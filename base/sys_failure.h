#pragma once
// A failure as it travels up from the device layer and the log file to the task and the
// front ends: what was being done and the system's error number. It stays a value all the
// way up, and FailureReason (logging/task/failure_reason.h) alone turns it into words, so
// every report of the same failure says the same thing.

enum class FailedOperation {
  kOpenFile,        // opening, or making, a log file
  kWriteFile,       // writing a block to a log file
  kFlushFile,       // flushing a log file to the disk
  kReadFile,        // reading a file the user named
  kWriteSettings,   // saving the settings file
  kOpenPort,        // opening a port, or giving it its line
  kWaitOnPort,      // the reader waiting for the open port's events
  kWaitForDevice,   // waiting for a lost device to return
};

struct SysFailure {
  FailedOperation operation;
  int error = 0;  // the errno; 0 when the system gave none
};
