#pragma once
// A loopback HTTP server that keeps every byte each connection sends, as it arrived: a forged
// Host, a header the client should not have sent, or a second request smuggled into a first
// one's body all show in the record. A connection is read until its request head has come
// and then nothing more arrives for a short while (the client is waiting for the answer, so
// whatever else came was sent as part of this request), then answered with the canned reply
// and closed. One connection at a time.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace brassmoor::testing {

class WireRecorder {
 public:
  explicit WireRecorder(std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok")
      : m_reply(std::move(reply)) {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listen, 16) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot open a loopback listener");
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
  }
  ~WireRecorder() {
    m_stopping = true;
    m_thread.join();
    ::close(m_listen);
  }
  WireRecorder(const WireRecorder&) = delete;
  WireRecorder& operator=(const WireRecorder&) = delete;

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
  std::string host() const { return "127.0.0.1:" + std::to_string(m_port); }

  // What every connection so far sent, oldest first.
  std::vector<std::string> connections() const {
    std::lock_guard lock(m_mutex);
    return m_connections;
  }
  // What the latest connection sent.
  std::optional<std::string> last() const {
    std::lock_guard lock(m_mutex);
    if (m_connections.empty()) return std::nullopt;
    return m_connections.back();
  }

 private:
  void serve() {
    while (!m_stopping) {
      pollfd waiting{m_listen, POLLIN, 0};
      if (::poll(&waiting, 1, 20) <= 0) continue;
      const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::string received;
      char chunk[16384];
      for (;;) {
        const bool have_head = received.find("\r\n\r\n") != std::string::npos;
        pollfd readable{client, POLLIN, 0};
        if (::poll(&readable, 1, have_head ? 150 : 5000) <= 0) break;
        const ssize_t got = ::recv(client, chunk, sizeof chunk, 0);
        if (got <= 0) break;
        received.append(chunk, static_cast<std::size_t>(got));
      }
      {
        std::lock_guard lock(m_mutex);
        m_connections.push_back(received);
      }
      (void)::send(client, m_reply.data(), m_reply.size(), MSG_NOSIGNAL);
      ::shutdown(client, SHUT_WR);
      // Let the client read the reply before the connection goes.
      pollfd drained{client, POLLIN, 0};
      while (::poll(&drained, 1, 1000) > 0 && ::recv(client, chunk, sizeof chunk, 0) > 0) {
      }
      ::close(client);
    }
  }

  std::string m_reply;
  int m_listen = -1;
  int m_port = 0;
  std::atomic<bool> m_stopping{false};
  std::thread m_thread;
  mutable std::mutex m_mutex;
  std::vector<std::string> m_connections;
};

}  // namespace brassmoor::testing
