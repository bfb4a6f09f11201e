#pragma once
// The body of one JSON string (RFC 8259): the text after its opening quote up to its closing
// quote, escapes and surrogate pairs resolved. Both JSON readers (the records on disk and the
// page's messages) decode strings here and tell each fault in their own words.
//
// Hand-written because neither reader can take a library's decoder: each needs the fault and
// where it showed, and the page's reader takes plain runs whole for its megabyte strings.
#include <cstddef>
#include <string>
#include <string_view>

namespace brassmoor {

enum class JsonStringFault {
  none,
  unterminated,                // the text ends before the closing quote, outside an escape
  escape_cut_short,            // the text ends inside an escape
  control_character,           // a raw byte below 0x20
  unknown_escape,              // a backslash followed by no escape letter
  bad_hex_digit,               // \u without four hex digits
  lone_trailing_surrogate,     // \uDC00..\uDFFF with no leading surrogate before it
  lone_leading_surrogate,      // \uD800..\uDBFF followed by no \u escape
  unpaired_leading_surrogate,  // \uD800..\uDBFF followed by a \u escape that is no trailing surrogate
};

struct JsonStringEnd {
  JsonStringFault fault = JsonStringFault::none;
  // No fault: the offset just past the closing quote. A fault: the offset of the byte that
  // showed it (the text's size when the text ended): the control character, the letter after
  // the backslash, the first byte that is not a hex digit, or the last hex digit of the
  // escape that showed a surrogate fault.
  std::size_t at = 0;
  // The offset of the backslash of the escape at fault: for the surrogate faults the one of
  // the surrogate that has no partner.
  std::size_t escape = 0;
};

// Decodes the string whose body starts at `start` (just past its opening quote), appending
// its text to `out`. Bytes from 0x20 up are taken as they are, without a check of their UTF-8.
// At most `keep` bytes are appended; the rest is still read and checked up to the closing
// quote (for quoting the start of a value that may be huge).
JsonStringEnd decode_json_string(std::string_view text, std::size_t start, std::string& out,
                                 std::size_t keep = std::string::npos);

}  // namespace brassmoor
