#pragma once
// A strict pull reader for the two small JSON records we read from disk (installs.json and a
// bundle's manifest.json). Hand-written because their messages have a fixed form that no C++
// JSON library produces: "missing field `x` at line L column C", "duplicate field `x`",
// "invalid type: integer `5`, expected a string", "invalid length 2, expected ...", and the
// reader's own words for malformed text ("expected value", "trailing characters",
// "EOF while parsing an object").
//
// Positions: the line and column (from 1) of the last character the reader examined when it
// found the fault; column 0 when nothing was examined on that line yet.
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace brassmoor {

// Values nested deeper than this are refused ("recursion limit exceeded") rather than risk
// the stack: no record of ours nests more than a few levels.
inline constexpr int k_max_record_depth = 128;

class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : m_text(text) {}

  enum class Kind { object, array, string, number, literal_true, literal_false, literal_null, other, end };

  // Kind of the next value after white space, without consuming it.
  Kind peek_kind();

  // Reads one JSON string value; any other value fails with the type error naming `expected`.
  Result<std::string> read_string(std::string_view expected = "a string");

  // Skips one well-formed value of any kind.
  Status skip_value();

  // Object members: call begin_object, then next_key until it answers nullopt (it consumes the
  // separators, the colon and the closing brace); read the value after each key.
  Status begin_object();
  Result<std::optional<std::string>> next_key();

  // Array elements: begin_array, then has_element until false (the closing bracket is left
  // for end_array so a record reader can report a wrong length at the right place).
  Status begin_array();
  Result<bool> has_element();
  // Consumes the closing bracket; more elements fail as trailing characters.
  Status end_array();

  // Only white space may follow the root value.
  Status finish();

  // The type error for the value at the current position: "invalid type: {what}, expected {}".
  // A string is shown by its start only when it is long (value_description.hpp).
  Unexpected type_error(std::string_view expected);
  // A message with the current position appended.
  Unexpected error(std::string_view message) const;
  // The same, positioned at the closing quote of the last member name read.
  Unexpected error_at_key(std::string_view message) const;

 private:
  void skip_ws();
  bool at_end() const { return m_next >= m_text.size(); }
  char peek() const { return m_text[m_next]; }
  void take() { m_examined = m_next++; }
  void look() { m_examined = m_next; }
  Unexpected eof_error(std::string_view what) const;
  Result<std::string> parse_string_body(std::size_t keep = std::string::npos);
  Status parse_number();
  Status parse_literal(std::string_view word);
  Status skip_value_at(int depth);
  std::string describe_next_value();

  std::string_view m_text;
  std::size_t m_next = 0;                                 // index of the next unread byte
  std::size_t m_examined = static_cast<std::size_t>(-1);  // index of the last examined byte
  std::size_t m_key_end = static_cast<std::size_t>(-1);
  std::vector<bool> m_first;  // per open object/array: no member or element read yet
};

// Reads a struct whose fields are given in declared order, in object form (members in any
// order, unknown members skipped, duplicates and missing fields refused) or array form
// (exactly one element per field). `read_field(i)` reads the value of field i.
Status read_struct(JsonReader& reader, std::string_view struct_name, std::span<const std::string_view> fields,
                   const std::function<Status(std::size_t)>& read_field);

}  // namespace brassmoor
