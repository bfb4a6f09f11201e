/*
 * Builds the value descriptions that type errors quote. Strings go through shown_part, which
 * counts UTF-8 lead bytes and cuts at a character boundary; shown_value and describe_string add
 * the cut mark when it cut.
 */
#include "common/value_description.hpp"

#include <charconv>

namespace brassmoor {

std::string describe_integer(std::int64_t value) { return "integer `" + std::to_string(value) + "`"; }

std::string describe_integer(std::uint64_t value) { return "integer `" + std::to_string(value) + "`"; }

std::string describe_float(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string shown(buffer, end);
  // to_chars writes the shortest form that reads back exactly, so 1000.0 comes out as "1000". ".0"
  // is added only when there is no point, no exponent and no "n" (as in inf or nan).
  if (shown.find_first_of(".eEn") == std::string::npos) shown += ".0";
  return "floating point `" + shown + "`";
}

std::string describe_boolean(bool value) { return value ? "boolean `true`" : "boolean `false`"; }

ShownValue shown_part(std::string_view value) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // Each byte that is no continuation byte starts a character.
    if ((static_cast<unsigned char>(value[i]) & 0xC0) == 0x80) continue;
    // The check runs on the byte that would start character 101, so a value of exactly 100
    // characters ends the loop uncut.
    if (characters == k_shown_value_chars) return {value.substr(0, i), true};
    ++characters;
  }
  return {value, false};
}

std::string shown_value(std::string_view value) {
  const ShownValue shown = shown_part(value);
  std::string out(shown.text);
  if (shown.cut) out += k_cut_mark;
  return out;
}

std::string describe_string(std::string_view value) {
  const ShownValue shown = shown_part(value);
  std::string out = "string \"";
  for (char c : shown.text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  if (shown.cut) out += k_cut_mark;
  return out + "\"";
}

}  // namespace brassmoor
