#pragma once
// Commands that exist only in the automation test build, for the end-to-end suite:
//   __test_channel_burst {count, onMessage}  posts count messages {"index": i} on the channel
//       from a worker, out of sequence order (end marker first), then answers null.
//   __test_window_info {}  the "main" window as GTK sees it.
//   __test_task_thread {}  whether a task runs off the main thread.
#include "shell/ipc_dispatch.hpp"

namespace brassmoor::shell {

struct TestCommandEnv {
  TaskRunner& tasks;
  ServiceEnv& env;
  std::string_view window_label;
};

CommandHook make_test_commands(TestCommandEnv env);

}  // namespace brassmoor::shell
