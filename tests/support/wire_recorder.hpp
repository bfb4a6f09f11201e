#pragma once
// A loopback HTTP server that keeps every byte each connection sends, as it arrived: a forged
// Host, a header the client should not have sent, or a second request smuggled into a first
// one's body all show in the record. A connection is read until its request head has come
// and then nothing more arrives for a short while (the client is waiting for the answer, so
// whatever else came was sent as part of this request), then answered with the canned reply
// and closed. One connection at a time.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/raw_listener.hpp"

namespace brassmoor::testing {

class WireRecorder {
 public:
  explicit WireRecorder(std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok")
      : m_reply(std::move(reply)) {
    m_thread = std::thread([this] { serve(); });
  }
  ~WireRecorder() {
    m_stopping = true;
    m_thread.join();
  }
  WireRecorder(const WireRecorder&) = delete;
  WireRecorder& operator=(const WireRecorder&) = delete;

  std::string url(const std::string& path) const { return m_listener.url(path); }
  std::string host() const { return m_listener.host(); }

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
      const int client = m_listener.accept_briefly();
      if (client < 0) continue;
      std::string received;
      for (;;) {
        const bool have_head = received.find("\r\n\r\n") != std::string::npos;
        if (!read_some(client, received, have_head ? 150 : 5000)) break;
      }
      {
        std::lock_guard lock(m_mutex);
        m_connections.push_back(received);
      }
      (void)::send(client, m_reply.data(), m_reply.size(), MSG_NOSIGNAL);
      ::shutdown(client, SHUT_WR);
      // Let the client read the reply before the connection goes.
      std::string after_reply;
      while (read_some(client, after_reply, 1000)) after_reply.clear();
      ::close(client);
    }
  }

  std::string m_reply;
  RawListener m_listener;
  std::atomic<bool> m_stopping{false};
  std::thread m_thread;
  mutable std::mutex m_mutex;
  std::vector<std::string> m_connections;
};

}  // namespace brassmoor::testing
