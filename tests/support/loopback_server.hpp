#pragma once
// A cpp-httplib server on 127.0.0.1 with a port of its own, running on a thread for the life
// of the fixture. Handlers are registered on server() before start().
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <thread>

namespace brassmoor::testing {

class LoopbackServer {
 public:
  LoopbackServer() = default;
  ~LoopbackServer() { stop(); }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  httplib::Server& server() { return m_server; }

  void start() {
    // Every request passes the pre-routing hook, so this counts what the handlers were asked.
    m_server.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
      ++m_requests;
      return httplib::Server::HandlerResponse::Unhandled;
    });
    // One request per connection: a connection the client dropped mid-body is not then
    // held open waiting for a next request while the server stops.
    m_server.set_keep_alive_max_count(1);
    m_port = m_server.bind_to_any_port("127.0.0.1");
    if (m_port <= 0) throw std::runtime_error("cannot bind a loopback port");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  void stop() {
    if (!m_thread.joinable()) return;
    m_server.stop();
    m_thread.join();
  }

  int port() const { return m_port; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

  std::size_t request_count() const { return m_requests.load(); }

 private:
  httplib::Server m_server;
  std::thread m_thread;
  int m_port = 0;
  std::atomic<std::size_t> m_requests{0};
};

}  // namespace brassmoor::testing
