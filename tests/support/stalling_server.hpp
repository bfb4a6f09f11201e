#pragma once
// A loopback listener that stops talking: it reads each request and then either never
// answers or sends a response head (and `body_sent` bytes of its body) and goes silent,
// holding every connection open until it is destroyed. Or it never accepts at all: its
// accept queue is kept full, so a new connection is never made.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace brassmoor::testing {

enum class Stall { before_head, after_head, never_connects };

class StallingServer {
 public:
  explicit StallingServer(Stall stall, std::string head = "", std::string body_sent = "")
      : m_stall(stall), m_head(std::move(head)), m_body(std::move(body_sent)) {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listen, stall == Stall::never_connects ? 0 : 16) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot open a loopback listener");
    }
    m_port = ntohs(address.sin_port);
    if (stall == Stall::never_connects) {
      // A backlog of 0 queues one connection; two made here fill it for good, and the
      // kernel then drops every further SYN.
      for (int i = 0; i < 2; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        (void)::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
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
    ::close(m_listen);
  }
  StallingServer(const StallingServer&) = delete;
  StallingServer& operator=(const StallingServer&) = delete;

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

 private:
  void serve() {
    while (!m_stopping) {
      pollfd waiting{m_listen, POLLIN, 0};
      if (::poll(&waiting, 1, 20) <= 0) continue;
      const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      m_held.push_back(client);
      // The request head (and whatever body follows in the same reads) is taken and dropped.
      std::string received;
      char chunk[4096];
      while (received.find("\r\n\r\n") == std::string::npos) {
        pollfd readable{client, POLLIN, 0};
        if (::poll(&readable, 1, 2000) <= 0) break;
        const ssize_t got = ::recv(client, chunk, sizeof chunk, 0);
        if (got <= 0) break;
        received.append(chunk, static_cast<std::size_t>(got));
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
  int m_listen = -1;
  int m_port = 0;
  std::vector<int> m_held;  // only the server thread adds, before the destructor joins it
  std::atomic<bool> m_stopping{false};
  std::thread m_thread;
};

}  // namespace brassmoor::testing
