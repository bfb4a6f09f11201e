#include "showcase/support/raw_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace brassmoor::testing {

RawHttpServer::RawHttpServer(std::string reply) : m_reply(std::move(reply)) {
  m_listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (m_listen_fd < 0 || ::bind(m_listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(m_listen_fd, 8) != 0 || ::getsockname(m_listen_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot open a raw loopback listener");
  }
  m_port = ntohs(address.sin_port);
  m_thread = std::thread([this] { serve(); });
}

RawHttpServer::~RawHttpServer() {
  m_stopping = true;
  m_thread.join();
  ::close(m_listen_fd);
}

std::vector<RawHttpServer::Seen> RawHttpServer::requests() const {
  std::lock_guard lock(m_mutex);
  return m_requests;
}

void RawHttpServer::serve() {
  while (!m_stopping) {
    pollfd waiting{m_listen_fd, POLLIN, 0};
    if (::poll(&waiting, 1, 20) <= 0) continue;
    const int client = ::accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::string received;
    char chunk[4096];
    std::size_t head_end = std::string::npos;
    std::size_t body_length = 0;
    for (;;) {
      if (head_end != std::string::npos && received.size() >= head_end + 4 + body_length) break;
      pollfd readable{client, POLLIN, 0};
      if (::poll(&readable, 1, 5000) <= 0) break;
      const ssize_t got = ::recv(client, chunk, sizeof chunk, 0);
      if (got <= 0) break;
      received.append(chunk, static_cast<std::size_t>(got));
      if (head_end == std::string::npos && (head_end = received.find("\r\n\r\n")) != std::string::npos) {
        // Content-Length in any letter case; the client under test sends no chunked bodies.
        std::string lower = received.substr(0, head_end);
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (auto at = lower.find("\r\ncontent-length:"); at != std::string::npos) {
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
