/*
 * Wraps libcurl's URL API. parse and resolve each make a CURLU handle of their own, and the
 * getters copy libcurl's strings out and free them. origin gives the scheme, host and port that
 * redirect hops are compared by. A NUL is turned away before libcurl, whose C strings would end
 * there.
 */
#include "net/url.hpp"

#include <charconv>
#include <system_error>

#include "common/ascii_case.hpp"

namespace brassmoor {

namespace {

constexpr bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Without this flag libcurl refuses schemes it cannot transfer; any lets such a URL be read and
// judged by the caller.
unsigned scheme_flags(UrlSchemes schemes) { return schemes == UrlSchemes::any ? CURLU_NON_SUPPORT_SCHEME : 0; }

}  // namespace

std::optional<ParsedUrl> ParsedUrl::parse(std::string_view text, UrlSchemes schemes) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  ensure_curl_initialised();
  CurlUrl handle(curl_url());
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, std::string(text).c_str(), scheme_flags(schemes)) != CURLUE_OK)
    return std::nullopt;
  return ParsedUrl(std::move(handle));
}

std::optional<ParsedUrl> ParsedUrl::resolve(std::string_view reference, UrlSchemes schemes, UrlEscaping escaping) const {
  if (reference.find('\0') != std::string_view::npos) return std::nullopt;
  // The copy keeps this URL unchanged. Setting a URL on a handle that already holds one reads a
  // relative reference against it.
  CurlUrl handle(curl_url_dup(m_handle.get()));
  const unsigned flags = scheme_flags(schemes) | (escaping == UrlEscaping::escape_bytes ? CURLU_URLENCODE : 0);
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, std::string(reference).c_str(), flags) != CURLUE_OK)
    return std::nullopt;
  return ParsedUrl(std::move(handle));
}

std::string ParsedUrl::part(CURLUPart which, unsigned flags) const {
  char* raw = nullptr;
  // libcurl reports a part that is missing, such as the query, as an error, so it reads as empty.
  if (curl_url_get(m_handle.get(), which, &raw, flags) != CURLUE_OK || raw == nullptr) return {};
  const CurlText owned(raw);
  return std::string(owned.get());
}

std::string ParsedUrl::text() const { return part(CURLUPART_URL); }
std::string ParsedUrl::scheme() const { return ascii_lowercase(part(CURLUPART_SCHEME)); }
std::string ParsedUrl::host() const { return part(CURLUPART_HOST); }
std::string ParsedUrl::user() const { return part(CURLUPART_USER); }
std::string ParsedUrl::password() const { return part(CURLUPART_PASSWORD); }
std::string ParsedUrl::port() const { return part(CURLUPART_PORT); }
std::string ParsedUrl::path() const { return part(CURLUPART_PATH); }
std::string ParsedUrl::query() const { return part(CURLUPART_QUERY); }
std::string ParsedUrl::fragment() const { return part(CURLUPART_FRAGMENT); }

Origin ParsedUrl::origin() const {
  const std::string port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  // libcurl gives the port as digits; anything else reads as none.
  int number = -1;
  if (const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
      error != std::errc() || end != port.data() + port.size()) {
    number = -1;
  }
  return Origin{scheme(), host(), number};
}

bool ParsedUrl::set_host(const std::string& host) {
  return curl_url_set(m_handle.get(), CURLUPART_HOST, host.c_str(), 0) == CURLUE_OK;
}

bool ParsedUrl::set_port(const std::string& port) {
  // A null value clears the part, so an empty port removes it.
  return curl_url_set(m_handle.get(), CURLUPART_PORT, port.empty() ? nullptr : port.c_str(), 0) == CURLUE_OK;
}

std::optional<std::string> scheme_prefix(std::string_view text) {
  if (text.empty() || !is_ascii_letter(text.front())) return std::nullopt;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') return ascii_lowercase(text.substr(0, i));
    if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  // No colon was found, so there is no scheme.
  return std::nullopt;
}

}  // namespace brassmoor
