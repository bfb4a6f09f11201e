#pragma once
// What a command needs of the shell's IPC bridge, as small interfaces: the shell
// implements them with its web view and worker pool, tests with plain recorders.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"
#include "platform/app.hpp"

namespace brassmoor {

class SecretKeyring;  // platform/secret_service.hpp

// Answers one call exactly once. Implementations must accept calls from any thread.
class ReplyHandle {
 public:
  virtual ~ReplyHandle() = default;
  virtual void resolve(Json value) = 0;
  virtual void reject(std::string text) = 0;
};

// A per-call channel to the page. Messages arrive in the order sent; any thread may send.
// Dropping the last reference ends the channel.
class ProgressChannel {
 public:
  virtual ~ProgressChannel() = default;
  virtual void send(const Json& message) = 0;
};

// Turns the number of a "__CHANNEL__:<n>" reference into a channel to the calling page.
class ChannelOpener {
 public:
  virtual ~ChannelOpener() = default;
  virtual std::shared_ptr<ProgressChannel> open(std::uint64_t id) = 0;
};

// The multi-threaded task runtime: runs each task on a worker, never on the caller.
class TaskRunner {
 public:
  virtual ~TaskRunner() = default;
  virtual void spawn(std::function<void()> task) = 0;
};

// The answer of a call whose handler threw something that is no std::exception.
inline constexpr std::string_view k_unknown_failure_text = "internal error: the command failed with an unknown error";

// Answers with the value or the one line of text.
inline void settle(ReplyHandle& reply, Result<Json> result) {
  if (result) {
    reply.resolve(std::move(result).value());
  } else {
    reply.reject(std::move(result).error());
  }
}

// One call with its way back to the page that made it: the answer and the channels.
struct IpcCall {
  std::string command;
  Json args;  // the named arguments: an object, or what the page sent in their place
  std::shared_ptr<ReplyHandle> reply;
  std::shared_ptr<ChannelOpener> channels;
};

// What the shell lends the dispatcher for the life of the process.
struct CommandHost {
  App app;
  TaskRunner& tasks;
  SecretKeyring& secrets;  // the one Secret Service connection, used on the main thread
};

}  // namespace brassmoor
