#pragma once
// A TaskRunner for tests: one thread per task, all joined when the runner goes.
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "lib/ipc.hpp"

namespace brassmoor::test_support {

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

}  // namespace brassmoor::test_support
