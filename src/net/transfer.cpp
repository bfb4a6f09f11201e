#include "net/transfer.hpp"

#include "common/ascii_case.hpp"
#include "net/curl_handles.hpp"

namespace brassmoor {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

CURLcode set_up_transfer(CURL* handle, const std::string& url, RedirectPolicy redirects, const TransferLimits& limits,
                         char* error_buffer) {
  const RedirectRow& row = redirect_row(redirects);
  for (CURLcode rc :
       {curl_easy_setopt(handle, CURLOPT_URL, url.c_str()), curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer),
        // Only web addresses, also along redirects: never file:// or the like.
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, row.protocols),
        // Transfers run on worker threads; libcurl must not use signals for its resolver.
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L), open_sockets_close_on_exec(handle),
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, row.libcurl_follows ? 1L : 0L),
        apply_transfer_limits(handle, limits)}) {
    if (rc != CURLE_OK) return rc;
  }
  if (!row.libcurl_follows) return CURLE_OK;
  for (CURLcode rc :
       {curl_easy_setopt(handle, CURLOPT_MAXREDIRS, row.max_hops),
        // Never from https down to http; check_followed_hop refuses that hop with a
        // clearer text first.
        curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, url.starts_with("https:") ? "https" : row.protocols)}) {
    if (rc != CURLE_OK) return rc;
  }
  return CURLE_OK;
}

Result<std::string> check_followed_hop(CURL* handle, std::string_view location, RedirectPolicy redirects) {
  char* from = nullptr;
  curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &from);
  return check_redirect(from != nullptr ? from : "", location, redirect_row(redirects).scope);
}

Result<std::optional<unsigned>> HeadTracker::on_line(std::string_view line) {
  if (m_final_head_seen) return std::optional<unsigned>();
  if (starts_with_ignoring_case(line, "http/")) {
    m_location.clear();
  } else if (starts_with_ignoring_case(line, "location:")) {
    m_location = std::string(location_value(line));
  } else if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(m_handle, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200) return std::optional<unsigned>();  // an interim answer
    // libcurl follows a redirect that names a target and leaves one without as the answer.
    if (status >= 300 && status < 400 && !m_location.empty() && redirect_row(m_redirects).libcurl_follows) {
      TRY_OK(check_followed_hop(m_handle, m_location, m_redirects));
      return std::optional<unsigned>();
    }
    m_final_head_seen = true;
    return std::optional<unsigned>(static_cast<unsigned>(status));
  }
  return std::optional<unsigned>();
}

std::optional<std::uint64_t> HeadTracker::announced_length() const {
  curl_off_t length = -1;
  curl_easy_getinfo(m_handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (length < 0) return std::nullopt;
  return static_cast<std::uint64_t>(length);
}

std::string transfer_error_text(CURLcode code, const char* error_buffer) {
  std::string text = error_buffer[0] != '\0' ? std::string(error_buffer) : std::string(curl_easy_strerror(code));
  while (!text.empty() && is_space(text.back())) text.pop_back();
  return text;
}

}  // namespace brassmoor
