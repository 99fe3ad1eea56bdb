#pragma once
// One thread that reads every port whose bytes may gather in the kernel. It sleeps until the
// first of them has bytes, lets the shortest gather time among them pass, and then reads each
// port that has bytes by then. Ports whose bytes come at about the same time so cost one
// wake-up together instead of one each, and a port's bytes never wait longer than its own
// gather time. While the loop holds a port, nothing else reads it.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "serial/counter_look.h"

struct epoll_event;

namespace serial {

// What the loop asks of a port it holds: on the loop's thread, one port at a time.
class GatheringReader {
 public:
  // How long the port's bytes may wait in the kernel before they are read; zero once the
  // port wants its bytes at once again, and then the loop gives it back.
  virtual std::chrono::milliseconds GatherTime() const = 0;
  // Reads what the kernel holds, with the line events that came meanwhile.
  virtual void ReadGathered() = 0;
  // Milliseconds until a look at the line's events that was put off is due; -1: none is.
  virtual int LineLookDueMs() = 0;
  // Takes that look.
  virtual void LookAtLine() = 0;
  // The loop has let go of the port: its device hung up, or it no longer gathers.
  virtual void GivenBack() = 0;

 protected:
  ~GatheringReader() = default;
};

class ReadLoop {
 public:
  // The process's loop (a forked process gets its own); its thread starts with the first Add.
  static ReadLoop& Shared();

  ReadLoop(const ReadLoop&) = delete;
  ReadLoop& operator=(const ReadLoop&) = delete;

  // Reads the port behind `fd` for `reader` from now on; 0 with `id` set, or the errno.
  int Add(int fd, GatheringReader& reader, uint64_t& id);
  // Lets go of the port; once this returns the loop no longer calls its reader.
  void Remove(uint64_t id);

 private:
  struct Port {
    int fd;
    GatheringReader* reader;
    bool held;  // still in the loop's wait; false once given back
    std::optional<CounterLook::Clock::time_point> lookAt;
  };

  ReadLoop();
  void Run();
  // Under m_mutex: what the wait for bytes may block at most (-1: no limit), and the pause
  // that lets the bytes of every held port gather.
  int WaitMs() const;
  std::chrono::milliseconds ShortestGather() const;
  // Reads each port that has bytes now, `most` at a time through `ready`.
  void ServeEveryReadyPort(epoll_event* ready, int most);
  void Serve(uint64_t id, uint32_t events);
  void TakeDueLooks();
  void Fail(int error);
  void GiveBack(Port& port);

  const int m_epoll;
  std::mutex m_mutex;  // held while the loop calls readers, so Remove waits for it
  int m_failure = 0;   // why the loop cannot hold ports; then each reads on its own
  std::unordered_map<uint64_t, Port> m_ports;
  uint64_t m_nextId = 1;
  std::thread m_thread;
};

}  // namespace serial
