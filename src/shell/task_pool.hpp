#pragma once
// The shell's multi-threaded task runtime: GLib's thread pool. Tasks block their worker on
// file, network and process work, so the pool grows to a generous limit instead of queueing
// a long download behind another.
#include <glib.h>

#include <functional>
#include <memory>

#include "common/result.hpp"
#include "lib/ipc.hpp"

namespace brassmoor::shell {

class TaskPool final : public TaskRunner {
 public:
  static constexpr int k_max_workers = 128;

  // Fails with GLib's message when no thread can be started.
  static Result<std::unique_ptr<TaskPool>> create();

  // Runs `task` on a worker, under the page of the calling thread (see page_scope.hpp).
  void spawn(std::function<void()> task) override;

  // Workers are not joined: the process ends with whatever tasks still run.
  ~TaskPool() override = default;

 private:
  explicit TaskPool(GThreadPool* pool) : m_pool(pool) {}
  GThreadPool* m_pool;
};

}  // namespace brassmoor::shell
