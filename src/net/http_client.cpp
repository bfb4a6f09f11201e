#include "net/http_client.hpp"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>

#include "net/curl_handles.hpp"

namespace brassmoor {

namespace {

constexpr const char* k_no_client = "could not create the HTTP client";
constexpr const char* k_no_response = "the server sent no response";

// One request's heads as they arrive, and what the caller asked to be told of the final one.
struct ResponseWatch {
  ResponseWatch(CURL* handle, RedirectPolicy redirects) : head(handle, redirects) {}

  HeadTracker head;
  std::optional<std::string> refusal;  // a redirect that may not be followed
  std::optional<unsigned> final_status;
  bool stop_at_final_head = false;
  const BodyHandlers* handlers = nullptr;  // told of the final head and fed its body
  bool stopped = false;                    // a handler said stop

  // false asks curl to stop the transfer.
  bool on_line(std::string_view line) {
    auto ended = head.on_line(line);
    if (!ended) {
      refusal = std::move(ended).error();
      return false;
    }
    if (!*ended) return true;
    final_status = **ended;
    if (stop_at_final_head) return false;
    if (handlers != nullptr && handlers->on_head && !handlers->on_head(*final_status, head.announced_length())) {
      stopped = true;
      return false;
    }
    return true;
  }

  bool on_body(std::string_view chunk) {
    // The body of a redirect on the way, or of an answer nobody reads.
    if (!final_status || handlers == nullptr || !handlers->on_chunk) return true;
    if (!handlers->on_chunk(chunk)) {
      stopped = true;
      return false;
    }
    return true;
  }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  return static_cast<ResponseWatch*>(user)->on_line(std::string_view(data, size * count)) ? size * count : 0;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  return static_cast<ResponseWatch*>(user)->on_body(std::string_view(data, size * count)) ? size * count : 0;
}

struct UploadSource {
  const UploadBody* body = nullptr;
  std::uint64_t at = 0;
  std::optional<std::string> failure;  // the body could not be read
};

size_t on_read(char* buffer, size_t size, size_t count, void* user) {
  auto* source = static_cast<UploadSource*>(user);
  const std::uint64_t left = source->body->size - source->at;
  const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(size * count, left));
  if (room == 0) return 0;
  auto got = source->body->read(buffer, room, source->at);
  if (!got) {
    source->failure = std::move(got).error();
    return CURL_READFUNC_ABORT;
  }
  if (*got == 0) {
    source->failure = "the file ended early";
    return CURL_READFUNC_ABORT;
  }
  source->at += *got;
  return *got;
}

// Lets curl send the body again after a redirect that keeps the method.
int on_seek(void* user, curl_off_t offset, int origin) {
  auto* source = static_cast<UploadSource*>(user);
  if (origin != SEEK_SET || offset < 0 || static_cast<std::uint64_t>(offset) > source->body->size) {
    return CURL_SEEKFUNC_CANTSEEK;
  }
  source->at = static_cast<std::uint64_t>(offset);
  return CURL_SEEKFUNC_OK;
}

CURLcode trust_extra_ca(CURL*, void* ssl_ctx, void* user) {
  const auto& file = *static_cast<const std::string*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  return X509_STORE_load_file(store, file.c_str()) == 1 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

// One request from its handle to its end; the GET and the PUT differ only in what they add.
class Exchange {
 public:
  explicit Exchange(const HttpRequest& request) : m_request(request) {}

  // Everything but the method and the body; the handle exists once this succeeds.
  std::optional<TransferFailure> set_up() {
    ensure_curl_initialised();
    m_handle.reset(curl_easy_init());
    if (!m_handle) return TransferFailure{TransferStage::client, k_no_client};
    m_watch.emplace(m_handle.get(), m_request.redirects);
    // A NUL inside the URL would cut it short in curl, which would then fetch another address.
    if (m_request.url.find('\0') != std::string::npos) return set_up_failure(CURLE_URL_MALFORMAT);
    for (const std::string& line : m_request.header_lines) {
      if (!append_header_line(m_headers, line.c_str())) return TransferFailure{TransferStage::client, k_no_client};
    }
    CURL* handle = m_handle.get();
    if (CURLcode rc = set_up_transfer(handle, m_request.url, m_request.redirects, m_request.limits, m_error_buffer);
        rc != CURLE_OK) {
      return set_up_failure(rc);
    }
    for (CURLcode rc :
         {// Certificates and host names checked on every https hop.
          curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L), curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L),
          curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, k_slow_transfer_floor),
          curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header),
          curl_easy_setopt(handle, CURLOPT_HEADERDATA, &*m_watch),
          // Set for the PUT too, which reads no body: nothing may ever reach
          // libcurl's own, which writes to standard output.
          curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body),
          curl_easy_setopt(handle, CURLOPT_WRITEDATA, &*m_watch)}) {
      if (rc != CURLE_OK) return set_up_failure(rc);
    }
    if (m_headers) {
      if (CURLcode rc = curl_easy_setopt(handle, CURLOPT_HTTPHEADER, m_headers.get()); rc != CURLE_OK) {
        return set_up_failure(rc);
      }
    }
    if (m_request.decoding == ContentDecoding::any) {
      if (CURLcode rc = curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, ""); rc != CURLE_OK) {
        return set_up_failure(rc);
      }
    }
    if (m_request.receive_buffer_bytes > 0) {
      if (CURLcode rc = curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, m_request.receive_buffer_bytes); rc != CURLE_OK) {
        return set_up_failure(rc);
      }
    }
    if (!m_request.extra_ca_file.empty()) {
      for (CURLcode rc : {curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, trust_extra_ca),
                          curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, &m_request.extra_ca_file)}) {
        if (rc != CURLE_OK) return set_up_failure(rc);
      }
    }
    return std::nullopt;
  }

  CURL* handle() { return m_handle.get(); }
  ResponseWatch& watch() { return *m_watch; }

  CURLcode perform() { return curl_easy_perform(m_handle.get()); }

  TransferFailure set_up_failure(CURLcode rc) const {
    return {TransferStage::set_up, transfer_error_text(rc, m_error_buffer)};
  }
  TransferFailure exchange_failure(std::string text) const { return {TransferStage::exchange, std::move(text)}; }
  std::string error_text(CURLcode rc) const { return transfer_error_text(rc, m_error_buffer); }

 private:
  const HttpRequest& m_request;
  CurlEasy m_handle;
  CurlSlist m_headers;
  std::optional<ResponseWatch> m_watch;
  char m_error_buffer[CURL_ERROR_SIZE] = {};
};

}  // namespace

TransferResult<StreamedResponse> stream_get(const HttpRequest& request, const BodyHandlers& handlers) {
  Exchange exchange(request);
  if (auto failed = exchange.set_up()) return *std::move(failed);
  ResponseWatch& watch = exchange.watch();
  watch.handlers = &handlers;

  const CURLcode rc = exchange.perform();
  if (watch.refusal) return exchange.exchange_failure(*watch.refusal);
  if (!watch.final_status) return exchange.exchange_failure(rc == CURLE_OK ? k_no_response : exchange.error_text(rc));
  StreamedResponse response;
  response.status = *watch.final_status;
  response.stopped = watch.stopped;
  if (rc != CURLE_OK && !watch.stopped) response.body_error = exchange.error_text(rc);
  return response;
}

TransferResult<unsigned> stream_put(const HttpRequest& request, const UploadBody& body) {
  Exchange exchange(request);
  if (auto failed = exchange.set_up()) return *std::move(failed);
  ResponseWatch& watch = exchange.watch();
  watch.stop_at_final_head = true;
  UploadSource source{&body, 0, std::nullopt};
  CURL* handle = exchange.handle();
  for (CURLcode rc :
       {curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L),
        curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(body.size)),
        curl_easy_setopt(handle, CURLOPT_READFUNCTION, on_read), curl_easy_setopt(handle, CURLOPT_READDATA, &source),
        curl_easy_setopt(handle, CURLOPT_SEEKFUNCTION, on_seek), curl_easy_setopt(handle, CURLOPT_SEEKDATA, &source)}) {
    if (rc != CURLE_OK) return exchange.set_up_failure(rc);
  }

  const CURLcode rc = exchange.perform();
  if (watch.refusal) return exchange.exchange_failure(*watch.refusal);
  // Stopping at the final head shows up as a write error: the answer is already known.
  if (watch.final_status) return *watch.final_status;
  if (source.failure) return exchange.exchange_failure("could not read the file: " + *source.failure);
  return exchange.exchange_failure(rc == CURLE_OK ? k_no_response : exchange.error_text(rc));
}

}  // namespace brassmoor
