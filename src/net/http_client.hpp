#pragma once
// The one client of the backend's own HTTP transfers: bundle downloads, showcase downloads and
// uploads, the update check. A GET whose final body is streamed to a sink, a PUT whose body is
// read from a source as it is sent. What those transfers share lives here once: the set-up of
// transfer.hpp, the certificate checks, the floor for slow servers, the check of every
// redirect head before it is followed, the body of the final response only, and the client's
// words for a request that got no answer. Each request has a handle of its own and one
// blocking perform on the caller's thread (a task worker, with no way to the shell's event
// loop); the page's requests go through curl_event_loop.hpp instead.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.hpp"
#include "net/transfer.hpp"
#include "net/transfer_limits.hpp"

namespace brassmoor {

// A transfer that moves fewer bytes a second than this, over its limits' stall window, ends
// with libcurl's time-out. Far below any real link, it still stops a server that trickles a
// bundle over hours while the page shows the install going on; a stall (no byte at all) ends
// the same way.
inline constexpr long k_slow_transfer_floor = 1024;

enum class ContentDecoding {
  none,  // no Accept-Encoding is sent: the body is the bytes as served
  any,   // every encoding libcurl can decode is offered, and the body arrives decoded
};

struct HttpRequest {
  std::string url;
  RedirectPolicy redirects = RedirectPolicy::anywhere_but_down;
  TransferLimits limits{};
  // In libcurl's forms: "Name: value", "Name;" for an empty value, "Name:" to keep one of
  // libcurl's own off the request.
  std::vector<std::string> header_lines{};
  ContentDecoding decoding = ContentDecoding::none;
  long receive_buffer_bytes = 0;  // libcurl's own size when 0
  std::string extra_ca_file{};    // a PEM file of CA certificates trusted beside the system store
};

struct StreamedResponse {
  unsigned status = 0;                    // of the final response
  std::optional<std::string> body_error;  // the head arrived but the body did not come whole
  bool stopped = false;                   // a handler asked to stop
};

struct BodyHandlers {
  // The final response's status and announced length; false stops the transfer at once.
  std::function<bool(unsigned status, std::optional<std::uint64_t> length)> on_head;
  // One piece of the final response's body; false stops the transfer.
  std::function<bool(std::string_view chunk)> on_chunk;
};

// A PUT body of `size` bytes, read piece by piece as curl sends it: `read` fills at most
// `room` bytes of `buffer` from `offset` on and answers how many (more than 0 until the end).
// A redirect that keeps the method reads it again from 0.
struct UploadBody {
  std::uint64_t size = 0;
  std::function<Result<std::size_t>(char* buffer, std::size_t room, std::uint64_t offset)> read;
};

// Where a request that got no final answer failed: callers that name these steps in words of
// their own tell them apart.
enum class TransferStage {
  client,    // no handle could be made: "could not create the HTTP client"
  set_up,    // an option was refused (libcurl's text), or a URL holding a NUL
  exchange,  // a refused redirect, libcurl's text, "the server sent no response", or the upload's source
};

struct TransferFailure {
  TransferStage stage;
  std::string text;
};

template <typename T>
using TransferResult = std::variant<T, TransferFailure>;

// A GET: `handlers` are told of the final response's head and fed its body; the heads and
// bodies of the redirects on the way are the client's.
TransferResult<StreamedResponse> stream_get(const HttpRequest& request, const BodyHandlers& handlers);

// A PUT of `body`, answering the final status as soon as its head has arrived; the answer's
// body is not read. The request's header lines should name the body's type and length.
TransferResult<unsigned> stream_put(const HttpRequest& request, const UploadBody& body);

}  // namespace brassmoor
