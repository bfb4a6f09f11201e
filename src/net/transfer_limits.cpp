/*
 * Copies a TransferLimits onto a curl handle as whole seconds, with a speed floor of one byte a
 * second, so a stall ends in a time-out.
 */
#include "net/transfer_limits.hpp"

namespace brassmoor {

CURLcode apply_transfer_limits(CURL* handle, const TransferLimits& limits) {
  // A later CURLOPT_LOW_SPEED_LIMIT replaces this floor, so a caller that raises it must set it
  // after this call.
  for (CURLcode rc : {curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connect_timeout.count())),
                      curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L),
                      curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stall_timeout.count())),
                      curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(limits.total_timeout.count()))}) {
    if (rc != CURLE_OK) return rc;
  }
  return CURLE_OK;
}

}  // namespace brassmoor
