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
// A reader that owns a call's arguments takes each once, in table order: a text argument is
// moved out (a megabyte value is never copied), so taking the same key twice yields an empty
// text. A reader over a borrowed value copies what it takes.
class ArgReader {
 public:
  // A call's arguments, owned by the reader, with the channels of the calling page (none
  // for a plugin command).
  ArgReader(std::string_view command, Json&& args, ChannelOpener* channels = nullptr);
  // Named arguments in a JSON value the caller keeps: an object nested in a call's arguments.
  // Such a reader has no channels to open.
  ArgReader(std::string_view command, const Json& args);
  // It may point into itself.
  ArgReader(const ArgReader&) = delete;
  ArgReader& operator=(const ArgReader&) = delete;

  Result<std::string> text(std::string_view key);
  Result<std::optional<std::string>> optional_text(std::string_view key);
  Result<std::optional<std::uint64_t>> optional_u64(std::string_view key) const;
  Result<std::shared_ptr<ProgressChannel>> channel(std::string_view key) const;
  Result<bool> flag(std::string_view key, bool fallback) const;  // missing or null: fallback
  Result<std::uint64_t> id(std::string_view key) const;          // a non-negative integer

  // The value under `key` (nullptr when missing), for arguments with a shape of their own.
  const Json* find(std::string_view key) const;
  // All of them, for a reader of its own over a shape that has one.
  const Json& args() const { return *m_args; }

  // The refusal for `key` with the given cause.
  Unexpected invalid(std::string_view key, const std::string& cause) const;
  Unexpected missing(std::string_view key) const;
  Unexpected wrong_type(std::string_view key, const Json& value, std::string_view expected) const;

 private:
  // The text under `key`, known to be one: moved out of owned arguments, else copied.
  std::string take_text(std::string_view key);

  std::string m_command;
  Json m_owned;               // the arguments when this reader owns them
  const Json* m_args;         // &m_owned, or the borrowed value
  ChannelOpener* m_channels;  // nullptr: a reader without channels
};

}  // namespace brassmoor
