#pragma once
// Takes a service command's named arguments, refusing bad ones with the same texts the
// backend's commands use: "invalid args `{key}` for command `{command}`: {cause}".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"

namespace brassmoor::shell {

class ServiceArgs {
 public:
  ServiceArgs(std::string_view command, const Json& args) : m_command(command), m_args(args) {}

  Result<std::string> text(std::string_view key) const;
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  Result<bool> flag(std::string_view key, bool fallback) const;  // missing or null: fallback
  Result<std::uint64_t> id(std::string_view key) const;          // a non-negative integer

  // The value under `key` (nullptr when missing), for arguments with a shape of their own.
  const Json* find(std::string_view key) const;

  // The refusal for `key` with the given cause.
  Unexpected invalid(std::string_view key, const std::string& cause) const;
  Unexpected missing(std::string_view key) const;
  Unexpected wrong_type(std::string_view key, const Json& value, std::string_view expected) const;

 private:
  std::string m_command;
  const Json& m_args;
};

}  // namespace brassmoor::shell
