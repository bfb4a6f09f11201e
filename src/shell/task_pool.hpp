#pragma once
// The shell's multi-threaded task runtime: GLib's thread pool without a worker limit. Tasks
// block their worker on file, network and process work for as long as a server takes, so a
// cap would let stalled tasks hold every worker while later ones wait in the queue. Workers
// that finish are kept only a few at a time and only briefly.
#include <glib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "common/glib_handle.hpp"
#include "common/result.hpp"
#include "ipc/ipc.hpp"

namespace brassmoor::shell {

class TaskPool final : public TaskRunner {
 public:
  // Idle workers kept for the next task, and how long one waits before it ends.
  static constexpr int k_max_idle_workers = 4;
  static constexpr unsigned k_idle_worker_ms = 10'000;

  // Fails with GLib's message when no thread can be started.
  static Result<std::unique_ptr<TaskPool>> create();

  // Runs `task` on a worker.
  void spawn(std::function<void()> task) override;

  // True once no task is queued or running, false when some still are after `grace`.
  bool wait_until_idle(std::chrono::milliseconds grace);

  // Runs what is queued and waits for every task to end, so nothing a task uses is freed
  // under it.
  ~TaskPool() override;
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

 private:
  TaskPool() = default;
  static void run_job(gpointer job, gpointer pool);
  void job_ended();

  std::mutex m_mutex;
  std::condition_variable m_idle;
  int m_unfinished = 0;  // spawned and not yet ended
  // Declared last, so it is freed first: freeing it waits for the workers, which still use
  // the members above.
  GThreadPoolPtr m_pool;
};

}  // namespace brassmoor::shell
