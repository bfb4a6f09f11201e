#pragma once
// What both ways of starting a child share: its argv from our strings, and waiting for it.
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <vector>

#include "common/file_io.hpp"
#include "common/result.hpp"

namespace brassmoor::spawn_parts {

// Pointers into `program` and `args`, which must outlive the result.
inline std::vector<char*> make_argv(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Waits for one child, retrying when a signal interrupts the wait.
inline Result<int> wait_for(pid_t pid) {
  int status = 0;
  for (;;) {
    if (::waitpid(pid, &status, 0) >= 0) return status;
    if (errno != EINTR) return fail(io_error_text(errno));
  }
}

}  // namespace brassmoor::spawn_parts
