#pragma once
// The application handle every folder-reaching command receives. It carries the
// identifier and the one way the per-user folders are found, so tests can hand a
// command a private environment without touching the process's own.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brassmoor {

inline constexpr std::string_view k_app_identifier = "studio.brassmoor.launcher";

using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// Reads the process environment (getenv).
std::optional<std::string> process_env(std::string_view name);

struct App {
  std::string identifier{k_app_identifier};
  EnvLookup env = process_env;
};

}  // namespace brassmoor
