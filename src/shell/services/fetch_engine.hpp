#pragma once
// The page's HTTP requests, carried out by libcurl. A request is opened (id), sent (status
// and headers arrive, with a body id), and its body is read in chunks until the end; the
// request or its body may be cancelled at any time. Every transfer of an engine runs on its
// one event loop (one libcurl multi handle on one thread), so a page's many requests cost
// sockets and buffers, not threads. Results are handed to callbacks on the loop's thread (or
// on the caller's, when they are known at once), so nothing here waits on the main thread.
//
// Bounds, so that no page can make a call that never ends or memory that only grows: the
// backend's connect and stall limits; a transfer pauses while a few MiB of its body wait
// unread, and every transfer pauses while the bodies of all of them together hold
// FetchLimits::unread_total_bytes unread; each goes on as the page reads. Requests opened but
// not sent are bounded in number and in the bytes they hold, the oldest released first.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "net/transfer_limits.hpp"
#include "shell/services/fetch_request.hpp"

namespace brassmoor {
class CurlEventLoop;
}  // namespace brassmoor

namespace brassmoor::shell {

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

struct FetchLimits {
  TransferLimits transfer;                            // the backend's own, unless a test shortens them
  std::size_t unread_body_bytes = 4 * 1024 * 1024;    // a transfer pauses with this much waiting unread
  std::size_t unread_total_bytes = 64 * 1024 * 1024;  // every transfer pauses with this much unread in all
  std::size_t unsent_requests = 256;                  // opened and not yet sent
  std::size_t unsent_bytes = 16 * 1024 * 1024;        // URL, headers and body of those
};

class FetchEngine {
 public:
  explicit FetchEngine(FetchLimits limits = {});
  ~FetchEngine();  // cancels whatever is still running and stops the loop
  FetchEngine(const FetchEngine&) = delete;
  FetchEngine& operator=(const FetchEngine&) = delete;

  // Registers a validated request; nothing goes out before `send`. The request goes out
  // normalised (normalise_fetch_request): the page's method case and framing headers never
  // reach the wire. Past the bounds of FetchLimits the oldest requests not yet sent are
  // released; sending one then fails.
  std::uint64_t open(FetchRequest request);

  // Starts the request on the loop. `done` gets the head once status and headers are
  // known, or the reason no response arrived (cancelled, connection failure).
  void send(std::uint64_t request_id, std::function<void(Result<FetchHead>)> done);

  // The next bytes of a body, as soon as there are any; `done` true with the last ones. A
  // transfer paused on unread bytes goes on once they are taken.
  void read_body(std::uint64_t body_id, std::function<void(Result<BodyChunk>)> done);

  Status cancel(std::uint64_t request_id);
  Status cancel_body(std::uint64_t body_id);

  // Drops every request and body (the page that opened them is gone); their memory goes back
  // to the system.
  void cancel_all();

  // The bytes of every body held here that the page has not read yet: what
  // FetchLimits::unread_total_bytes bounds.
  std::size_t unread_bytes() const;

  struct State;

 private:
  FetchLimits m_limits;
  std::shared_ptr<State> m_state;
  std::unique_ptr<CurlEventLoop> m_loop;
};

}  // namespace brassmoor::shell
