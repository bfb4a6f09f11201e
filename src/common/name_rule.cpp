/*
 * Checks names byte by byte against fixed character sets and a length of at most 64, failing with
 * one line that quotes the value.
 */
#include "common/name_rule.hpp"

#include <string>

namespace brassmoor {

namespace {
bool is_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}
bool is_store_key_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'; }
}  // namespace

Status validate_path_component(std::string_view value, std::string_view label) {
  // Length is counted in bytes; "v1.2" passes, while ".git" and an empty value fail.
  bool valid = !value.empty() && value.size() <= 64 && value.front() != '.';
  for (char c : value) valid = valid && is_name_char(c);
  if (!valid) return fail("invalid " + std::string(label) + ": " + std::string(value));
  return ok();
}

Status validate_store_key(std::string_view key) {
  // No dot and no uppercase here, so "Key" and "a.b" fail.
  bool valid = !key.empty() && key.size() <= 64;
  for (char c : key) valid = valid && is_store_key_char(c);
  if (!valid) return fail("invalid store key: " + std::string(key));
  return ok();
}

}  // namespace brassmoor
