#pragma once
// A ReplyHandle that keeps its one answer for the test to wait on.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "lib/ipc.hpp"

namespace brassmoor::test_support {

class RecordingReply final : public ReplyHandle {
 public:
  void resolve(Json value) override { settle(Result<Json>(std::move(value))); }
  void reject(std::string text) override { settle(Result<Json>(fail(std::move(text)))); }

  // The answer, once it came (nullopt after `timeout`). Runs `pump` while waiting, so a
  // test on the main thread can keep a GLib loop turning.
  template <typename Pump>
  std::optional<Result<Json>> wait(std::chrono::milliseconds timeout, Pump pump) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(m_mutex);
    while (!m_answer) {
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      lock.unlock();
      pump();
      lock.lock();
      m_changed.wait_for(lock, std::chrono::milliseconds(5));
    }
    return m_answer;
  }
  std::optional<Result<Json>> wait(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return wait(timeout, [] {});
  }
  int answers() {
    std::lock_guard lock(m_mutex);
    return m_count;
  }

 private:
  void settle(Result<Json> answer) {
    std::lock_guard lock(m_mutex);
    ++m_count;
    if (!m_answer) m_answer = std::move(answer);
    m_changed.notify_all();
  }

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::optional<Result<Json>> m_answer;
  int m_count = 0;
};

inline std::shared_ptr<RecordingReply> recording_reply() { return std::make_shared<RecordingReply>(); }

}  // namespace brassmoor::test_support
