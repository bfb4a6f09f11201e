/*
 * Turns a system_clock time point into RFC 3339 UTC text or a millisecond count; each "now" helper
 * passes the current system_clock time to its formatter.
 */
#include "common/time_text.hpp"

#include <cstdio>
#include <ctime>

namespace brassmoor {

std::string format_rfc3339_utc(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  // floor, not a truncating cast, so a time before the epoch rounds down to the earlier second.
  const auto seconds = floor<std::chrono::seconds>(when);
  const std::time_t t = system_clock::to_time_t(seconds);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

std::string rfc3339_utc_now() { return format_rfc3339_utc(std::chrono::system_clock::now()); }

std::uint64_t millis_since_epoch(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto millis = floor<milliseconds>(when.time_since_epoch()).count();
  // A time before 1970 gives a negative count, which would wrap to a huge value as unsigned, so it
  // is clamped to 0.
  return millis <= 0 ? 0 : static_cast<std::uint64_t>(millis);
}

std::uint64_t now_millis() { return millis_since_epoch(std::chrono::system_clock::now()); }

}  // namespace brassmoor
