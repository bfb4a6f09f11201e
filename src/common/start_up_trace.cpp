#include "common/start_up_trace.hpp"

#ifdef BRASSMOOR_STARTUP_TRACE
#include <time.h>

#include <charconv>
#include <cstdio>

namespace brassmoor {

namespace {

double clock_ms(clockid_t clock) {
  timespec at{};
  clock_gettime(clock, &at);
  return static_cast<double>(at.tv_sec) * 1e3 + static_cast<double>(at.tv_nsec) / 1e6;
}

void print(double monotonic_ms, std::string_view name) {
  // A decimal point whatever the locale, for the scripts that read these lines.
  char ms[64];
  const auto [end, ec] = std::to_chars(ms, ms + sizeof ms, monotonic_ms, std::chars_format::fixed, 3);
  // One write per line, so lines from several threads never interleave.
  std::fprintf(stderr, "trace %.*s %.*s\n", static_cast<int>(end - ms), ms, static_cast<int>(name.size()), name.data());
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
