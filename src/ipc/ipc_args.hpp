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

// Refusals read "invalid args `{key}` for command `{command}`: {cause}", the same for the
// backend's commands and the plugin services.
// Over a call's payload each argument is taken once, in table order: a text argument is moved
// out of the payload (a megabyte value is never copied), so taking the same key twice yields
// an empty text.
class ArgReader {
 public:
  // A call's payload; a bytes payload refuses every key.
  ArgReader(std::string_view command, IpcPayload& payload, ChannelOpener& channels);
  // Named arguments in a JSON value: a plugin command's, or an object nested in them.
  // Such a reader has no channels to open.
  ArgReader(std::string_view command, const Json& args);

  Result<std::string> text(std::string_view key) const;
  Result<std::optional<std::string>> optional_text(std::string_view key) const;
  Result<std::optional<std::uint64_t>> optional_u64(std::string_view key) const;
  Result<std::shared_ptr<ProgressChannel>> channel(std::string_view key) const;
  Result<bool> flag(std::string_view key, bool fallback) const;  // missing or null: fallback
  Result<std::uint64_t> id(std::string_view key) const;          // a non-negative integer

  // The value under `key` (nullptr when missing), for arguments with a shape of their own.
  const Json* find(std::string_view key) const;

  // The refusal for `key` with the given cause.
  Unexpected invalid(std::string_view key, const std::string& cause) const;
  Unexpected missing(std::string_view key) const;
  Unexpected wrong_type(std::string_view key, const Json& value, std::string_view expected) const;

 private:
  // The value under `key`, nullptr when absent, or the bytes-payload refusal.
  Result<const Json*> lookup(std::string_view key) const;

  std::string m_command;
  // A text taken from the payload moves out of it; from a read-only value it is copied.
  std::string take_text(const Json& value) const;

  const Json* m_args;           // nullptr: the call carried bytes
  Json* m_movable;              // the same value when texts may move out of it, else nullptr
  ChannelOpener* m_channels;    // nullptr: a reader without channels
};

}  // namespace brassmoor
