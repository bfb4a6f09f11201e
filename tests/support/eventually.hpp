#pragma once
// Waiting in a test for an event that shows only in its effects (a file written, a request
// received): the condition is polled until it holds, up to a ceiling far above what it takes
// on a quiet machine, so that a busy or two-core machine passes too. A test that proves that
// nothing happened waits this way for a later event that would come after it.
#include <chrono>
#include <functional>
#include <thread>

namespace brassmoor::testing {

inline constexpr std::chrono::seconds k_event_ceiling{60};

inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds ceiling = k_event_ceiling) {
  const auto deadline = std::chrono::steady_clock::now() + ceiling;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

}  // namespace brassmoor::testing
