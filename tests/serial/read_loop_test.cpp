// The shared read loop: bytes gather before a read, every port it holds is read, and a port
// comes back to its own reader when its device hangs up or it stops gathering.
#include "serial/read_loop.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace serial {
namespace {

using namespace std::chrono_literals;

// A port played by a pipe: the test writes what the line brings.
class PipePort final : public GatheringReader {
 public:
  explicit PipePort(std::chrono::milliseconds gather) : m_gather(gather) {
    if (::pipe2(m_fds, O_NONBLOCK | O_CLOEXEC) != 0)
      throw std::system_error(errno, std::generic_category());
  }
  ~PipePort() {
    for (const int fd : m_fds)
      if (fd >= 0) ::close(fd);
  }
  PipePort(const PipePort&) = delete;
  PipePort& operator=(const PipePort&) = delete;

  int fd() const { return m_fds[0]; }
  void Send(std::string_view bytes) {
    ASSERT_EQ(::write(m_fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void HangUp() {
    ::close(m_fds[1]);
    m_fds[1] = -1;
  }
  void StopGathering() { m_gather = 0ms; }
  void PutOffLook(int ms) { m_lookDue = ms; }
  // Each read waits until the test lets it go on.
  void HoldReads() { m_held = true; }
  void ReleaseReads() {
    {
      std::lock_guard lock(m_mutex);
      m_held = false;
    }
    m_changed.notify_all();
  }

  bool WaitUntil(const std::function<bool()>& done) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, 5s, done);
  }
  std::vector<std::string> Reads() {
    std::lock_guard lock(m_mutex);
    return m_reads;
  }
  // For WaitUntil's conditions, which run under the lock.
  bool hasRead() const { return !m_reads.empty(); }
  bool inRead() const { return m_inRead; }
  bool givenBack() const { return m_givenBack; }
  int looks() const { return m_looks; }

  std::chrono::milliseconds GatherTime() const override { return m_gather.load(); }
  void ReadGathered() override {
    std::unique_lock lock(m_mutex);
    m_inRead = true;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return !m_held; });
    char bytes[256];
    const ssize_t got = ::read(m_fds[0], bytes, sizeof bytes);
    if (got > 0) m_reads.emplace_back(bytes, static_cast<size_t>(got));
    m_inRead = false;
    m_changed.notify_all();
  }
  int LineLookDueMs() override { return m_lookDue.exchange(-1); }
  void LookAtLine() override {
    Change([this] { ++m_looks; });
  }
  void GivenBack() override {
    Change([this] { m_givenBack = true; });
  }

 private:
  void Change(const std::function<void()>& change) {
    {
      std::lock_guard lock(m_mutex);
      change();
    }
    m_changed.notify_all();
  }

  int m_fds[2] = {-1, -1};
  std::atomic<std::chrono::milliseconds> m_gather;
  std::atomic<int> m_lookDue{-1};
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::string> m_reads;
  bool m_held = false;
  bool m_inRead = false;
  bool m_givenBack = false;
  int m_looks = 0;
};

// Holds a port in the shared loop for the length of a test.
class Held {
 public:
  explicit Held(PipePort& port) {
    EXPECT_EQ(ReadLoop::Shared().Add(port.fd(), port, m_id), 0);
  }
  ~Held() { ReadLoop::Shared().Remove(m_id); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  uint64_t m_id = 0;
};

TEST(ReadLoop, BytesOfManyPortsGatherAndEachPortIsReadOnce) {
  PipePort first(300ms), second(300ms);
  const Held heldFirst(first), heldSecond(second);
  first.Send("a1");
  std::this_thread::sleep_for(20ms);
  second.Send("b1");
  first.Send("a2");
  ASSERT_TRUE(first.WaitUntil([&] { return first.hasRead(); }));
  ASSERT_TRUE(second.WaitUntil([&] { return second.hasRead(); }));
  EXPECT_EQ(first.Reads(), std::vector<std::string>{"a1a2"}) << "read before it gathered";
  EXPECT_EQ(second.Reads(), std::vector<std::string>{"b1"});
}

// The loop lets go of a port whose device hung up (after its last bytes) or that wants its
// bytes at once again; its own reader carries on.
TEST(ReadLoop, GivesAPortBack) {
  struct Case {
    const char* name;
    std::function<void(PipePort&)> then;
  };
  const Case cases[] = {
      {"hang-up", [](PipePort& port) { port.HangUp(); }},
      {"no more gathering", [](PipePort& port) { port.StopGathering(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PipePort port(20ms);
    const Held held(port);
    port.Send("last");
    c.then(port);
    ASSERT_TRUE(port.WaitUntil([&] { return port.givenBack(); }));
    EXPECT_EQ(port.Reads(), std::vector<std::string>{"last"});
  }
}

// Once Remove returns, the loop is done with the port: a stop may read it on its own.
TEST(ReadLoop, RemoveWaitsForTheReadUnderWay) {
  PipePort port(10ms);
  auto held = std::make_unique<Held>(port);
  port.HoldReads();
  port.Send("x");
  ASSERT_TRUE(port.WaitUntil([&] { return port.inRead(); }));
  std::atomic<bool> removed{false};
  std::thread remover([&] {
    held.reset();
    removed = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(removed) << "Remove returned while the loop still read the port";
  port.ReleaseReads();
  remover.join();
  EXPECT_TRUE(removed);
}

// An error among a burst's last bytes is seen without waiting for more bytes.
TEST(ReadLoop, APutOffLineLookIsTakenWithoutMoreBytes) {
  PipePort port(10ms);
  const Held held(port);
  port.PutOffLook(30);
  port.Send("burst");
  ASSERT_TRUE(port.WaitUntil([&] { return port.looks() == 1; }));
  EXPECT_EQ(port.Reads(), std::vector<std::string>{"burst"});
}

}  // namespace
}  // namespace serial
