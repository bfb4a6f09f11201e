/*
 * Supplies App's default environment lookup, which reads the real process environment through
 * getenv.
 */
#include "platform/app.hpp"

#include <cstdlib>

namespace brassmoor {

std::optional<std::string> process_env(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace brassmoor
