/*
 * Serves canned replies on a background thread, taking one connection at a time from a
 * RawListener. Each request is read until its head and announced Content-Length body have arrived,
 * stored as head lines and body under the mutex that requests() also takes, then answered with the
 * fixed reply and closed. The destructor sets the stop flag and joins; the loop checks the flag
 * only between accepts.
 */
#include "showcase/support/raw_http_server.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

namespace brassmoor::testing {

RawHttpServer::RawHttpServer(std::string reply) : m_reply(std::move(reply)), m_listener(8) {
  // The thread starts last, after the reply and listener are in place for serve() to use.
  m_thread = std::thread([this] { serve(); });
}

RawHttpServer::~RawHttpServer() {
  m_stopping = true;
  m_thread.join();
}

std::vector<RawHttpServer::Seen> RawHttpServer::requests() const {
  std::lock_guard lock(m_mutex);
  return m_requests;
}

void RawHttpServer::serve() {
  while (!m_stopping) {
    const int client = m_listener.accept_briefly();
    if (client < 0) continue;
    std::string received;
    std::size_t head_end = std::string::npos;
    std::size_t body_length = 0;
    for (;;) {
      // Reading ends once the head, its 4-byte blank line and the announced body are in; without
      // Content-Length body_length stays 0.
      if (head_end != std::string::npos && received.size() >= head_end + 4 + body_length) break;
      // A failed or timed-out read ends reading, and the request is recorded with whatever
      // arrived.
      if (!read_some(client, received, 5000)) break;
      if (head_end == std::string::npos && (head_end = received.find("\r\n\r\n")) != std::string::npos) {
        // Content-Length in any letter case; the client under test sends no chunked bodies.
        std::string lower = received.substr(0, head_end);
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (auto at = lower.find("\r\ncontent-length:"); at != std::string::npos) {
          // 17 is the length of "\r\ncontent-length:"; strtoull skips the spaces before the
          // number.
          body_length = std::strtoull(lower.c_str() + at + 17, nullptr, 10);
        }
      }
    }
    Seen seen;
    if (head_end != std::string::npos) {
      std::size_t start = 0;
      while (start < head_end) {
        auto end = received.find("\r\n", start);
        if (end > head_end) end = head_end;
        seen.head_lines.push_back(received.substr(start, end - start));
        start = end + 2;
      }
      // The body is everything after the blank line, including any bytes beyond the announced
      // length.
      seen.body = received.substr(head_end + 4);
    }
    {
      std::lock_guard lock(m_mutex);
      m_requests.push_back(std::move(seen));
    }
    std::size_t sent = 0;
    while (sent < m_reply.size()) {
      const ssize_t put = ::send(client, m_reply.data() + sent, m_reply.size() - sent, MSG_NOSIGNAL);
      if (put <= 0) break;
      sent += static_cast<std::size_t>(put);
    }
    ::shutdown(client, SHUT_WR);
    ::close(client);
  }
}

}  // namespace brassmoor::testing
