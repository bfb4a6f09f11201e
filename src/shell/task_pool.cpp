#include "shell/task_pool.hpp"

#include <cstdio>
#include <exception>

namespace brassmoor::shell {

namespace {

struct Job {
  std::function<void()> task;
};

}  // namespace

void TaskPool::run_job(gpointer data, gpointer pool) {
  Job* job = static_cast<Job*>(data);
  try {
    job->task();
  } catch (const std::exception& error) {
    // A task answers its own call; one that throws past that must not take the process down.
    std::fprintf(stderr, "task failed: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "task failed\n");
  }
  delete job;
  static_cast<TaskPool*>(pool)->job_ended();
}

void TaskPool::job_ended() {
  std::lock_guard lock(m_mutex);
  if (--m_unfinished == 0) m_idle.notify_all();
}

bool TaskPool::wait_until_idle(std::chrono::milliseconds grace) {
  std::unique_lock lock(m_mutex);
  return m_idle.wait_for(lock, grace, [this] { return m_unfinished == 0; });
}

Result<std::unique_ptr<TaskPool>> TaskPool::create() {
  std::unique_ptr<TaskPool> created(new TaskPool());
  GErrorSlot error;
  // -1: a new worker for every task that finds none idle.
  created->m_pool.reset(g_thread_pool_new(&TaskPool::run_job, created.get(), -1, FALSE, error.out()));
  if (!created->m_pool) return fail("cannot start the task runtime: " + error.message());
  // Process-wide settings of GLib's unused-thread reserve, which pools without a limit share.
  g_thread_pool_set_max_unused_threads(k_max_idle_workers);
  g_thread_pool_set_max_idle_time(k_idle_worker_ms);
  return created;
}

TaskPool::~TaskPool() = default;

void TaskPool::spawn(std::function<void()> task) {
  auto* job = new Job{std::move(task)};
  {
    std::lock_guard lock(m_mutex);
    ++m_unfinished;
  }
  GErrorSlot error;
  // A worker that cannot be started leaves the job queued for the next free one.
  if (!g_thread_pool_push(m_pool.get(), job, error.out()))
    std::fprintf(stderr, "task queued: %s\n", error.message().c_str());
}

}  // namespace brassmoor::shell
