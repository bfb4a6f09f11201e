#pragma once
// The one wildcard match of the program: `*` stands for any run of characters (also none,
// also "/"); every other character stands for itself. Window labels in the permission table
// and the parts of URL scope patterns use it.
#include <cstddef>
#include <string_view>

namespace brassmoor {

constexpr bool glob_matches(std::string_view pattern, std::string_view text) {
  // Iterative, with one backtrack point: enough for `*` as the only special character.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace brassmoor
