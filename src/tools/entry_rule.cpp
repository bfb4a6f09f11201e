/*
 * Accepts an entry only if it is relative and none of the segments split at either slash kind is
 * "..", then places it under the install folder with backslashes turned into slashes.
 */
#include "tools/entry_rule.hpp"

#include <string>

namespace brassmoor {

namespace {
bool is_separator(char c) { return c == '/' || c == '\\'; }
bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
}  // namespace

bool passes_entry_rule(std::string_view entry) {
  if (entry.empty()) return false;
  if (is_separator(entry.front())) return false;  // a root, or a share or device prefix
  if (entry.size() >= 2 && is_ascii_letter(entry[0]) && entry[1] == ':') return false;  // a drive prefix
  std::size_t start = 0;
  // Runs once past the last separator so the final segment is checked too: "a\.." splits into "a"
  // and "..", and fails on the second.
  while (start <= entry.size()) {
    std::size_t end = start;
    while (end < entry.size() && !is_separator(entry[end])) ++end;
    if (entry.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

std::filesystem::path entry_path(const std::filesystem::path& install_dir, std::string_view entry) {
  std::string native(entry);
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  return install_dir / std::filesystem::path(native).relative_path();
}

}  // namespace brassmoor
