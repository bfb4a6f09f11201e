#pragma once
// The shell's end of the IPC bridge: a plain script message handler. (The with-reply
// variant leaves the web process spinning when the page reloads while calls are in flight.)
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "shell/ipc_dispatch.hpp"
#include "shell/origin.hpp"
#include "shell/page_link.hpp"

typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace brassmoor::shell {

inline constexpr const char* k_message_handler_name = "brassmoorIpc";

struct PageCall {
  std::uint64_t id = 0;
  std::string command;
  Json args;
};

// One message of the bridge script: {id, cmd, args}. Missing args are an empty object; other
// members are ignored. A text that does not read as JSON fails with the reader's reason; one
// without a usable id fails with a reason of its own.
Result<PageCall> parse_page_call(std::string_view text);

// The id of a message that parse_page_call refused, when it can still be read: the top-level
// "id" member holding a plain unsigned integer, found without reading the other members'
// values (they may be what was refused: a lone surrogate, nesting past the limit). The
// refused call is then answered with why, and only a message with no readable id is dropped.
std::optional<std::uint64_t> readable_call_id(std::string_view text);

// Standard-error lines about the page's messages that cannot be answered (no readable id): the
// first few of each second are written as they come, the rest are counted and summed up in one
// line, so that a page flooding the bridge cannot flood the log.
class DroppedMessageLog {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int k_lines_per_second = 5;

  // The lines to write now for one more message dropped at `now`, and why.
  std::vector<std::string> note(std::string_view why, Clock::time_point now);
  // The line that sums up the messages counted but not written, when there are any.
  std::optional<std::string> summary();
  bool holds_unwritten() const { return m_unwritten > 0; }

 private:
  Clock::time_point m_second_start{};
  bool m_started = false;
  int m_written = 0;  // in the current second
  std::uint64_t m_unwritten = 0;
};

// Whether the page shown may call the shell, decided once for each URI the view shows rather
// than on every call: the URI changes with every committed load (and with the page's own
// history moves), so a call whose URI is the one last decided on takes that decision, and any
// other URI is decided afresh. A call pays a comparison instead of parsing the URI.
class CallerTrust {
 public:
  explicit CallerTrust(OriginPolicy policy) : m_policy(std::move(policy)) {}

  // `uri` null (nothing loaded yet) is not trusted.
  CallerOrigin of(const char* uri);

 private:
  OriginPolicy m_policy;
  std::optional<std::string> m_uri;  // the URI last decided on
  CallerOrigin m_origin = CallerOrigin::untrusted;
};

struct IpcEndpoint {
  WebKitWebView* view = nullptr;
  std::shared_ptr<PageLink> link;
  const DispatchRoutes* routes = nullptr;
  OriginPolicy origins;
};

struct PageReceiver;

// The endpoint registered on a content manager: calls reach it until this is dropped.
class IpcConnection {
 public:
  IpcConnection(WebKitUserContentManager* content, IpcEndpoint endpoint);
  ~IpcConnection();
  IpcConnection(const IpcConnection&) = delete;
  IpcConnection& operator=(const IpcConnection&) = delete;

 private:
  std::unique_ptr<PageReceiver> m_receiver;  // where the signal handler points
  WebKitUserContentManager* m_content;       // a reference of our own
  unsigned long m_handler;
};

}  // namespace brassmoor::shell
