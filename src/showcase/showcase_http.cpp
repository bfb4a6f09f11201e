#include "showcase/showcase_http.hpp"

#include <algorithm>
#include <cstring>

namespace brassmoor {

namespace {

// Control characters other than tab (and DEL) would end or split the header line.
bool is_valid_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7F;
  });
}

// The showcase commands name every failure of the client in its own words.
template <typename T>
Result<T> in_client_words(TransferResult<T> outcome) {
  if (auto* failure = std::get_if<TransferFailure>(&outcome)) return fail(std::move(failure->text));
  return std::get<T>(std::move(outcome));
}

}  // namespace

Result<StreamedResponse> http_get_streamed(const std::string& url, const BodyHandlers& handlers,
                                           const TransferLimits& limits) {
  const HttpRequest request{.url = url, .redirects = RedirectPolicy::anywhere_but_down, .limits = limits};
  return in_client_words(stream_get(request, handlers));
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
  if (!is_valid_header_value(content_type)) return fail("invalid header value for content-type");
  // "Name;" is curl's form for a header with an empty value; "Name:" removes a header,
  // which keeps curl's own Accept and Expect: 100-continue off the request.
  const HttpRequest request{.url = url,
                            .redirects = RedirectPolicy::same_origin,
                            .limits = limits,
                            .header_lines = {content_type.empty() ? "content-type;"
                                                                  : "content-type: " + std::string(content_type),
                                             "content-length: " + std::to_string(body.size), "Expect:", "Accept:"}};
  return in_client_words(stream_put(request, body));
}

}  // namespace brassmoor
