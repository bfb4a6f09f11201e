/*
 * Pulls tokens from one JSON text held as a string_view, and the caller chooses what to read next:
 * peek_kind to look, read_string and skip_value for single values, begin_object/next_key or
 * begin_array/has_element/end_array for containers, and finish after the root. Two indices carry
 * the position: m_next is the next unread byte and m_examined the last byte looked at. take sets
 * m_examined and advances, look only sets it, and every error is positioned from m_examined.
 * m_first holds one flag per open container; begin_object/begin_array push it, and it is popped
 * only when next_key consumes '}' or end_array consumes ']', so those calls must pair. type_error
 * works on copies of the reader, and read_struct drives the reader for a fixed list of fields.
 */
#include "common/json_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <vector>

#include "common/ascii_case.hpp"
#include "common/json_string.hpp"
#include "common/value_description.hpp"

namespace brassmoor {

namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A JSON number past double's range, as it was always shown: infinite when it is huge, zero when
// it is tiny. The power of ten of its first significant digit tells which.
double past_range(std::string_view text) {
  // Clamping the exponent to ±2^40 keeps the later addition of the digit place from overflowing
  // long long.
  constexpr long long k_far = 1LL << 40;
  const bool negative = text.front() == '-';
  if (negative) text.remove_prefix(1);
  const std::size_t e = text.find_first_of("eE");
  const std::string_view mantissa = text.substr(0, e);
  long long power = 0;
  if (e != std::string_view::npos) {
    std::string_view exponent = text.substr(e + 1);
    if (!exponent.empty() && exponent.front() == '+') exponent.remove_prefix(1);
    const auto [end, ec] = std::from_chars(exponent.data(), exponent.data() + exponent.size(), power);
    // An exponent too long for 64 bits: its sign alone decides. Far beyond any text's length either way.
    if (ec != std::errc()) power = exponent.front() == '-' ? -k_far : k_far;
    power = std::clamp(power, -k_far, k_far);
  }
  // With no point, the whole mantissa counts as lying before it.
  const std::size_t dot = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first = mantissa.find_first_of("123456789");
  if (first != std::string_view::npos) {
    // Worked: "1e400" has first 0, dot 1, place 0 and power 400, so infinity; "0.001e-400" has dot
    // 1, first 4, place -3 and power -403, so zero.
    const long long place = first < dot ? static_cast<long long>(dot - first) - 1 : -static_cast<long long>(first - dot);
    power += place;
  }
  // Only out-of-range text reaches here, so a non-negative power means overflow and a negative one
  // means underflow.
  const double magnitude = power >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -magnitude : magnitude;
}

// The number as its type error names it: an integer when it is integral and fits 64 bits.
std::string describe_number(std::string_view text) {
  // Integral means no point and no exponent. Negatives parse as int64 and the rest as uint64, so
  // "18446744073709551615" is still an integer, while one more falls through to the double
  // reading.
  const bool integral = text.find_first_of(".eE") == std::string_view::npos;
  if (integral) {
    if (text.front() == '-') {
      std::int64_t value = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (ec == std::errc() && end == text.data() + text.size()) return describe_integer(value);
    } else {
      std::uint64_t value = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (ec == std::errc() && end == text.data() + text.size()) return describe_integer(value);
    }
  }
  // from_chars reads the decimal point whatever the locale says (strtod took a comma in German).
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // On out_of_range, from_chars leaves value untouched, so past_range supplies the signed infinity
  // or zero.
  if (ec == std::errc::result_out_of_range) value = past_range(text);
  return describe_float(value);
}

}  // namespace

Unexpected JsonReader::error(std::string_view message) const {
  std::size_t line = 1;
  std::size_t column = 0;
  if (m_examined != static_cast<std::size_t>(-1)) {
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < m_examined; ++i) {
      if (m_text[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    column = m_examined - line_start + 1;
  }
  return fail(std::string(message) + " at line " + std::to_string(line) + " column " + std::to_string(column));
}

Unexpected JsonReader::error_at_key(std::string_view message) const {
  JsonReader at_key(m_text);
  at_key.m_examined = m_key_end;
  return at_key.error(message);
}

Unexpected JsonReader::eof_error(std::string_view what) const {
  JsonReader at_end(m_text);
  at_end.m_examined = m_text.empty() ? static_cast<std::size_t>(-1) : m_text.size() - 1;
  return at_end.error(what);
}

void JsonReader::skip_ws() {
  while (!at_end() && is_ws(peek())) take();
}

JsonReader::Kind JsonReader::peek_kind() {
  skip_ws();
  if (at_end()) return Kind::end;
  switch (peek()) {
    case '{':
      return Kind::object;
    case '[':
      return Kind::array;
    case '"':
      return Kind::string;
    case 't':
      return Kind::literal_true;
    case 'f':
      return Kind::literal_false;
    case 'n':
      return Kind::literal_null;
    default:
      // Any other first byte, such as an uppercase letter or a stray '}', is Kind::other. The
      // literal kinds are chosen by their first letter only, and parse_literal checks the rest.
      return (peek() == '-' || ascii_is_digit(peek())) ? Kind::number : Kind::other;
  }
}

Result<std::string> JsonReader::parse_string_body(std::size_t keep) {
  std::string out;
  // keep bounds only the decoded text: the whole body is still scanned, so on success m_next lands
  // just past the closing quote.
  const JsonStringEnd end = decode_json_string(m_text, m_next, out, keep);
  if (end.fault == JsonStringFault::none) {
    m_next = end.at;
    m_examined = end.at - 1;  // the closing quote
    return out;
  }
  // Positioned at the byte that showed the fault, as every other fault of this reader is.
  m_examined = end.at;
  m_next = end.at;
  // For unterminated, end.at equals the text's size, which eof_error replaces by the last byte
  // anyway.
  switch (end.fault) {
    case JsonStringFault::unterminated:
    case JsonStringFault::escape_cut_short:
      return eof_error("EOF while parsing a string");
    case JsonStringFault::control_character:
      return error("control character (\\u0000-\\u001F) found while parsing a string");
    case JsonStringFault::lone_trailing_surrogate:
      return error("invalid unicode code point");
    case JsonStringFault::lone_leading_surrogate:
      // Shown at its last digit, unless the text ends right there.
      if (end.at + 1 >= m_text.size()) return eof_error("EOF while parsing a string");
      return error("lone leading surrogate in hex escape");
    case JsonStringFault::unpaired_leading_surrogate:
      return error("lone leading surrogate in hex escape");
    default:
      return error("invalid escape");
  }
}

// Precondition: the next byte is '-' or a digit. It allows a single leading zero, then an optional
// fraction and exponent that each need at least one digit. What follows the number is left to the
// caller, so "12x" reads 12 here and the 'x' fails later.
Status JsonReader::parse_number() {
  auto need_digit = [this]() -> Status {
    if (at_end()) return eof_error("EOF while parsing a value");
    if (!ascii_is_digit(peek())) {
      look();
      return error("invalid number");
    }
    return ok();
  };
  if (peek() == '-') take();
  TRY_OK(need_digit());
  // "012" is refused at the '1', while "0", "0.5" and "-0" pass.
  if (peek() == '0') {
    take();
    if (!at_end() && ascii_is_digit(peek())) {
      look();
      return error("invalid number");
    }
  } else {
    while (!at_end() && ascii_is_digit(peek())) take();
  }
  if (!at_end() && peek() == '.') {
    take();
    TRY_OK(need_digit());
    while (!at_end() && ascii_is_digit(peek())) take();
  }
  if (!at_end() && (peek() == 'e' || peek() == 'E')) {
    take();
    if (!at_end() && (peek() == '+' || peek() == '-')) take();
    TRY_OK(need_digit());
    while (!at_end() && ascii_is_digit(peek())) take();
  }
  return ok();
}

// Only the word itself is matched: "tru" at the end is an EOF fault, "trux" fails at the 'x', and
// "trueish" reads "true" and leaves "ish" to the caller.
Status JsonReader::parse_literal(std::string_view word) {
  for (char c : word) {
    if (at_end()) return eof_error("EOF while parsing a value");
    if (peek() != c) {
      look();
      return error("expected ident");
    }
    take();
  }
  return ok();
}

std::string JsonReader::describe_next_value() {
  // Callers have checked that a value starts here; its text is consumed so the position
  // of a type error is the end of the offending value, as for the other faults.
  switch (peek_kind()) {
    case Kind::string: {
      take();
      // Read to its end for the position, but only its start is kept for the text.
      auto text = parse_string_body(k_shown_value_bytes);
      // An empty result tells type_error that the value is malformed; this fault's message is
      // dropped here, and skip_value finds it again.
      if (!text) return {};
      return describe_string(*text);
    }
    case Kind::number: {
      const std::size_t start = m_next;
      if (!parse_number()) return {};
      return describe_number(m_text.substr(start, m_next - start));
    }
    case Kind::literal_true:
      return parse_literal("true") ? describe_boolean(true) : std::string();
    case Kind::literal_false:
      return parse_literal("false") ? describe_boolean(false) : std::string();
    case Kind::literal_null:
      return parse_literal("null") ? std::string(k_null_description) : std::string();
    case Kind::array:
      // Containers are only looked at, so their type error is positioned at the opening bracket.
      look();
      return std::string(k_sequence_description);
    case Kind::object:
      look();
      return std::string(k_map_description);
    default:
      return {};
  }
}

Unexpected JsonReader::type_error(std::string_view expected) {
  skip_ws();
  if (at_end()) return eof_error("EOF while parsing a value");
  const Kind kind = peek_kind();
  if (kind == Kind::other) {
    look();
    return error("expected value");
  }
  // The probe is a copy: on success its position, the end of the described value, is adopted; on
  // failure this reader stays at the value's start.
  JsonReader probe = *this;
  std::string what = probe.describe_next_value();
  if (what.empty()) {
    // The value itself is malformed: report that fault instead.
    JsonReader again = *this;
    auto skipped = again.skip_value();
    // Should the second pass find no fault, the message carries no position.
    return fail(skipped ? std::string("expected value") : std::move(skipped).error());
  }
  *this = probe;
  return error("invalid type: " + what + ", expected " + std::string(expected));
}

Result<std::string> JsonReader::read_string(std::string_view expected) {
  skip_ws();
  if (at_end()) return eof_error("EOF while parsing a value");
  if (peek() != '"') return type_error(expected);
  take();
  return parse_string_body();
}

Status JsonReader::begin_object() {
  skip_ws();
  if (at_end()) return eof_error("EOF while parsing a value");
  // The next byte is taken as the opening brace without a check, so callers first confirm
  // Kind::object with peek_kind, as read_struct and skip_value_at do.
  take();
  m_first.push_back(true);
  return ok();
}

Result<std::optional<std::string>> JsonReader::next_key() {
  skip_ws();
  if (at_end()) return eof_error("EOF while parsing an object");
  // The closing brace is checked before the comma, so both "{}" and the brace after the last
  // member end the object here; it is consumed and the flag popped, so objects have no separate
  // end call.
  if (peek() == '}') {
    take();
    m_first.pop_back();
    return std::optional<std::string>{};
  }
  if (!m_first.back()) {
    if (peek() != ',') {
      look();
      return error("expected `,` or `}`");
    }
    take();
    skip_ws();
    if (at_end()) return eof_error("EOF while parsing an object");
    // A comma directly before '}' is refused at the '}'.
    if (peek() == '}') {
      look();
      return error("trailing comma");
    }
  }
  if (peek() != '"') {
    look();
    return error("key must be a string");
  }
  take();
  TRY(key, parse_string_body());
  // Kept so that error_at_key can point at this key's closing quote after later bytes have been
  // examined.
  m_key_end = m_examined;
  skip_ws();
  if (at_end()) return eof_error("EOF while parsing an object");
  if (peek() != ':') {
    look();
    return error("expected `:`");
  }
  take();
  m_first.back() = false;
  return std::optional<std::string>{std::move(key)};
}

Status JsonReader::begin_array() {
  skip_ws();
  if (at_end()) return eof_error("EOF while parsing a value");
  // As with begin_object, the byte is taken unchecked.
  take();
  m_first.push_back(true);
  return ok();
}

Result<bool> JsonReader::has_element() {
  skip_ws();
  if (at_end()) return eof_error("EOF while parsing a list");
  if (peek() == ']') {
    // The ']' is only looked at and the flag stays pushed, so a reader that stops early can still
    // call end_array and have the extra elements reported.
    look();
    return false;
  }
  if (!m_first.back()) {
    if (peek() != ',') {
      look();
      return error("expected `,` or `]`");
    }
    take();
    skip_ws();
    if (at_end()) return eof_error("EOF while parsing a list");
    if (peek() == ']') {
      look();
      return error("trailing comma");
    }
  }
  m_first.back() = false;
  return true;
}

Status JsonReader::end_array() {
  skip_ws();
  if (at_end()) return eof_error("EOF while parsing a list");
  if (peek() == ']') {
    take();
    m_first.pop_back();
    return ok();
  }
  // Reached when the caller stopped calling has_element before the end, as read_struct does after
  // its last field: for a two-field struct, [1,2,3] fails as trailing characters at the '3' and
  // [1,2,] as a trailing comma.
  if (peek() == ',') {
    take();
    skip_ws();
    if (at_end()) return eof_error("EOF while parsing a list");
    look();
    return error(peek() == ']' ? "trailing comma" : "trailing characters");
  }
  look();
  return error("expected `,` or `]`");
}

Status JsonReader::finish() {
  skip_ws();
  if (!at_end()) {
    look();
    return error("trailing characters");
  }
  return ok();
}

Status JsonReader::skip_value() { return skip_value_at(0); }

// depth counts the enclosing containers, with the root at 0, so 128 nested containers pass and the
// 129th is refused at its opening bracket.
Status JsonReader::skip_value_at(int depth) {
  skip_ws();
  if (at_end()) return eof_error("EOF while parsing a value");
  switch (peek_kind()) {
    case Kind::object: {
      if (depth >= k_max_record_depth) {
        look();
        return error("recursion limit exceeded");
      }
      TRY_OK(begin_object());
      for (;;) {
        // When next_key answers nullopt it has already consumed '}' and popped the flag.
        TRY(key, next_key());
        if (!key.has_value()) break;
        TRY_OK(skip_value_at(depth + 1));
      }
      return ok();
    }
    case Kind::array: {
      if (depth >= k_max_record_depth) {
        look();
        return error("recursion limit exceeded");
      }
      TRY_OK(begin_array());
      for (;;) {
        TRY(more, has_element());
        if (!more) break;
        TRY_OK(skip_value_at(depth + 1));
      }
      return end_array();
    }
    case Kind::string: {
      take();
      TRY(text, parse_string_body());
      return ok();
    }
    case Kind::number:
      return parse_number();
    case Kind::literal_true:
      return parse_literal("true");
    case Kind::literal_false:
      return parse_literal("false");
    case Kind::literal_null:
      return parse_literal("null");
    default:
      look();
      return error("expected value");
  }
}

// read_field must consume exactly one value from the current position. Afterwards the reader
// stands past the closing '}' or ']'.
Status read_struct(JsonReader& reader, std::string_view struct_name, std::span<const std::string_view> fields,
                   const std::function<Status(std::size_t)>& read_field) {
  switch (reader.peek_kind()) {
    case JsonReader::Kind::end:
      // At the end of the text, skip_value yields the usual EOF fault.
      return reader.skip_value();
    case JsonReader::Kind::object: {
      TRY_OK(reader.begin_object());
      std::vector<bool> seen(fields.size(), false);
      for (;;) {
        TRY(key, reader.next_key());
        if (!key.has_value()) break;
        std::size_t index = fields.size();
        for (std::size_t i = 0; i < fields.size(); ++i) {
          // A linear search over the field names; with no match, index stays at fields.size().
          if (fields[i] == *key) index = i;
        }
        if (index == fields.size()) {
          TRY_OK(reader.skip_value());
        } else if (seen[index]) {
          // The duplicate is reported at its key, before its value is read.
          return reader.error_at_key("duplicate field `" + *key + "`");
        } else {
          seen[index] = true;
          TRY_OK(read_field(index));
        }
      }
      for (std::size_t i = 0; i < fields.size(); ++i) {
        // The first missing field in declared order is reported at the object's closing brace,
        // which next_key has just taken.
        if (!seen[i]) return reader.error("missing field `" + std::string(fields[i]) + "`");
      }
      return ok();
    }
    case JsonReader::Kind::array: {
      TRY_OK(reader.begin_array());
      for (std::size_t i = 0; i < fields.size(); ++i) {
        TRY(more, reader.has_element());
        if (!more) {
          // Positioned at the ']' that has_element looked at; e.g. three fields and [1] give
          // "invalid length 1, expected struct X with 3 elements".
          return reader.error("invalid length " + std::to_string(i) + ", expected struct " + std::string(struct_name) +
                              " with " + std::to_string(fields.size()) + (fields.size() == 1 ? " element" : " elements"));
        }
        TRY_OK(read_field(i));
      }
      return reader.end_array();
    }
    default:
      // A byte that starts no value gets "expected value" from type_error instead.
      return reader.type_error("struct " + std::string(struct_name));
  }
}

}  // namespace brassmoor
