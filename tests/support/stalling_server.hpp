#pragma once
// A loopback listener that stops talking: it reads each request and then either never
// answers or sends a response head (and `body_sent` bytes of its body) and goes silent,
// holding every connection open until it is destroyed. Or it never accepts at all: its
// accept queue is kept full, so a new connection is never made.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/raw_listener.hpp"

namespace brassmoor::testing {

enum class Stall { before_head, after_head, never_connects };

class StallingServer {
 public:
  explicit StallingServer(Stall stall, std::string head = "", std::string body_sent = "")
      : m_stall(stall),
        m_head(std::move(head)),
        m_body(std::move(body_sent)),
        m_listener(stall == Stall::never_connects ? 0 : 16) {
    if (stall == Stall::never_connects) {
      // A backlog of 0 queues one connection; two made here fill it for good, and the
      // kernel then drops every further SYN.
      const sockaddr_in& address = m_listener.address();
      for (int i = 0; i < 2; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        (void)::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        m_held.push_back(fd);
      }
      return;
    }
    m_thread = std::thread([this] { serve(); });
  }
  ~StallingServer() {
    m_stopping = true;
    if (m_thread.joinable()) m_thread.join();
    for (int fd : m_held) ::close(fd);
  }
  StallingServer(const StallingServer&) = delete;
  StallingServer& operator=(const StallingServer&) = delete;

  std::string url(const std::string& path) const { return m_listener.url(path); }

 private:
  void serve() {
    while (!m_stopping) {
      const int client = m_listener.accept_briefly();
      if (client < 0) continue;
      m_held.push_back(client);
      // The request head (and whatever body follows in the same reads) is taken and dropped.
      std::string received;
      while (received.find("\r\n\r\n") == std::string::npos && read_some(client, received, 2000)) {
      }
      if (m_stall == Stall::after_head) {
        const std::string reply = m_head + m_body;
        (void)::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
      }
    }
  }

  Stall m_stall;
  std::string m_head;
  std::string m_body;
  RawListener m_listener;
  std::vector<int> m_held;  // only the server thread adds, before the destructor joins it
  std::atomic<bool> m_stopping{false};
  std::thread m_thread;
};

}  // namespace brassmoor::testing
