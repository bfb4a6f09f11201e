#include "common/start_up_trace.hpp"

#ifdef BRASSMOOR_STARTUP_TRACE
#include <time.h>

#include <cstdio>

namespace brassmoor {

namespace {

double clock_ms(clockid_t clock) {
  timespec at{};
  clock_gettime(clock, &at);
  return static_cast<double>(at.tv_sec) * 1e3 + static_cast<double>(at.tv_nsec) / 1e6;
}

void print(double monotonic_ms, std::string_view name) {
  // One write per line, so lines from several threads never interleave.
  std::fprintf(stderr, "trace %.3f %.*s\n", monotonic_ms, static_cast<int>(name.size()), name.data());
}

}  // namespace

void trace_point(std::string_view name) { print(clock_ms(CLOCK_MONOTONIC), name); }

void trace_page_point(std::string_view name, double epoch_ms) {
  const double monotonic = clock_ms(CLOCK_MONOTONIC);
  const double wall = clock_ms(CLOCK_REALTIME);
  print(monotonic - (wall - epoch_ms), name);
}

}  // namespace brassmoor
#endif
