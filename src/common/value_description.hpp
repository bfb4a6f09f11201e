#pragma once
// How a value is named in a type error ("invalid type: integer `5`, expected a string"): the
// same words for the records read from disk and for the page's command arguments.
#include <cstddef>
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

// An outside value quoted in an error text shows only its start: a file or an answer can
// hold a string of any size, and an error that repeats all of it reaches the page whole.
inline constexpr std::size_t k_shown_value_chars = 100;
// Enough bytes of a longer value to show its start and to tell that it goes on.
inline constexpr std::size_t k_shown_value_bytes = 4 * (k_shown_value_chars + 1);
inline constexpr std::string_view k_cut_mark = "\xE2\x80\xA6";  // …

struct ShownValue {
  std::string_view text;  // the value, or its first k_shown_value_chars characters
  bool cut = false;       // the value goes on past `text`
};

// Characters are counted as UTF-8 sequences, and a cut never splits one.
ShownValue shown_part(std::string_view value);

// The value whole when it is short enough, else its start followed by the cut mark.
std::string shown_value(std::string_view value);

// string "…": quotes and backslashes escaped, its start only when it is long.
std::string describe_string(std::string_view value);

}  // namespace brassmoor
