#pragma once
// Takes a command's named arguments by kind, with the refusal texts the front end sees.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "ipc/ipc.hpp"

namespace brassmoor {

inline constexpr std::string_view k_channel_prefix = "__CHANNEL__:";

// How a JSON value is named in a type error: "integer `5`", "string \"a\"", "null", "map"...
std::string describe_json_value(const Json& value);

// Each argument is taken once, in table order: a text argument is moved out of the payload
// (a megabyte value is never copied), so taking the same key twice yields an empty text.
class ArgReader {
 public:
  ArgReader(std::string_view command, IpcPayload& payload, ChannelOpener& channels);

  Result<std::string> text(std::string_view key) const;
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  Result<std::optional<std::uint64_t>> optional_u64(std::string_view key) const;
  Result<std::shared_ptr<ProgressChannel>> channel(std::string_view key) const;

 private:
  // The value under `key`, nullptr when absent, or the bytes-payload refusal.
  Result<Json*> lookup(std::string_view key) const;
  Unexpected invalid(std::string_view key, const std::string& cause) const;

  std::string m_command;
  IpcPayload& m_payload;
  ChannelOpener& m_channels;
};

}  // namespace brassmoor
