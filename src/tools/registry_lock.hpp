#pragma once
// The process-wide lock around every read-modify-write of installs.json.
// A holder that ends by an exception poisons it for the rest of the process.
#include <atomic>
#include <exception>
#include <mutex>
#include <string_view>
#include <type_traits>

#include "common/result.hpp"

namespace brassmoor {

inline constexpr std::string_view k_registry_lock_poisoned = "install registry lock poisoned";

struct InstallRegistryLock {
  std::mutex mutex;
  // Set under the mutex; read without it as well, by readers that must never wait for a
  // writer (the listing on the window's thread).
  std::atomic<bool> poisoned{false};
};

// The one instance; the only process-wide mutable state of the backend.
InstallRegistryLock& install_registry_lock();

// Runs `body` while holding the lock and returns its Result. A poisoned lock is released
// at once with k_registry_lock_poisoned. An exception escaping `body` sets the mark and
// propagates.
template <typename Body>
auto with_install_registry_lock(Body&& body) -> std::invoke_result_t<Body> {
  auto& lock = install_registry_lock();
  std::unique_lock guard(lock.mutex);
  if (lock.poisoned) return fail(std::string(k_registry_lock_poisoned));
  try {
    return body();
  } catch (...) {
    lock.poisoned = true;
    throw;
  }
}

}  // namespace brassmoor
