// The task runtime: no number of blocked tasks keeps a later one waiting, and freeing it
// waits for its tasks.
#include "shell/task_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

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
  auto release = [&] {
    {
      std::lock_guard lock(mutex);
      released = true;
    }
    changed.notify_all();
  };
  // Freeing the pool waits for its tasks: they are released first, even after a failed
  // assertion, and the pool goes before what they use.
  struct Releaser {
    decltype(release)& run;
    decltype(pool)& tasks;
    ~Releaser() {
      run();
      tasks->reset();
    }
  } releaser{release, pool};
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
  release();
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

// At exit the shell frees what tasks use only after the pool: freeing it must wait for every
// task, queued or running, so none runs on into freed state.
TEST(TaskPool, FreeingThePoolWaitsForEveryTask) {
  auto pool = TaskPool::create();
  ASSERT_TRUE(pool) << pool.error();
  constexpr int k_tasks = 50;
  std::atomic<int> ended{0};
  for (int i = 0; i < k_tasks; ++i) {
    (*pool)->spawn([&ended] {
      std::this_thread::sleep_for(20ms);  // still running when the pool is freed
      ++ended;
    });
  }
  pool->reset();
  EXPECT_EQ(ended.load(), k_tasks);
}

TEST(TaskPool, WaitingUntilIdleEndsWithTheTasksOrAtTheGrace) {
  auto pool = TaskPool::create();
  ASSERT_TRUE(pool) << pool.error();
  EXPECT_TRUE((*pool)->wait_until_idle(0ms)) << "nothing spawned";
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  (*pool)->spawn([released] { released.wait(); });
  EXPECT_FALSE((*pool)->wait_until_idle(50ms)) << "a task still runs";
  release.set_value();
  EXPECT_TRUE((*pool)->wait_until_idle(60s)) << "the task has ended";
}

}  // namespace
}  // namespace brassmoor::shell
