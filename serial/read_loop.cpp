#include "serial/read_loop.h"

#include <pthread.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

namespace serial {

namespace {

// Ports found with bytes by one look; more wait for the next look, which comes at once.
constexpr int kMostAtOnce = 64;

}  // namespace

ReadLoop& ReadLoop::Shared() {
  static std::mutex mutex;
  static ReadLoop* loop = nullptr;
  static pid_t owner = 0;
  std::lock_guard lock(mutex);
  // A forked child has none of its parent's threads, so it needs a loop of its own. The loop
  // lives as long as the process: its thread never ends.
  if (loop == nullptr || owner != ::getpid()) {
    loop = new ReadLoop;
    owner = ::getpid();
  }
  return *loop;
}

ReadLoop::ReadLoop() : m_epoll(::epoll_create1(EPOLL_CLOEXEC)) {
  if (m_epoll < 0) m_failure = errno;
}

int ReadLoop::Add(int fd, GatheringReader& reader, uint64_t& id) {
  std::lock_guard lock(m_mutex);
  if (m_failure != 0) return m_failure;
  if (!m_thread.joinable()) {
    try {
      m_thread = std::thread(&ReadLoop::Run, this);
    } catch (const std::system_error& e) {
      return e.code().value();
    }
  }
  epoll_event wanted{};
  wanted.events = EPOLLIN;
  wanted.data.u64 = m_nextId;
  if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &wanted) != 0) return errno;
  id = m_nextId++;
  m_ports.emplace(id, Port{fd, &reader, true, std::nullopt});
  return 0;
}

void ReadLoop::Remove(uint64_t id) {
  std::lock_guard lock(m_mutex);
  const auto found = m_ports.find(id);
  if (found == m_ports.end()) return;
  if (found->second.held) ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, found->second.fd, nullptr);
  m_ports.erase(found);
}

void ReadLoop::Run() {
  // Named for `top -H` and the benchmark, which count it apart from the ports' threads.
  pthread_setname_np(pthread_self(), "corvessa-read");
  std::array<epoll_event, kMostAtOnce> ready{};
  for (;;) {
    int waitMs;
    {
      std::lock_guard lock(m_mutex);
      waitMs = WaitMs();
    }
    const int woken = ::epoll_wait(m_epoll, ready.data(), kMostAtOnce, waitMs);
    if (woken < 0 && errno != EINTR) {
      Fail(errno);
      return;
    }
    if (woken > 0) {
      std::chrono::milliseconds pause;
      {
        std::lock_guard lock(m_mutex);
        pause = ShortestGather();
      }
      // Not waiting on the ports meanwhile: bytes that come now cost no wake-up.
      std::this_thread::sleep_for(pause);
      ServeEveryReadyPort(ready.data(), kMostAtOnce);
    }
    std::lock_guard lock(m_mutex);
    TakeDueLooks();
  }
}

void ReadLoop::ServeEveryReadyPort(epoll_event* ready, int most) {
  int found;
  do {
    found = ::epoll_wait(m_epoll, ready, most, 0);
    std::lock_guard lock(m_mutex);
    for (int i = 0; i < found; ++i) Serve(ready[i].data.u64, ready[i].events);
  } while (found == most);
}

int ReadLoop::WaitMs() const {
  const auto now = CounterLook::Clock::now();
  int shortest = -1;
  for (const auto& [id, port] : m_ports) {
    if (!port.held || !port.lookAt) continue;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*port.lookAt - now).count();
    const int ms = static_cast<int>(std::max<decltype(left)>(left, 0));
    if (shortest < 0 || ms < shortest) shortest = ms;
  }
  return shortest;
}

// Each port's bytes wait at most its own gather time, counted from the first of them.
std::chrono::milliseconds ReadLoop::ShortestGather() const {
  std::optional<std::chrono::milliseconds> shortest;
  for (const auto& [id, port] : m_ports) {
    if (!port.held) continue;
    const std::chrono::milliseconds gather = port.reader->GatherTime();
    if (!shortest || gather < *shortest) shortest = gather;
  }
  return shortest.value_or(std::chrono::milliseconds::zero());
}

void ReadLoop::Serve(uint64_t id, uint32_t events) {
  const auto found = m_ports.find(id);
  if (found == m_ports.end() || !found->second.held) return;
  Port& port = found->second;
  // What came before a hang-up is still the line's.
  if (events & EPOLLIN) port.reader->ReadGathered();
  if ((events & (EPOLLHUP | EPOLLERR)) != 0 ||
      port.reader->GatherTime() == std::chrono::milliseconds::zero()) {
    GiveBack(port);
    return;
  }
  const int lookMs = port.reader->LineLookDueMs();
  port.lookAt = lookMs < 0 ? std::nullopt
                           : std::optional(CounterLook::Clock::now() +
                                           std::chrono::milliseconds(lookMs));
}

void ReadLoop::TakeDueLooks() {
  const auto now = CounterLook::Clock::now();
  for (auto& [id, port] : m_ports) {
    if (!port.held || !port.lookAt || *port.lookAt > now) continue;
    port.lookAt.reset();
    port.reader->LookAtLine();
  }
}

// Only a broken loop descriptor gets here: every port goes back to reading on its own.
void ReadLoop::Fail(int error) {
  std::lock_guard lock(m_mutex);
  m_failure = error;
  for (auto& [id, port] : m_ports)
    if (port.held) GiveBack(port);
}

void ReadLoop::GiveBack(Port& port) {
  ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, port.fd, nullptr);
  port.held = false;
  port.lookAt.reset();
  port.reader->GivenBack();
}

}  // namespace serial
