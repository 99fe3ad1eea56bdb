/*
 * Reads the /proc/self/task files of this process's threads to list them, name them, add up their
 * context switches, and tell whether one is sleeping in poll or ppoll. Each path is built by
 * TaskFile. WaitUntilBlockedInPoll repeats the check every millisecond until a deadline. An
 * unreadable file gives an empty name, a zero count or a false answer rather than an exception,
 * though ThreadIds can throw.
 */
#include "tests/support/thread_probe.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace testing_support {

namespace {

std::string TaskFile(pid_t tid, const char* name) {
  return "/proc/self/task/" + std::to_string(tid) + "/" + name;
}

bool IsPollCall(long number) {
#ifdef SYS_poll
  // SYS_poll is not defined on every architecture, and where it is missing only ppoll counts.
  if (number == SYS_poll) return true;
#endif
  return number == SYS_ppoll;
}

// Sleeping ('S') with poll or ppoll as the current system call.
bool BlockedInPoll(pid_t tid) {
  std::ifstream syscallFile(TaskFile(tid, "syscall"));
  long number = -1;
  // A running thread shows "running" instead of a number here, so the extraction fails and the
  // answer is false.
  if (!(syscallFile >> number) || !IsPollCall(number)) return false;
  std::ifstream statFile(TaskFile(tid, "stat"));
  std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
  // The name in parentheses may itself contain ')' or spaces, so the last ')' is used; for "1234
  // (worker) S 1 ..." the text from it is ") S ".
  const auto nameEnd = stat.rfind(')');
  return nameEnd != std::string::npos && stat.compare(nameEnd, 4, ") S ") == 0;
}

}  // namespace

pid_t CurrentThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

std::vector<pid_t> ThreadIds() {
  std::vector<pid_t> ids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ids.push_back(static_cast<pid_t>(std::stol(entry.path().filename().string())));
  return ids;
}

std::string ThreadName(pid_t tid) {
  std::ifstream comm(TaskFile(tid, "comm"));
  std::string name;
  std::getline(comm, name);
  return name;
}

uint64_t ContextSwitches(pid_t tid) {
  std::ifstream status(TaskFile(tid, "status"));
  uint64_t total = 0;
  for (std::string line; std::getline(status, line);) {
    // stoull skips the spaces after the colon; 5 voluntary and 2 nonvoluntary switches give 7.
    if (line.starts_with("voluntary_ctxt_switches:") ||
        line.starts_with("nonvoluntary_ctxt_switches:"))
      total += std::stoull(line.substr(line.find(':') + 1));
  }
  return total;
}

bool WaitUntilBlockedInPoll(pid_t tid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!BlockedInPoll(tid)) {
    // The check comes before any sleep, so a thread that is already blocked gives true at once,
    // even with a zero limit.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace testing_support
