#include "shell/task_pool.hpp"

#include <cstdio>
#include <exception>

#include "common/glib_handle.hpp"

namespace brassmoor::shell {

namespace {

struct Job {
  std::function<void()> task;
};

void run_job(gpointer data, gpointer) {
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
}

}  // namespace

Result<std::unique_ptr<TaskPool>> TaskPool::create() {
  GErrorSlot error;
  // -1: a new worker for every task that finds none idle.
  GThreadPool* pool = g_thread_pool_new(run_job, nullptr, -1, FALSE, error.out());
  if (pool == nullptr) return fail("cannot start the task runtime: " + error.message());
  // Process-wide settings of GLib's unused-thread reserve, which pools without a limit share.
  g_thread_pool_set_max_unused_threads(k_max_idle_workers);
  g_thread_pool_set_max_idle_time(k_idle_worker_ms);
  return std::unique_ptr<TaskPool>(new TaskPool(pool));
}

TaskPool::~TaskPool() { g_thread_pool_free(m_pool, FALSE, TRUE); }

void TaskPool::spawn(std::function<void()> task) {
  auto* job = new Job{std::move(task)};
  GErrorSlot error;
  // A worker that cannot be started leaves the job queued for the next free one.
  if (!g_thread_pool_push(m_pool, job, error.out())) std::fprintf(stderr, "task queued: %s\n", error.message().c_str());
}

}  // namespace brassmoor::shell
