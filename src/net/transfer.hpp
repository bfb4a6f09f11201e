#pragma once
// What every libcurl transfer of the backend is set up with, in one place: http and https
// only (https alone where its row says so), no signals (transfers run on task workers and on
// the event loop's thread), close-on-exec sockets, the time limits, an error buffer for
// libcurl's own words, and one row of the redirect table below. The callers add what is
// theirs: the method, the body and the callbacks that read the heads and the body.
#include <curl/curl.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "net/redirect_rule.hpp"
#include "net/transfer_limits.hpp"

namespace brassmoor {

enum class RedirectPolicy {
  anywhere_but_down,  // bundle downloads and showcase GETs: up to ten hops, never from https to http
  same_origin,        // showcase uploads: up to ten hops, none off the origin the body was sent to
  hop_by_hop,         // the page's client: libcurl follows none; the caller checks and starts each hop
  https_only,         // the update check: up to ten hops, https from the first request to the last
};

struct RedirectRow {
  RedirectPolicy policy;
  bool libcurl_follows;  // else every redirect ends the transfer with its own head
  long max_hops;
  RedirectScope scope;    // checked on every hop libcurl is about to follow
  const char* protocols;  // libcurl's list of the schemes any request of the transfer may use
};

inline constexpr RedirectRow k_redirect_rows[] = {
    {RedirectPolicy::anywhere_but_down, true, 10, RedirectScope::any_origin, "http,https"},
    {RedirectPolicy::same_origin, true, 10, RedirectScope::same_origin, "http,https"},
    {RedirectPolicy::hop_by_hop, false, 0, RedirectScope::any_origin, "http,https"},
    {RedirectPolicy::https_only, true, 10, RedirectScope::any_origin, "https"},
};

constexpr const RedirectRow& redirect_row(RedirectPolicy policy) {
  for (const RedirectRow& row : k_redirect_rows) {
    if (row.policy == policy) return row;
  }
  return k_redirect_rows[0];
}

// Sets the shared options on a new (or reset) handle. `url` and `error_buffer`
// (CURL_ERROR_SIZE bytes) must outlive the transfer. The first option libcurl refuses ends it.
CURLcode set_up_transfer(CURL* handle, const std::string& url, RedirectPolicy redirects, const TransferLimits& limits,
                         char* error_buffer);

// Asked when a redirect's head has ended, before libcurl follows it to `location`: the target,
// or why the hop is refused (redirect_rule.hpp's texts).
Result<std::string> check_followed_hop(CURL* handle, std::string_view location, RedirectPolicy redirects);

// Reads the header blocks libcurl reports for one transfer, line by line from its header
// callback: interim 1xx answers, the redirects it follows, then the final answer's head. Each
// redirect is checked against the transfer's policy as its head ends, before libcurl makes
// the next request. Lines after the final head (trailers of a chunked body) mean nothing.
class HeadTracker {
 public:
  HeadTracker(CURL* handle, RedirectPolicy redirects) : m_handle(handle), m_redirects(redirects) {}

  // The final status once this line has ended the final head, nothing before (or after) it,
  // or why the redirect this line ends may not be followed.
  Result<std::optional<unsigned>> on_line(std::string_view line);

  bool final_head_seen() const { return m_final_head_seen; }
  // The final response's Content-Length, when it gave one.
  std::optional<std::uint64_t> announced_length() const;

 private:
  CURL* m_handle;
  RedirectPolicy m_redirects;
  std::string m_location;  // of the current block; empty when it has none
  bool m_final_head_seen = false;
};

// libcurl's words for a failed transfer: the error buffer's detail, or the code's text when
// it has none, without the line end libcurl may leave on it.
std::string transfer_error_text(CURLcode code, const char* error_buffer);

}  // namespace brassmoor
