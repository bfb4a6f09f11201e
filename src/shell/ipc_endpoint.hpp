#pragma once
// The shell's end of the IPC bridge: a plain script message handler. (The with-reply
// variant leaves the web process spinning when the page reloads while calls are in flight.)
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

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

struct IpcEndpoint {
  WebKitWebView* view = nullptr;
  std::shared_ptr<PageLink> link;
  const DispatchRoutes* routes = nullptr;
  OriginPolicy origins;
};

// The endpoint registered on a content manager: calls reach it until this is dropped.
class IpcConnection {
 public:
  IpcConnection(WebKitUserContentManager* content, IpcEndpoint endpoint);
  ~IpcConnection();
  IpcConnection(const IpcConnection&) = delete;
  IpcConnection& operator=(const IpcConnection&) = delete;

 private:
  std::unique_ptr<IpcEndpoint> m_endpoint;  // where the signal handler points
  WebKitUserContentManager* m_content;      // a reference of our own
  unsigned long m_handler;
};

}  // namespace brassmoor::shell
