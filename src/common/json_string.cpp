#include "common/json_string.hpp"

#include <algorithm>
#include <cstdint>

#include "common/utf8.hpp"

namespace brassmoor {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct Hex4 {
  JsonStringFault fault = JsonStringFault::none;
  std::uint32_t value = 0;
  std::size_t at = 0;  // the first byte that is no hex digit, or the text's size
};

// The four hex digits from `at`.
Hex4 read_hex4(std::string_view text, std::size_t at) {
  Hex4 hex;
  for (int i = 0; i < 4; ++i, ++at) {
    // Running out of text inside the digits is kept apart from a bad digit, so readers can report
    // it as EOF.
    if (at >= text.size()) return {JsonStringFault::escape_cut_short, 0, at};
    const int digit = hex_value(text[at]);
    if (digit < 0) return {JsonStringFault::bad_hex_digit, 0, at};
    hex.value = hex.value * 16 + static_cast<std::uint32_t>(digit);
  }
  return hex;
}

bool is_leading_surrogate(std::uint32_t code) { return code >= 0xD800 && code <= 0xDBFF; }
bool is_trailing_surrogate(std::uint32_t code) { return code >= 0xDC00 && code <= 0xDFFF; }

// The escape whose backslash is at `escape`; answers the offset just past it in `at`.
JsonStringEnd decode_escape(std::string_view text, std::size_t escape, std::string& out) {
  const std::size_t letter = escape + 1;
  if (letter >= text.size()) return {JsonStringFault::escape_cut_short, letter, escape};
  char simple = 0;
  switch (text[letter]) {
    case '"':
      simple = '"';
      break;
    case '\\':
      simple = '\\';
      break;
    case '/':
      simple = '/';
      break;
    case 'b':
      simple = '\b';
      break;
    case 'f':
      simple = '\f';
      break;
    case 'n':
      simple = '\n';
      break;
    case 'r':
      simple = '\r';
      break;
    case 't':
      simple = '\t';
      break;
    case 'u':
      break;
    default:
      return {JsonStringFault::unknown_escape, letter, escape};
  }
  if (simple != 0) {
    out.push_back(simple);
    return {JsonStringFault::none, letter + 1, escape};
  }

  const Hex4 first = read_hex4(text, letter + 1);
  if (first.fault != JsonStringFault::none) return {first.fault, first.at, escape};
  // The backslash, 'u' and four digits span six bytes, so letter + 5 is just past the last digit.
  const std::size_t first_end = letter + 5;
  std::uint32_t code = first.value;
  // Text is never repaired: a surrogate without its partner is a fault, not a U+FFFD.
  if (is_trailing_surrogate(code)) return {JsonStringFault::lone_trailing_surrogate, first_end - 1, escape};
  if (is_leading_surrogate(code)) {
    const std::size_t second = first_end;
    if (text.substr(second, 2) != "\\u") return {JsonStringFault::lone_leading_surrogate, first_end - 1, escape};
    const Hex4 low = read_hex4(text, second + 2);
    // A bad digit in the second escape is blamed on that escape's own backslash.
    if (low.fault != JsonStringFault::none) return {low.fault, low.at, second};
    if (!is_trailing_surrogate(low.value)) return {JsonStringFault::unpaired_leading_surrogate, second + 5, escape};
    code = 0x10000 + ((code - 0xD800) << 10) + (low.value - 0xDC00);
    append_utf8(out, code);
    return {JsonStringFault::none, second + 6, escape};
  }
  append_utf8(out, code);
  return {JsonStringFault::none, first_end, escape};
}

}  // namespace

JsonStringEnd decode_json_string(std::string_view text, std::size_t start, std::string& out, std::size_t keep) {
  const char* data = text.data();
  const std::size_t size = text.size();
  // Written so that out.size() + keep cannot overflow; the default npos makes the limit max_size,
  // which is no cap.
  const std::size_t limit = keep > out.max_size() - out.size() ? out.max_size() : out.size() + keep;
  std::size_t at = start;
  for (;;) {
    // Plain bytes are taken as one run.
    const std::size_t run = at;
    while (at < size) {
      const auto c = static_cast<unsigned char>(data[at]);
      // Bytes from 0x80 up end no run, so UTF-8 passes through unchecked.
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++at;
    }
    if (out.size() < limit) out.append(data + run, std::min(at - run, limit - out.size()));
    if (at >= size) return {JsonStringFault::unterminated, size, 0};
    const char c = data[at];
    if (c == '"') return {JsonStringFault::none, at + 1, 0};
    if (c != '\\') return {JsonStringFault::control_character, at, 0};
    const JsonStringEnd escaped = decode_escape(text, at, out);
    if (escaped.fault != JsonStringFault::none) return escaped;
    // An escape appends up to four bytes regardless of the cap, so the excess is cut back to it.
    if (out.size() > limit) out.resize(limit);
    at = escaped.at;
  }
}

}  // namespace brassmoor
