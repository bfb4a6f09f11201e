#pragma once
// The page's HTTP requests, carried out by libcurl on the shell's workers. A request is
// opened (id), sent (status and headers arrive, with a body id), and its body is read in
// chunks until the end; the request or its body may be cancelled at any time. Results are
// handed to callbacks on the worker that produced them, so nothing here waits on the main
// thread.
//
// Bounds, so that no page can make a call that never ends or memory that only grows: the
// backend's connect and stall limits; a transfer pauses while a few MiB of its body wait
// unread and goes on as the page reads; requests opened but not sent are bounded in number
// and in the bytes they hold, the oldest released first.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "common/transfer_limits.hpp"
#include "ipc/ipc.hpp"

namespace brassmoor::shell {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

// Decides whether a redirect may be followed to `url` (absolute, as the server's Location
// resolves): the URL to request next, or the text the request then fails with.
using RedirectRule = std::function<Result<std::string>(const std::string& url)>;

struct FetchRequest {
  std::string method;  // a token, e.g. "GET"
  std::string url;     // absolute http(s) URL, already checked against the scope
  HeaderPairs headers;
  std::optional<std::string> body;
  // Asked before every redirect is followed; empty follows any http(s) redirect.
  RedirectRule admit_redirect;
};

struct FetchHead {
  unsigned status = 0;
  std::string status_text;
  std::string url;  // after redirects
  HeaderPairs headers;
  std::uint64_t body_id = 0;
};

struct BodyChunk {
  std::string bytes;
  bool done = false;
};

// Checks what fetch() itself refuses before anything is sent: a method that is no token or
// is forbidden, header names and values that could split the request, a body on GET/HEAD.
Status validate_fetch_request(const FetchRequest& request);

struct FetchLimits {
  TransferLimits transfer;                          // the backend's own, unless a test shortens them
  std::size_t unread_body_bytes = 4 * 1024 * 1024;  // a transfer pauses with this much waiting unread
  std::size_t unsent_requests = 256;                // opened and not yet sent
  std::size_t unsent_bytes = 16 * 1024 * 1024;      // URL, headers and body of those
};

class FetchEngine {
 public:
  explicit FetchEngine(TaskRunner& tasks, FetchLimits limits = {});
  ~FetchEngine();  // cancels whatever is still running
  FetchEngine(const FetchEngine&) = delete;
  FetchEngine& operator=(const FetchEngine&) = delete;

  // Registers a validated request; nothing goes out before `send`. Past the bounds of
  // FetchLimits the oldest requests not yet sent are released; sending one then fails.
  std::uint64_t open(FetchRequest request);

  // Starts the request on a worker. `done` gets the head once status and headers are
  // known, or the reason no response arrived (cancelled, connection failure).
  void send(std::uint64_t request_id, std::function<void(Result<FetchHead>)> done);

  // The next bytes of a body, as soon as there are any; `done` true with the last ones. A
  // transfer paused on unread bytes goes on once they are taken.
  void read_body(std::uint64_t body_id, std::function<void(Result<BodyChunk>)> done);

  Status cancel(std::uint64_t request_id);
  Status cancel_body(std::uint64_t body_id);

  // Drops every request and body (the page that opened them is gone).
  void cancel_all();

  struct State;

 private:
  TaskRunner& m_tasks;
  FetchLimits m_limits;
  std::shared_ptr<State> m_state;
};

}  // namespace brassmoor::shell
