/*
 * Reads typed values out of a command's JSON argument object by key. Every refusal is built
 * through invalid(), so each message carries the key and the command name. The JSON is held by
 * reference, so the arguments must outlive the ServiceArgs.
 */
#include "shell/services/service_args.hpp"

#include "ipc/ipc_args.hpp"

namespace brassmoor::shell {

// Arguments that are not a JSON object have no keys, so every lookup reports the key missing.
const Json* ServiceArgs::find(std::string_view key) const {
  if (!m_args.is_object()) return nullptr;
  auto it = m_args.find(key);
  return it == m_args.end() ? nullptr : &*it;
}

Unexpected ServiceArgs::invalid(std::string_view key, const std::string& cause) const {
  return fail("invalid args `" + std::string(key) + "` for command `" + m_command + "`: " + cause);
}

Unexpected ServiceArgs::missing(std::string_view key) const {
  // With key "path" and command "open" this gives "invalid args `path` for command `open`: command
  // open missing required key path".
  return invalid(key, "command " + m_command + " missing required key " + std::string(key));
}

Unexpected ServiceArgs::wrong_type(std::string_view key, const Json& value, std::string_view expected) const {
  return invalid(key, "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected));
}

Result<std::string> ServiceArgs::text(std::string_view key) const {
  const Json* value = find(key);
  if (value == nullptr) return missing(key);
  if (!value->is_string()) return wrong_type(key, *value, "a string");
  return value->get<std::string>();
}

Result<std::optional<std::string>> ServiceArgs::optional_text(std::string_view key) const {
  const Json* value = find(key);
  // Unlike text(), this treats null as absent.
  if (value == nullptr || value->is_null()) return std::optional<std::string>{};
  if (!value->is_string()) return wrong_type(key, *value, "a string");
  return std::optional<std::string>{value->get<std::string>()};
}

Result<bool> ServiceArgs::flag(std::string_view key, bool fallback) const {
  const Json* value = find(key);
  // A missing key or null gives the fallback; any other non-boolean, such as 0 or "true", is
  // refused.
  if (value == nullptr || value->is_null()) return fallback;
  if (!value->is_boolean()) return wrong_type(key, *value, "a boolean");
  return value->get<bool>();
}

Result<std::uint64_t> ServiceArgs::id(std::string_view key) const {
  const Json* value = find(key);
  if (value == nullptr) return missing(key);
  // Only non-negative integers pass, whether stored signed or unsigned; -1, 1.5 and "7" are
  // refused as the wrong type.
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  return wrong_type(key, *value, "a request id");
}

}  // namespace brassmoor::shell
