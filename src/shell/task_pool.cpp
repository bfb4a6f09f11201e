#include "shell/task_pool.hpp"

#include <cstdio>
#include <exception>

#include "shell/gobject_ptr.hpp"
#include "shell/page_scope.hpp"

namespace brassmoor::shell {

namespace {

struct Job {
  std::function<void()> task;
  std::uint64_t page;
};

void run_job(gpointer data, gpointer) {
  Job* job = static_cast<Job*>(data);
  {
    PageScope scope(job->page);
    try {
      job->task();
    } catch (const std::exception& error) {
      // A task answers its own call; one that throws past that must not take the process down.
      std::fprintf(stderr, "task failed: %s\n", error.what());
    } catch (...) {
      std::fprintf(stderr, "task failed\n");
    }
  }
  delete job;
}

}  // namespace

Result<std::unique_ptr<TaskPool>> TaskPool::create() {
  GErrorPtr error;
  GThreadPool* pool = g_thread_pool_new(run_job, nullptr, k_max_workers, FALSE, error.out());
  if (pool == nullptr) return fail("cannot start the task runtime: " + error.message());
  return std::unique_ptr<TaskPool>(new TaskPool(pool));
}

void TaskPool::spawn(std::function<void()> task) {
  auto* job = new Job{std::move(task), current_page()};
  // When no new worker can start, GLib still queues the job for the next free one.
  GErrorPtr error;
  g_thread_pool_push(m_pool, job, error.out());
}

}  // namespace brassmoor::shell
