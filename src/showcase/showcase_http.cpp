#include "showcase/showcase_http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>

#include "net/curl_handles.hpp"
#include "net/transfer.hpp"

namespace brassmoor {

namespace {

constexpr const char* k_no_client = "could not create the HTTP client";

// One request's heads as they arrive, and what the caller asked to be told of the final one.
struct ResponseWatch {
  explicit ResponseWatch(CURL* handle, RedirectPolicy redirects)
      : handle(handle), redirects(redirects), head(handle, redirects) {}

  CURL* handle;
  RedirectPolicy redirects;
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
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* tracker = static_cast<ResponseWatch*>(user);
  return tracker->on_line(std::string_view(data, size * count)) ? size * count : 0;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* tracker = static_cast<ResponseWatch*>(user);
  if (!tracker->final_status) return size * count;  // the body of a redirect on the way
  if (tracker->handlers->on_chunk && !tracker->handlers->on_chunk(std::string_view(data, size * count))) {
    tracker->stopped = true;
    return 0;
  }
  return size * count;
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

// Settings both requests share. A NUL inside the URL would cut it short in curl, which
// would then fetch another address; such a text is refused as malformed.
CURLcode prepare(CURL* handle, const std::string& url, char* error_buffer, ResponseWatch& tracker,
                 const TransferLimits& limits) {
  if (url.find('\0') != std::string::npos) return CURLE_URL_MALFORMAT;
  // Showcase commands run on task workers, with no way to the shell's event loop: a blocking perform.
  if (CURLcode rc = set_up_transfer(handle, url, tracker.redirects, limits, error_buffer); rc != CURLE_OK) return rc;
  for (CURLcode rc : {curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header),
                      curl_easy_setopt(handle, CURLOPT_HEADERDATA, &tracker)}) {
    if (rc != CURLE_OK) return rc;
  }
  return CURLE_OK;
}

// Control characters other than tab (and DEL) would end or split the header line.
bool is_valid_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
  });
}

}  // namespace

Result<StreamedResponse> http_get_streamed(const std::string& url, const BodyHandlers& handlers,
                                           const TransferLimits& limits) {
  ensure_curl_initialised();
  CurlEasy handle(curl_easy_init());
  if (!handle) return fail(k_no_client);
  char error_buffer[CURL_ERROR_SIZE] = {};
  ResponseWatch tracker(handle.get(), RedirectPolicy::anywhere_but_down);
  tracker.handlers = &handlers;
  CURLcode rc = prepare(handle.get(), url, error_buffer, tracker, limits);
  if (rc == CURLE_OK) rc = curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, on_body);
  if (rc == CURLE_OK) rc = curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &tracker);
  if (rc != CURLE_OK) return fail(transfer_error_text(rc, error_buffer));

  rc = curl_easy_perform(handle.get());
  if (tracker.refusal) return fail(*tracker.refusal);
  if (!tracker.final_status) {
    if (rc == CURLE_OK) return fail("the server sent no response");
    return fail(transfer_error_text(rc, error_buffer));
  }
  StreamedResponse response;
  response.status = *tracker.final_status;
  response.stopped = tracker.stopped;
  if (rc != CURLE_OK && !tracker.stopped) response.body_error = transfer_error_text(rc, error_buffer);
  return response;
}

Result<unsigned> http_put(const std::string& url, std::string_view content_type, std::string_view body,
                          const TransferLimits& limits) {
  const UploadBody source{body.size(),
                          [body](char* buffer, std::size_t room, std::uint64_t offset) -> Result<std::size_t> {
                            const std::size_t n = std::min<std::size_t>(room, body.size() - offset);
                            std::memcpy(buffer, body.data() + offset, n);
                            return n;
                          }};
  return http_put(url, content_type, source, limits);
}

Result<unsigned> http_put(const std::string& url, std::string_view content_type, const UploadBody& body,
                          const TransferLimits& limits) {
  ensure_curl_initialised();
  CurlEasy handle(curl_easy_init());
  if (!handle) return fail(k_no_client);
  if (!is_valid_header_value(content_type)) return fail("invalid header value for content-type");

  // "Name;" is curl's form for a header with an empty value; "Name:" removes a header,
  // which keeps curl's own Accept and Expect: 100-continue off the request.
  const std::string type_line = content_type.empty() ? "content-type;" : "content-type: " + std::string(content_type);
  const std::string length_line = "content-length: " + std::to_string(body.size);
  CurlSlist headers;
  for (const std::string& line : {type_line, length_line, std::string("Expect:"), std::string("Accept:")}) {
    if (!append_header_line(headers, line.c_str())) return fail(k_no_client);
  }

  char error_buffer[CURL_ERROR_SIZE] = {};
  ResponseWatch tracker(handle.get(), RedirectPolicy::same_origin);
  tracker.stop_at_final_head = true;
  UploadSource source{&body, 0, std::nullopt};
  CURLcode rc = prepare(handle.get(), url, error_buffer, tracker, limits);
  for (CURLcode step : {curl_easy_setopt(handle.get(), CURLOPT_UPLOAD, 1L),
                        curl_easy_setopt(handle.get(), CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(body.size)),
                        curl_easy_setopt(handle.get(), CURLOPT_READFUNCTION, on_read),
                        curl_easy_setopt(handle.get(), CURLOPT_READDATA, &source),
                        curl_easy_setopt(handle.get(), CURLOPT_SEEKFUNCTION, on_seek),
                        curl_easy_setopt(handle.get(), CURLOPT_SEEKDATA, &source),
                        curl_easy_setopt(handle.get(), CURLOPT_HTTPHEADER, headers.get())}) {
    if (rc == CURLE_OK) rc = step;
  }
  if (rc != CURLE_OK) return fail(transfer_error_text(rc, error_buffer));

  rc = curl_easy_perform(handle.get());
  if (tracker.refusal) return fail(*tracker.refusal);
  // Stopping at the final head shows up as a write error: the answer is already known.
  if (tracker.final_status) return *tracker.final_status;
  if (source.failure) return fail("could not read the file: " + *source.failure);
  if (rc == CURLE_OK) return fail("the server sent no response");
  return fail(transfer_error_text(rc, error_buffer));
}

}  // namespace brassmoor
