#pragma once
// Stand-ins for what the shell lends a command: a reply that keeps its answer, channels that
// keep what they are sent, and task runners that run on a thread, inline or when told.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "ipc/ipc.hpp"

namespace brassmoor::testing {

// Keeps the first answer for the test to read or wait on; counts every answer.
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
  // The value it was resolved with, if it was.
  std::optional<Json> resolved() {
    std::lock_guard lock(m_mutex);
    if (!m_answer || !*m_answer) return std::nullopt;
    return m_answer->value();
  }
  // The text it was rejected with, if it was.
  std::optional<std::string> rejected() {
    std::lock_guard lock(m_mutex);
    if (!m_answer || *m_answer) return std::nullopt;
    return m_answer->error();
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

enum class ChannelMode { records, refuses };

// Keeps every message it is sent, or refuses them all as a closed page would.
class RecordingChannel : public ProgressChannel {
 public:
  explicit RecordingChannel(ChannelMode mode = ChannelMode::records) : m_mode(mode) {}

  void send(const Json& message) override {
    std::lock_guard guard(m_mutex);
    ++m_attempts;
    if (m_mode == ChannelMode::refuses) throw std::runtime_error("channel closed");
    m_messages.push_back(message);
  }

  std::vector<Json> messages() const {
    std::lock_guard guard(m_mutex);
    return m_messages;
  }
  // The messages as compact JSON, as the page receives them.
  std::vector<std::string> texts() const {
    std::lock_guard guard(m_mutex);
    std::vector<std::string> out;
    for (const auto& message : m_messages) out.push_back(message.dump());
    return out;
  }
  int attempts() const {
    std::lock_guard guard(m_mutex);
    return m_attempts;
  }

 private:
  ChannelMode m_mode;
  mutable std::mutex m_mutex;
  std::vector<Json> m_messages;
  int m_attempts = 0;
};

// Opens a recording channel for every number it is given and remembers which.
class RecordingChannels final : public ChannelOpener {
 public:
  std::shared_ptr<ProgressChannel> open(std::uint64_t id) override {
    std::lock_guard guard(m_mutex);
    m_opened.push_back(id);
    return std::make_shared<RecordingChannel>();
  }
  std::vector<std::uint64_t> opened() const {
    std::lock_guard guard(m_mutex);
    return m_opened;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<std::uint64_t> m_opened;
};

// One thread per task, all joined when the runner goes.
class ThreadRunner final : public TaskRunner {
 public:
  ~ThreadRunner() override { join(); }
  void spawn(std::function<void()> task) override {
    std::lock_guard lock(m_mutex);
    m_threads.emplace_back(std::move(task));
  }
  void join() {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(m_mutex);
      threads.swap(m_threads);
    }
    for (auto& thread : threads) thread.join();
  }

 private:
  std::mutex m_mutex;
  std::vector<std::thread> m_threads;
};

// Runs each task at once, on the spawning thread.
class InlineTasks final : public TaskRunner {
 public:
  void spawn(std::function<void()> task) override { task(); }
};

// Keeps tasks until the test runs them, so it can look between acceptance and work.
class QueuedTasks final : public TaskRunner {
 public:
  void spawn(std::function<void()> task) override { queued.push_back(std::move(task)); }
  void run_all() {
    for (auto& task : queued) task();
    queued.clear();
  }
  std::vector<std::function<void()>> queued;
};

}  // namespace brassmoor::testing
