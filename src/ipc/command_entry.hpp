#pragma once
// The form every command table takes, backend and plugin alike: a constexpr array of entries
// that start with the command's exact `name`, looked up without trimming or case folding.
#include <array>
#include <cstddef>
#include <string_view>

namespace brassmoor {

template <typename Entry, std::size_t N>
constexpr const Entry* find_command(const std::array<Entry, N>& table, std::string_view name) {
  for (const auto& entry : table) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

}  // namespace brassmoor
