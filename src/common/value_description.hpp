#pragma once
// How a value is named in a type error ("invalid type: integer `5`, expected a string"): the
// same words for the records read from disk and for the page's command arguments.
#include <cstdint>
#include <string>
#include <string_view>

namespace brassmoor {

inline constexpr std::string_view k_null_description = "null";
inline constexpr std::string_view k_sequence_description = "sequence";
inline constexpr std::string_view k_map_description = "map";

std::string describe_integer(std::int64_t value);   // integer `-5`
std::string describe_integer(std::uint64_t value);  // integer `18446744073709551615`
// floating point `1.5`; an integral one keeps a fraction ("1000.0") so it reads as a float.
std::string describe_float(double value);
std::string describe_boolean(bool value);  // boolean `true`

}  // namespace brassmoor
