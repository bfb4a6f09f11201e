#pragma once
// Time limits of the backend's own HTTP transfers, so a server that stops answering ends the
// call instead of holding a task worker for ever. Tests pass shorter limits.
#include <curl/curl.h>

#include <chrono>

namespace brassmoor {

struct TransferLimits {
  std::chrono::seconds connect_timeout{30};  // to have a connection at all
  // The window of the speed floor: a transfer that moves less than its floor either way for
  // this long ends. The floor is one byte a second here (a stall); the backend's own client
  // raises it (http_client.hpp).
  std::chrono::seconds stall_timeout{60};
  // The whole transfer, from the request to the body's last byte; none when zero.
  std::chrono::seconds total_timeout{0};
};

// Sets the limits on a handle; libcurl then ends a stalled or overdue transfer with its own
// error (CURLE_OPERATION_TIMEDOUT) and text.
CURLcode apply_transfer_limits(CURL* handle, const TransferLimits& limits);

}  // namespace brassmoor
