#pragma once
// A response body that trickles: a piece every `pace` (one byte by default: never a stall,
// no quiet stretch as long as a second, yet far below any transfer floor). It gives up after `at_most`, so that a
// client with no floor fails its test with a cut-short body instead of holding it for hours.
// Served from cpp-httplib handlers, plain or TLS; stop() before the server stops ends every
// body at once.
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>

namespace brassmoor::testing {

class TricklingBody {
 public:
  explicit TricklingBody(std::chrono::milliseconds pace = std::chrono::milliseconds(100),
                         std::chrono::seconds at_most = std::chrono::seconds(40))
      : m_pace(pace), m_at_most(at_most) {}
  ~TricklingBody() { stop(); }
  TricklingBody(const TricklingBody&) = delete;
  TricklingBody& operator=(const TricklingBody&) = delete;

  // Announces `length` bytes of 'x' and sends them `piece` bytes at a time at the pace.
  void serve(httplib::Response& res, std::size_t length, std::size_t piece = 1) {
    const auto give_up = std::chrono::steady_clock::now() + m_at_most;
    res.set_content_provider(length, "application/octet-stream",
                             [this, give_up, piece](std::size_t, std::size_t left, httplib::DataSink& sink) {
                               const std::string bytes(std::min(piece, left), 'x');
                               if (!sink.write(bytes.data(), bytes.size())) return false;
                               std::unique_lock lock(m_mutex);
                               m_wake.wait_for(lock, m_pace, [this] { return m_stopping; });
                               return !m_stopping && std::chrono::steady_clock::now() < give_up;
                             });
  }

  void stop() {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
    m_wake.notify_all();
  }

 private:
  std::chrono::milliseconds m_pace;
  std::chrono::seconds m_at_most;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_stopping = false;
};

}  // namespace brassmoor::testing
