/*
 * Watches the device folder on its own thread and posts WM_PORTS_CHANGED to the owner after each
 * change. The destructor writes to the eventfd to wake poll, then joins the thread before closing
 * that eventfd.
 */
#include "logging/ports/port_arrivals.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

PortArrivals::PortArrivals(const std::string& deviceFolder, PortOwner& owner)
    : m_watch(deviceFolder), m_owner(owner), m_stop(::eventfd(0, EFD_CLOEXEC)) {
  // Without a working watch or eventfd, no thread starts and nothing is ever posted.
  if (m_watch.error() == 0 && m_stop >= 0) m_thread = std::thread(&PortArrivals::Run, this);
}

PortArrivals::~PortArrivals() {
  if (m_thread.joinable()) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_stop, &one, sizeof one);
    m_thread.join();
  }
  if (m_stop >= 0) ::close(m_stop);
}

void PortArrivals::Run() {
  for (;;) {
    pollfd ready[] = {{m_watch.fd(), POLLIN, 0}, {m_stop, POLLIN, 0}};
    if (::poll(ready, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // A stop request wins over a folder change reported in the same wake.
    if (ready[1].revents != 0) return;
    if (m_watch.Changed()) m_owner.PostPortMessage(WM_PORTS_CHANGED, 0, 0);
  }
}
