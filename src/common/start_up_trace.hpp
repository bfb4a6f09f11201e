#pragma once
// Start-up trace points for the start-up timeline bench (bench/start-up). Configured with
// -DBRASSMOOR_STARTUP_TRACE=ON, each point prints one line "trace <monotonic ms> <name>" to
// standard error; in every other build it is an empty inline function. The clock is
// CLOCK_MONOTONIC, the one the bench's screen watcher reads, so both lines meet on one axis.
#include <string_view>

namespace brassmoor {

#ifdef BRASSMOOR_STARTUP_TRACE
inline constexpr bool k_start_up_trace_build = true;
void trace_point(std::string_view name);
// A point the page timed itself: `epoch_ms` on the page's wall clock (performance.timeOrigin +
// performance.now()), moved onto the monotonic axis.
void trace_page_point(std::string_view name, double epoch_ms);
#else
inline constexpr bool k_start_up_trace_build = false;
inline void trace_point(std::string_view) {}
inline void trace_page_point(std::string_view, double) {}
#endif

}  // namespace brassmoor
