#pragma once
// The two requests of the showcase transfers, over libcurl: a GET whose body is handed on
// chunk by chunk, and a PUT whose body is read as it is sent. A new client per request;
// redirects followed (at most ten in a row, never from https to http; a PUT only within its
// origin, see redirect_rule.hpp); the connect and stall limits of TransferLimits; http and
// https only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "net/transfer_limits.hpp"

namespace brassmoor {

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

// The error is the client's own text when no final response head arrived.
Result<StreamedResponse> http_get_streamed(const std::string& url, const BodyHandlers& handlers,
                                           const TransferLimits& limits = {});

// A PUT body of `size` bytes, read piece by piece as curl sends it: `read` fills at most
// `room` bytes of `buffer` from `offset` on and answers how many (more than 0 until the end).
// A redirect that keeps the method reads it again from 0.
struct UploadBody {
  std::uint64_t size = 0;
  std::function<Result<std::size_t>(char* buffer, std::size_t room, std::uint64_t offset)> read;
};

// PUT with exactly the two headers `content-type` and `content-length` of ours, in this
// order. Answers the final status as soon as its head has arrived; the body is not read.
// The error is the client's own text when no final response head arrived.
Result<unsigned> http_put(const std::string& url, std::string_view content_type, const UploadBody& body,
                          const TransferLimits& limits = {});
Result<unsigned> http_put(const std::string& url, std::string_view content_type, std::string_view body,
                          const TransferLimits& limits = {});

}  // namespace brassmoor
