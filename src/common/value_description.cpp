#include "common/value_description.hpp"

#include <charconv>

namespace brassmoor {

std::string describe_integer(std::int64_t value) { return "integer `" + std::to_string(value) + "`"; }

std::string describe_integer(std::uint64_t value) { return "integer `" + std::to_string(value) + "`"; }

std::string describe_float(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string shown(buffer, end);
  if (shown.find_first_of(".eEn") == std::string::npos) shown += ".0";
  return "floating point `" + shown + "`";
}

std::string describe_boolean(bool value) { return value ? "boolean `true`" : "boolean `false`"; }

}  // namespace brassmoor
