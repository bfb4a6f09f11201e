// The task runtime: no number of blocked tasks keeps a later one waiting.
#include "shell/task_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

namespace brassmoor::shell {
namespace {

using namespace std::chrono_literals;

TEST(TaskPool, ALaterTaskRunsWhileHundredsOfTasksAreBlocked) {
  auto pool = TaskPool::create();
  ASSERT_TRUE(pool) << pool.error();
  constexpr int k_blocked = 300;  // beyond any worker count a pool would pick for itself
  std::mutex mutex;
  std::condition_variable changed;
  int waiting = 0;
  bool released = false;
  std::atomic<int> ended{0};
  for (int i = 0; i < k_blocked; ++i) {
    (*pool)->spawn([&] {
      std::unique_lock lock(mutex);
      ++waiting;
      changed.notify_all();
      changed.wait(lock, [&] { return released; });
      ++ended;
    });
  }
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 60s, [&] { return waiting == k_blocked; })) << waiting << " tasks started";
  }
  std::promise<void> ran;
  (*pool)->spawn([&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(30s), std::future_status::ready) << "the later task waited for a worker";
  {
    std::lock_guard lock(mutex);
    released = true;
  }
  changed.notify_all();
  for (int i = 0; i < 600 && ended < k_blocked; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(ended.load(), k_blocked);
}

TEST(TaskPool, AThrowingTaskLeavesThePoolWorking) {
  auto pool = TaskPool::create();
  ASSERT_TRUE(pool) << pool.error();
  (*pool)->spawn([] { throw 7; });
  (*pool)->spawn([] { throw std::runtime_error("boom"); });
  std::promise<void> ran;
  (*pool)->spawn([&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(30s), std::future_status::ready);
}

}  // namespace
}  // namespace brassmoor::shell
