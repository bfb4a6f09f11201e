#include "shell/services/release_check.hpp"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "net/curl_handles.hpp"
#include "common/http_reason.hpp"
#include "shell/services/release_manifest.hpp"

namespace brassmoor::shell {
namespace {

// A stalled endpoint must not leave the settings page checking forever.
constexpr long k_connect_timeout_seconds = 30;
constexpr long k_stall_seconds = 30;

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

CURLcode trust_extra_ca(CURL*, void* ssl_ctx, void* user) {
  const auto& file = *static_cast<const std::string*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  return X509_STORE_load_file(store, file.c_str()) == 1 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

}  // namespace

Result<std::string> fetch_release_manifest(const std::string& endpoint, const ReleaseFetchOptions& options) {
  if (!endpoint.starts_with("https://")) return fail("the update endpoint is not an HTTPS URL: " + endpoint);
  ensure_curl_initialised();
  CurlEasy easy(curl_easy_init());
  if (!easy) return fail("could not fetch the release manifest from " + endpoint + ": out of memory");
  CurlSlist headers;
  std::string body;
  char error_buffer[CURL_ERROR_SIZE] = {};
  bool ok = append_header_line(headers, "Accept: application/json") &&
            curl_easy_setopt(easy.get(), CURLOPT_URL, endpoint.c_str()) == CURLE_OK &&
            open_sockets_close_on_exec(easy.get()) == CURLE_OK &&
            curl_easy_setopt(easy.get(), CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
            curl_easy_setopt(easy.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
            curl_easy_setopt(easy.get(), CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
            curl_easy_setopt(easy.get(), CURLOPT_MAXREDIRS, 10L) == CURLE_OK &&
            curl_easy_setopt(easy.get(), CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
            curl_easy_setopt(easy.get(), CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
            curl_easy_setopt(easy.get(), CURLOPT_CONNECTTIMEOUT, k_connect_timeout_seconds) == CURLE_OK &&
            curl_easy_setopt(easy.get(), CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
            curl_easy_setopt(easy.get(), CURLOPT_LOW_SPEED_TIME, k_stall_seconds) == CURLE_OK &&
            curl_easy_setopt(easy.get(), CURLOPT_ACCEPT_ENCODING, "") == CURLE_OK &&
            curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
            curl_easy_setopt(easy.get(), CURLOPT_ERRORBUFFER, error_buffer) == CURLE_OK &&
            curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, collect) == CURLE_OK &&
            curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &body) == CURLE_OK;
  if (ok && !options.extra_ca_file.empty()) {
    ok = curl_easy_setopt(easy.get(), CURLOPT_SSL_CTX_FUNCTION, trust_extra_ca) == CURLE_OK &&
         curl_easy_setopt(easy.get(), CURLOPT_SSL_CTX_DATA, &options.extra_ca_file) == CURLE_OK;
  }
  if (!ok) return fail("could not fetch the release manifest from " + endpoint + ": the HTTP client could not be set up");

  CURLcode code = curl_easy_perform(easy.get());
  if (code != CURLE_OK) {
    std::string detail = error_buffer[0] != '\0' ? std::string(error_buffer) : curl_easy_strerror(code);
    return fail("could not fetch the release manifest from " + endpoint + ": " + detail);
  }
  long status = 0;
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    return fail("the release endpoint " + endpoint + " answered " + std::to_string(status) + " " +
                std::string(http_reason_phrase(static_cast<unsigned>(status))));
  }
  return body;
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
