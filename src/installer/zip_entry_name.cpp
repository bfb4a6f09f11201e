#include "installer/zip_entry_name.hpp"

#include <string>
#include <vector>

namespace brassmoor {

namespace {
bool is_separator(char c) { return c == '/' || c == '\\'; }
bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
}  // namespace

Result<std::filesystem::path> zip_entry_relative_path(std::string_view name) {
  const auto outside = [&] { return fail(std::string(name) + ": entry name leads outside the install folder"); };
  if (!name.empty() && is_separator(name.front())) return outside();
  if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':') return outside();

  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    const std::string_view part = name.substr(start, end - start);
    if (part == "..") {
      if (parts.empty()) return outside();
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::filesystem::path relative;
  for (auto part : parts) relative /= std::filesystem::path(part);
  return relative;
}

}  // namespace brassmoor
