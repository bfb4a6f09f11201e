// Semantic versions (semver.org 2.0.0) by hand: the grammar is small and no packaged C++
// library for it is available here.
#include <charconv>

#include "config/app_context.hpp"

namespace brassmoor::config {

namespace {

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Dot-separated non-empty identifiers; numeric ones in the pre-release part have no leading zero.
bool valid_identifiers(std::string_view text, bool numeric_rule) {
  // An empty tail such as "1.0.0-" or "1.0.0+" fails here. Empty parts between or after dots fail
  // inside the loop.
  if (text.empty()) return false;
  std::size_t start = 0;
  // A trailing dot leaves `start` equal to the size, so one more pass finds an empty part and
  // fails. After the last real part, `start` becomes size + 1, which ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find('.', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view part = text.substr(start, end - start);
    if (part.empty()) return false;
    bool numeric = true;
    for (char c : part) {
      if (!is_identifier_char(c)) return false;
      if (c < '0' || c > '9') numeric = false;
    }
    // Leading zeros are refused only in numeric pre-release identifiers: "01" fails, while "0" and
    // "0a" pass. Build identifiers may keep them.
    if (numeric_rule && numeric && part.size() > 1 && part[0] == '0') return false;
    start = end + 1;
  }
  return true;
}

bool parse_number(std::string_view text, std::uint64_t& out) {
  // The core numbers follow the same rule: "0" passes, "01" fails.
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // A value above the uint64_t range sets an error code, so it fails. The end check ensures every
  // digit was consumed.
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  const auto invalid = [&] { return fail("invalid semantic version: " + std::string(text)); };
  SemVer version;
  std::string_view core = text;
  // Build metadata is cut at the first '+' before any '-' is sought, because hyphens may appear
  // inside it. For example, "1.2.3-rc.1+b-7" gives build "b-7" and then pre "rc.1".
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    version.build = std::string(core.substr(plus + 1));
    if (!valid_identifiers(version.build, false)) return invalid();
    core = core.substr(0, plus);
  }
  // The first '-' left in the text starts the pre-release, so "1.2.3-rc-1" gives pre "rc-1".
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    version.pre = std::string(core.substr(dash + 1));
    if (!valid_identifiers(version.pre, true)) return invalid();
    core = core.substr(0, dash);
  }
  auto first = core.find('.');
  auto second = first == std::string_view::npos ? first : core.find('.', first + 1);
  if (second == std::string_view::npos || core.find('.', second + 1) != std::string_view::npos) return invalid();
  if (!parse_number(core.substr(0, first), version.major) ||
      !parse_number(core.substr(first + 1, second - first - 1), version.minor) ||
      !parse_number(core.substr(second + 1), version.patch)) {
    return invalid();
  }
  return version;
}

std::string format_semver(const SemVer& version) {
  std::string text =
      std::to_string(version.major) + "." + std::to_string(version.minor) + "." + std::to_string(version.patch);
  // A parsed pre or build part is never empty, so formatting a parsed version gives back its input
  // text.
  if (!version.pre.empty()) text += "-" + version.pre;
  if (!version.build.empty()) text += "+" + version.build;
  return text;
}

}  // namespace brassmoor::config
