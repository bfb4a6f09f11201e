#pragma once
// The two requests of the showcase transfers, over libcurl: a GET whose whole body is kept,
// and a PUT of bytes held in memory. A new client per request; redirects followed (at most
// ten in a row); no time limit; http and https only.
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace brassmoor {

struct WholeResponse {
  unsigned status = 0;                     // of the final response
  std::string body;
  std::optional<std::string> body_error;   // the head arrived but the body did not come whole
};

// The error is the client's own text when no final response head arrived.
Result<WholeResponse> http_get_whole(const std::string& url);

// PUT with exactly the two headers `content-type` and `content-length` of ours, in this
// order. Answers the final status as soon as its head has arrived; the body is not read.
// The error is the client's own text when no final response head arrived.
Result<unsigned> http_put(const std::string& url, std::string_view content_type, std::string_view body);

}  // namespace brassmoor
