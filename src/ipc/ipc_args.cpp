/*
 * Implements ArgReader's accessors. Each one looks its key up with find, which treats arguments
 * that are not an object as having no keys. A missing key or a value of the wrong kind becomes a
 * refusal built by invalid, missing or wrong_type, so every accessor fails with the same wording.
 * describe_json_value names the offending value inside those refusals. Text is moved out only when
 * the reader owns its arguments; in every other case values are only read.
 */
#include "ipc/ipc_args.hpp"

#include <charconv>

#include "common/value_description.hpp"

namespace brassmoor {

// Each JSON kind gets the description the shared value_description helpers give it. A string is
// dumped again as JSON, so the text a"b reads string "a\"b", and the replace handler swaps invalid
// UTF-8 for U+FFFD instead of throwing.
std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return std::string(k_null_description);
    case Json::value_t::boolean:
      return describe_boolean(value.get<bool>());
    case Json::value_t::number_integer:
      return describe_integer(value.get<std::int64_t>());
    // Non-negative integers parsed from the page are stored as number_unsigned and negative ones
    // as number_integer; both are described as integers.
    case Json::value_t::number_unsigned:
      return describe_integer(value.get<std::uint64_t>());
    case Json::value_t::number_float:
      return describe_float(value.get<double>());
    case Json::value_t::string:
      return "string " + Json(value.get<std::string>()).dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array:
      return std::string(k_sequence_description);
    case Json::value_t::object:
      return std::string(k_map_description);
    // Reached by the kinds not listed above, such as discarded or binary values.
    default:
      return "value";
  }
}

// m_args points into this object's own m_owned, which is why the header deletes copying.
ArgReader::ArgReader(std::string_view command, Json&& args, ChannelOpener* channels)
    : m_command(command), m_owned(std::move(args)), m_args(&m_owned), m_channels(channels) {}

// m_owned stays null, and the caller's value must outlive the reader.
ArgReader::ArgReader(std::string_view command, const Json& args)
    : m_command(command), m_args(&args), m_channels(nullptr) {}

// Callers have already checked that the key is present and holds a string. The owned branch moves
// the string out and leaves an empty one behind, so taking the same key again yields empty text.
std::string ArgReader::take_text(std::string_view key) {
  if (m_args != &m_owned) return find(key)->get<std::string>();
  return std::move(m_owned.find(key)->get_ref<std::string&>());
}

// For example, key slug and cause x in command launch_tool read "invalid args `slug` for command
// `launch_tool`: x".
Unexpected ArgReader::invalid(std::string_view key, const std::string& cause) const {
  return fail("invalid args `" + std::string(key) + "` for command `" + m_command + "`: " + cause);
}

// The cause repeats the command and the key, for example "... command launch_tool missing required
// key slug".
Unexpected ArgReader::missing(std::string_view key) const {
  return invalid(key, "command " + m_command + " missing required key " + std::string(key));
}

Unexpected ArgReader::wrong_type(std::string_view key, const Json& value, std::string_view expected) const {
  return invalid(key, "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected));
}

// An array or null sent in place of an object makes every key missing rather than throwing.
const Json* ArgReader::find(std::string_view key) const {
  if (!m_args->is_object()) return nullptr;
  auto found = m_args->find(key);
  return found == m_args->end() ? nullptr : &*found;
}

// Only a missing key counts as missing; a null value is refused as the wrong type, unlike in
// optional_text.
Result<std::string> ArgReader::text(std::string_view key) {
  const Json* value = find(key);
  if (value == nullptr) return missing(key);
  if (!value->is_string()) return wrong_type(key, *value, "a string");
  return take_text(key);
}

// A missing key and a null both yield an empty optional; any other non-string is refused.
Result<std::optional<std::string>> ArgReader::optional_text(std::string_view key) {
  const Json* value = find(key);
  if (value == nullptr || value->is_null()) return std::optional<std::string>{};
  if (!value->is_string()) return wrong_type(key, *value, "a string");
  return std::optional<std::string>{take_text(key)};
}

// Negative integers have the right kind but not the right range, so they get "invalid value".
// Floats such as 2.0, strings and other kinds get "invalid type".
Result<std::optional<std::uint64_t>> ArgReader::optional_u64(std::string_view key) const {
  const Json* v = find(key);
  if (v == nullptr || v->is_null()) return std::optional<std::uint64_t>{};
  if (v->is_number_unsigned()) return std::optional<std::uint64_t>{v->get<std::uint64_t>()};
  if (v->is_number_integer()) {
    const auto n = v->get<std::int64_t>();
    if (n >= 0) return std::optional<std::uint64_t>{static_cast<std::uint64_t>(n)};
    return invalid(key, "invalid value: " + describe_json_value(*v) + ", expected u64");
  }
  return invalid(key, "invalid type: " + describe_json_value(*v) + ", expected u64");
}

// For example, "__CHANNEL__:42" leaves the digits "42" and opens channel 42.
Result<std::shared_ptr<ProgressChannel>> ArgReader::channel(std::string_view key) const {
  const Json* v = find(key);
  if (v == nullptr) return missing(key);
  if (!v->is_string()) return wrong_type(key, *v, "a string");
  const auto& reference = v->get_ref<const std::string&>();
  const std::string_view digits = std::string_view(reference).substr(
      reference.starts_with(k_channel_prefix) ? k_channel_prefix.size() : reference.size());
  std::uint64_t id = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // This rejects text after the digits ("__CHANNEL__:4x"), a sign or space, which from_chars does
  // not accept, and numbers too large for 64 bits, which from_chars reports as
  // result_out_of_range.
  if (!reference.starts_with(k_channel_prefix) || digits.empty() || ec != std::errc() ||
      end != digits.data() + digits.size()) {
    return fail("invalid channel value `" + reference + "`, expected a string in the `" + std::string(k_channel_prefix) +
                "ID` format");
  }
  // The format is checked first, so a reader without channels still gives the format refusal for a
  // malformed reference.
  if (m_channels == nullptr) return fail("command " + m_command + " takes no channel");
  return m_channels->open(id);
}

Result<bool> ArgReader::flag(std::string_view key, bool fallback) const {
  const Json* value = find(key);
  if (value == nullptr || value->is_null()) return fallback;
  if (!value->is_boolean()) return wrong_type(key, *value, "a boolean");
  return value->get<bool>();
}

// Unlike optional_u64, a negative number or a float gets the single wrong-type text "a request
// id".
Result<std::uint64_t> ArgReader::id(std::string_view key) const {
  const Json* value = find(key);
  if (value == nullptr) return missing(key);
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  return wrong_type(key, *value, "a request id");
}

}  // namespace brassmoor
