#pragma once
// Wall-clock times as RFC 3339 text and as milliseconds since the epoch.
#include <chrono>
#include <cstdint>
#include <string>

namespace brassmoor {

// RFC 3339 in UTC with whole seconds and a Z suffix ("2026-12-16T06:09:24Z");
// the fraction of a second is dropped, not rounded.
std::string format_rfc3339_utc(std::chrono::system_clock::time_point when);
std::string rfc3339_utc_now();

// Milliseconds since the Unix epoch; a clock set before 1970 gives 0.
std::uint64_t millis_since_epoch(std::chrono::system_clock::time_point when);
std::uint64_t now_millis();

}  // namespace brassmoor
