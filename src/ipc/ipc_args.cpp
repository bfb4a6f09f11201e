#include "ipc/ipc_args.hpp"

#include <charconv>

namespace brassmoor {

namespace {

std::string format_float(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, end);
  // Integral floats keep a fraction so they read as floats ("1000.0"), not integers.
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + format_float(value.get<double>()) + "`";
    case Json::value_t::string:
      return "string " + Json(value.get<std::string>()).dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

ArgReader::ArgReader(std::string_view command, IpcPayload& payload, ChannelOpener& channels)
    : m_command(command), m_payload(payload), m_channels(channels) {}

Unexpected ArgReader::invalid(std::string_view key, const std::string& cause) const {
  return fail("invalid args `" + std::string(key) + "` for command `" + m_command + "`: " + cause);
}

Result<Json*> ArgReader::lookup(std::string_view key) const {
  if (std::holds_alternative<RawPayload>(m_payload)) {
    return fail("command " + m_command + " expected a value for key " + std::string(key) +
                " but the IPC call used a bytes payload");
  }
  Json& args = std::get<Json>(m_payload);
  if (!args.is_object()) return static_cast<Json*>(nullptr);
  auto found = args.find(key);
  if (found == args.end()) return static_cast<Json*>(nullptr);
  return &*found;
}

Result<std::string> ArgReader::text(std::string_view key) const {
  TRY(value, lookup(key));
  if (value == nullptr) return invalid(key, "command " + m_command + " missing required key " + std::string(key));
  if (!(value)->is_string()) {
    return invalid(key, "invalid type: " + describe_json_value(*value) + ", expected a string");
  }
  return std::move(value->get_ref<std::string&>());
}

Result<std::optional<std::string>> ArgReader::optional_text(std::string_view key) const {
  TRY(value, lookup(key));
  if (value == nullptr || (value)->is_null()) return std::optional<std::string>{};
  if (!(value)->is_string()) {
    return invalid(key, "invalid type: " + describe_json_value(*value) + ", expected a string");
  }
  return std::optional<std::string>{std::move(value->get_ref<std::string&>())};
}

Result<std::optional<std::uint64_t>> ArgReader::optional_u64(std::string_view key) const {
  TRY(value, lookup(key));
  const Json* v = value;
  if (v == nullptr || v->is_null()) return std::optional<std::uint64_t>{};
  if (v->is_number_unsigned()) return std::optional<std::uint64_t>{v->get<std::uint64_t>()};
  if (v->is_number_integer()) {
    const auto n = v->get<std::int64_t>();
    if (n >= 0) return std::optional<std::uint64_t>{static_cast<std::uint64_t>(n)};
    return invalid(key, "invalid value: " + describe_json_value(*v) + ", expected u64");
  }
  return invalid(key, "invalid type: " + describe_json_value(*v) + ", expected u64");
}

Result<std::shared_ptr<ProgressChannel>> ArgReader::channel(std::string_view key) const {
  TRY(value, lookup(key));
  const Json* v = value;
  if (v == nullptr) return invalid(key, "command " + m_command + " missing required key " + std::string(key));
  if (!v->is_string()) return invalid(key, "invalid type: " + describe_json_value(*v) + ", expected a string");
  const auto& reference = v->get_ref<const std::string&>();
  const std::string_view digits = std::string_view(reference).substr(
      reference.starts_with(k_channel_prefix) ? k_channel_prefix.size() : reference.size());
  std::uint64_t id = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  if (!reference.starts_with(k_channel_prefix) || digits.empty() || ec != std::errc() ||
      end != digits.data() + digits.size()) {
    return fail("invalid channel value `" + reference + "`, expected a string in the `" +
                std::string(k_channel_prefix) + "ID` format");
  }
  return m_channels.open(id);
}

}  // namespace brassmoor
