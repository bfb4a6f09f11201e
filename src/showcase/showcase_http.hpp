#pragma once
// The two requests of the showcase transfers, on the backend's HTTP client: a GET whose body
// is handed on chunk by chunk, and a PUT whose body is read as it is sent. Redirects followed
// (at most ten in a row, never from https to http; a PUT only within its origin, see
// redirect_rule.hpp); the limits of TransferLimits and the client's floor; http and https only.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "net/http_client.hpp"
#include "net/transfer_limits.hpp"

namespace brassmoor {

// The error is the client's own text when no final response head arrived.
Result<StreamedResponse> http_get_streamed(const std::string& url, const BodyHandlers& handlers,
                                           const TransferLimits& limits = {});

// PUT with exactly the two headers `content-type` and `content-length` of ours, in this
// order. Answers the final status as soon as its head has arrived; the body is not read.
// The error is the client's own text when no final response head arrived.
Result<unsigned> http_put(const std::string& url, std::string_view content_type, const UploadBody& body,
                          const TransferLimits& limits = {});
Result<unsigned> http_put(const std::string& url, std::string_view content_type, std::string_view body,
                          const TransferLimits& limits = {});

}  // namespace brassmoor
