#pragma once
// The socket side of the hand-written test servers (those that must see or send bytes no HTTP
// library would: a stalled answer, a forged header on the wire): a listener on 127.0.0.1 at a
// port the kernel picks, an accept that gives up after a while so the serving thread can see
// that it should stop, and one bounded read.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace brassmoor::testing {

class RawListener {
 public:
  explicit RawListener(int backlog = 16) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    m_address.sin_family = AF_INET;
    m_address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof m_address;
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&m_address), sizeof m_address) != 0 ||
        ::listen(m_fd, backlog) != 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&m_address), &length) != 0) {
      if (m_fd >= 0) ::close(m_fd);
      throw std::runtime_error("cannot open a loopback listener");
    }
  }
  ~RawListener() { ::close(m_fd); }
  RawListener(const RawListener&) = delete;
  RawListener& operator=(const RawListener&) = delete;

  int port() const { return ntohs(m_address.sin_port); }
  const sockaddr_in& address() const { return m_address; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port()); }
  std::string url(const std::string& path) const { return "http://" + host() + path; }

  // The next connection (close-on-exec), or -1 when none came within 20 ms.
  int accept_briefly() const {
    pollfd waiting{m_fd, POLLIN, 0};
    if (::poll(&waiting, 1, 20) <= 0) return -1;
    return ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
  }

 private:
  int m_fd = -1;
  sockaddr_in m_address{};
};

// Appends what `client` sends within `timeout_ms` (one read of at most 16 KiB); false when
// nothing came in that time or the connection ended.
inline bool read_some(int client, std::string& into, int timeout_ms) {
  pollfd readable{client, POLLIN, 0};
  if (::poll(&readable, 1, timeout_ms) <= 0) return false;
  char chunk[16384];
  const ssize_t got = ::recv(client, chunk, sizeof chunk, 0);
  if (got <= 0) return false;
  into.append(chunk, static_cast<std::size_t>(got));
  return true;
}

}  // namespace brassmoor::testing
