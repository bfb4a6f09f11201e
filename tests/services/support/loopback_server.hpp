#pragma once
// A cpp-httplib server on 127.0.0.1 with a port of its own, running on a thread for the
// life of the fixture.
#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

namespace brassmoor::test_support {

class LoopbackServer {
 public:
  httplib::Server& server() { return m_server; }

  // Call after registering the handlers.
  void start() {
    // One request per connection: a connection the client dropped mid-body is not then
    // held open waiting for a next request while the server stops.
    m_server.set_keep_alive_max_count(1);
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LoopbackServer() {
    m_server.stop();
    if (m_thread.joinable()) m_thread.join();
  }

  int port() const { return m_port; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

 private:
  httplib::Server m_server;
  std::thread m_thread;
  int m_port = 0;
};

}  // namespace brassmoor::test_support
