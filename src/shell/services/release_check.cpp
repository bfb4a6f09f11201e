#include "shell/services/release_check.hpp"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <optional>

#include "common/http_reason.hpp"
#include "net/curl_handles.hpp"
#include "net/transfer.hpp"
#include "shell/services/release_manifest.hpp"

namespace brassmoor::shell {
namespace {

// A stalled endpoint must not leave the settings page checking forever.
constexpr TransferLimits k_release_limits{.connect_timeout = std::chrono::seconds(30),
                                          .stall_timeout = std::chrono::seconds(30)};

std::string too_large_text() {
  return "the release manifest is larger than " + std::to_string(k_release_manifest_max_bytes) + " bytes";
}

// The answer as it arrives: the heads (each redirect checked before it is followed) and the
// final body, refused once it passes the bound.
struct Answer {
  explicit Answer(CURL* handle) : head(handle, RedirectPolicy::https_only) {}

  HeadTracker head;
  std::optional<unsigned> status;
  std::optional<std::string> refusal;
  std::string body;

  bool on_line(std::string_view line) {
    auto ended = head.on_line(line);
    if (!ended) {
      refusal = std::move(ended).error();
      return false;
    }
    if (!*ended) return true;
    status = **ended;
    // Nothing of an error answer's body is used, and a size announced past the bound needs
    // no reading to be refused.
    if (*status < 200 || *status > 299) return false;
    if (const auto length = head.announced_length(); length && *length > k_release_manifest_max_bytes) {
      refusal = too_large_text();
      return false;
    }
    return true;
  }

  bool on_body(std::string_view chunk) {
    if (!head.final_head_seen()) return true;
    // Counted as decoded: a small compressed answer may unpack to any size.
    if (chunk.size() > k_release_manifest_max_bytes - body.size()) {
      refusal = too_large_text();
      return false;
    }
    body.append(chunk);
    return true;
  }
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  return static_cast<Answer*>(user)->on_line(std::string_view(data, size * count)) ? size * count : 0;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  return static_cast<Answer*>(user)->on_body(std::string_view(data, size * count)) ? size * count : 0;
}

CURLcode trust_extra_ca(CURL*, void* ssl_ctx, void* user) {
  const auto& file = *static_cast<const std::string*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  return X509_STORE_load_file(store, file.c_str()) == 1 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

}  // namespace

Result<std::string> fetch_release_manifest(const std::string& endpoint, const ReleaseFetchOptions& options) {
  if (!endpoint.starts_with("https://")) return fail("the update endpoint is not an HTTPS URL: " + endpoint);
  const std::string failed = "could not fetch the release manifest from " + endpoint + ": ";
  ensure_curl_initialised();
  CurlEasy easy(curl_easy_init());
  if (!easy) return fail(failed + "out of memory");
  CURL* handle = easy.get();
  CurlSlist headers;
  char error_buffer[CURL_ERROR_SIZE] = {};
  Answer answer(handle);
  // The settings page waits on a task worker, with no way to the shell's event loop: a blocking perform.
  bool ok = set_up_transfer(handle, endpoint, RedirectPolicy::https_only, k_release_limits, error_buffer) == CURLE_OK &&
            append_header_line(headers, "Accept: application/json") &&
            curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
            curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
            curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "") == CURLE_OK &&
            curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
            curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK &&
            curl_easy_setopt(handle, CURLOPT_HEADERDATA, &answer) == CURLE_OK &&
            curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK &&
            curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer) == CURLE_OK;
  if (ok && !options.extra_ca_file.empty()) {
    ok = curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, trust_extra_ca) == CURLE_OK &&
         curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, &options.extra_ca_file) == CURLE_OK;
  }
  if (!ok) return fail(failed + "the HTTP client could not be set up");

  const CURLcode code = curl_easy_perform(handle);
  if (answer.refusal) return fail(failed + *answer.refusal);
  if (answer.status && (*answer.status < 200 || *answer.status > 299)) {
    return fail("the release endpoint " + endpoint + " answered " + std::to_string(*answer.status) + " " +
                std::string(http_reason_phrase(*answer.status)));
  }
  if (code != CURLE_OK) return fail(failed + transfer_error_text(code, error_buffer));
  if (!answer.status) return fail(failed + "the server sent no response");
  return std::move(answer.body);
}

Result<Json> check_for_update(const config::UpdaterConfig& updater, const config::SemVer& current,
                              const ReleaseFetchOptions& options) {
  if (updater.endpoints.empty()) return fail("no update endpoint is configured");
  std::string last_error;
  for (const std::string& endpoint : updater.endpoints) {
    auto text = fetch_release_manifest(endpoint, options);
    if (!text) {
      last_error = std::move(text).error();
      continue;
    }
    TRY(manifest, parse_release_manifest(*text));
    return update_answer(manifest, current, k_update_target);
  }
  return fail(last_error);
}

}  // namespace brassmoor::shell
