#pragma once
// A hand-rolled HTTP server on 127.0.0.1 with a free port, for the transfer tests.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/raw_listener.hpp"

namespace brassmoor::testing {

// A raw one-request-at-a-time server that keeps each request exactly as it arrived, for
// checking the header lines and their order, and that answers with canned bytes.
class RawHttpServer {
 public:
  // `reply` is sent as it stands after the request (head and Content-Length body) was read.
  explicit RawHttpServer(std::string reply);
  ~RawHttpServer();
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  std::string url(const std::string& path) const { return m_listener.url(path); }
  int port() const { return m_listener.port(); }

  struct Seen {
    std::vector<std::string> head_lines;  // request line first, without line ends
    std::string body;
  };
  std::vector<Seen> requests() const;

 private:
  void serve();
  std::string m_reply;
  RawListener m_listener;
  std::atomic<bool> m_stopping{false};
  std::thread m_thread;
  mutable std::mutex m_mutex;
  std::vector<Seen> m_requests;
};

}  // namespace brassmoor::testing
