#pragma once
// The backend's start: builds the shell with its services, the command handler and the
// setup step, builds the application context on an 8 MiB start-up thread, and runs the shell
// until the application exits. Every failure ends the process with exit code 101.

namespace brassmoor::program {

inline constexpr int k_fatal_exit_code = 101;
inline constexpr unsigned long k_config_thread_stack_bytes = 8 * 1024 * 1024;  // 0x800000

void run();

}  // namespace brassmoor::program
