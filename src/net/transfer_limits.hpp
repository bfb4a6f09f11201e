#pragma once
// Time limits of the backend's own HTTP transfers, so a server that stops answering ends the
// call instead of holding a task worker for ever. Tests pass shorter limits.
#include <curl/curl.h>

#include <chrono>

namespace brassmoor {

struct TransferLimits {
  std::chrono::seconds connect_timeout{30};  // to have a connection at all
  std::chrono::seconds stall_timeout{60};    // with less than one byte a second moving either way
};

// Sets the limits on a handle; libcurl then ends a stalled transfer with its own error
// (CURLE_OPERATION_TIMEDOUT) and text.
CURLcode apply_transfer_limits(CURL* handle, const TransferLimits& limits);

}  // namespace brassmoor
