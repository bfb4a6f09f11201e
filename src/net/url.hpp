#pragma once
// One URL as libcurl's URL API reads it: the parser that later makes the request, so what a
// check looks at is exactly what is fetched. Its parts, its origin, and a reference (a
// redirect's Location) resolved against it.
#include <optional>
#include <string>
#include <string_view>

#include "net/curl_handles.hpp"

namespace brassmoor {

// scheme, host and port: what tells two sites apart.
struct Origin {
  std::string scheme;
  std::string host;
  int port = -1;  // -1: none (none given, or none the scheme has by default)
  bool operator==(const Origin&) const = default;
};

enum class UrlSchemes {
  web,  // the schemes libcurl speaks (http, https, ftp, …); anything else does not parse
  any,  // any scheme, for reading where a redirect leads before refusing it
};

enum class UrlEscaping {
  as_given,      // a blank or a byte a URL may not hold makes the text no URL
  escape_bytes,  // such bytes are percent-escaped, as browsers do with a Location
};

class ParsedUrl {
 public:
  // Nothing for a text that is no absolute URL, or holds a NUL (libcurl would read it cut short).
  static std::optional<ParsedUrl> parse(std::string_view text, UrlSchemes schemes = UrlSchemes::web);

  // `reference` (absolute or relative) read against this URL.
  std::optional<ParsedUrl> resolve(std::string_view reference, UrlSchemes schemes, UrlEscaping escaping) const;

  std::string text() const;    // the whole URL, normalised
  std::string scheme() const;  // lower case
  std::string host() const;    // as written; IPv6 in brackets
  std::string user() const;
  std::string password() const;
  std::string port() const;  // as written, "" when none is given
  std::string path() const;
  std::string query() const;     // without "?"
  std::string fragment() const;  // without "#"

  // The port is the one given, or the scheme's default; the host as written.
  Origin origin() const;

  // Rewrites the host, or the port ("" drops it); false when libcurl refuses the value.
  bool set_host(const std::string& host);
  bool set_port(const std::string& port);

 private:
  explicit ParsedUrl(CurlUrl handle) : m_handle(std::move(handle)) {}
  std::string part(CURLUPart which, unsigned flags = 0) const;

  CurlUrl m_handle;
};

// The scheme a URL text starts with, in lower case ("data" for "data:text/plain,hi"), when
// the text starts with one: a letter, then letters, digits, "+", "-" or ".", then ":".
std::optional<std::string> scheme_prefix(std::string_view text);

}  // namespace brassmoor
