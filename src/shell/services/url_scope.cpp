// URL pattern matching by hand, for the few shapes our scopes use: no packaged C++ library
// for URL patterns exists here. URLs themselves are parsed by libcurl's URL API, the same
// parser that later makes the request, so what is checked is exactly what is fetched.
#include "shell/services/url_scope.hpp"

#include <algorithm>

#include "common/ascii_case.hpp"
#include "net/url.hpp"

namespace brassmoor::shell {
namespace {

// Only http and https have a default port here, so a port is dropped only for these two schemes.
std::string_view default_port(std::string_view scheme) {
  if (scheme == "http") return "80";
  if (scheme == "https") return "443";
  return {};
}

// Detects URL-pattern syntax this matcher does not implement: parentheses, braces, backslash
// escapes, '+', and a named group ":name", meaning a colon followed by a letter or underscore. A
// colon before a digit, as in a port, is not taken as a group.
bool is_group_syntax(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '(' || c == ')' || c == '{' || c == '}' || c == '\\' || c == '+') return true;
    if (c == ':' && i + 1 < text.size() && (ascii_is_alpha(text[i + 1]) || text[i + 1] == '_')) return true;
  }
  return false;
}

}  // namespace

Result<UrlParts> parse_http_url(std::string_view url) {
  const auto refused = [&] { return fail("not an http or https URL: " + std::string(url)); };
  auto parsed = ParsedUrl::parse(url);
  if (!parsed) return refused();

  UrlParts parts;
  parts.protocol = parsed->scheme();
  if (parts.protocol != "http" && parts.protocol != "https") return refused();
  // The host is lower-cased, as pattern hosts are, so hosts compare without case.
  parts.hostname = ascii_lowercase(parsed->host());
  if (parts.hostname.empty()) return refused();
  parts.username = parsed->user();
  parts.password = parsed->password();
  parts.port = parsed->port();
  if (parts.port == default_port(parts.protocol)) parts.port.clear();
  parts.pathname = parsed->path();
  if (parts.pathname.empty()) parts.pathname = "/";
  parts.search = parsed->query();
  parts.hash = parsed->fragment();

  // Write the normalised host and port back so that the request goes where the check looked.
  if (!parsed->set_host(parts.hostname) || !parsed->set_port(parts.port)) return refused();
  // href is the re-serialised, normalised URL; an empty result is refused like any unparsable URL.
  parts.href = parsed->text();
  if (parts.href.empty()) return refused();
  return parts;
}

Result<UrlPattern> parse_url_pattern(std::string_view text) {
  const auto invalid = [&](std::string_view why) {
    return fail("invalid URL pattern \"" + std::string(text) + "\": " + std::string(why));
  };
  UrlPattern pattern;
  // The scheme is everything before the first colon; a pattern with no colon, or one starting with
  // a colon, is refused.
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return invalid("no scheme");
  pattern.protocol = ascii_lowercase(std::string(text.substr(0, colon)));
  std::string_view rest = text.substr(colon + 1);

  // Only patterns with "//" have an authority; a pattern like "mailto:*" leaves host and port
  // empty.
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    std::size_t authority_end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authority_end);
    rest = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
    if (authority.find('@') != std::string_view::npos) return invalid("user names are not supported");
    // The last colon splits off the port unless a ']' follows it, in which case the colon belongs
    // to a bracketed IPv6 host. "[::1]:8080" gives host "[::1]" and port "8080"; "[::1]" is kept
    // whole as the host.
    std::size_t port_colon = authority.rfind(':');
    if (port_colon != std::string_view::npos && authority.find(']', port_colon) == std::string_view::npos) {
      pattern.hostname = ascii_lowercase(std::string(authority.substr(0, port_colon)));
      pattern.port = std::string(authority.substr(port_colon + 1));
    } else {
      pattern.hostname = ascii_lowercase(std::string(authority));
    }
    if (pattern.hostname.empty()) return invalid("no host");
    // A default port written in the pattern is cleared, matching parse_http_url. An authority
    // without a port leaves the port empty, which admits only the default port.
    if (pattern.port == default_port(pattern.protocol)) pattern.port.clear();
  }

  std::size_t hash_at = rest.find('#');
  if (hash_at != std::string_view::npos) {
    pattern.hash = std::string(rest.substr(hash_at + 1));
    rest = rest.substr(0, hash_at);
    pattern.search = "";
  }
  std::size_t search_at = rest.find('?');
  if (search_at != std::string_view::npos) {
    pattern.search = std::string(rest.substr(search_at + 1));
    rest = rest.substr(0, search_at);
  }
  if (!rest.empty()) pattern.pathname = std::string(rest);

  // Every part the pattern text can set is checked for group syntax, except the protocol.
  for (std::string_view part :
       {std::string_view(pattern.hostname), std::string_view(pattern.port), std::string_view(pattern.pathname),
        std::string_view(pattern.search), std::string_view(pattern.hash)}) {
    if (is_group_syntax(part)) return invalid("groups and regular expressions are not supported");
  }
  return pattern;
}

bool url_pattern_matches(const UrlPattern& pattern, const UrlParts& url) {
  // Each component must match its glob, and components the pattern leaves at "*" match anything. A
  // pattern with a host but no port has port "", which matches only URLs whose default port was
  // cleared.
  return glob_matches(pattern.protocol, url.protocol) && glob_matches(pattern.username, url.username) &&
         glob_matches(pattern.password, url.password) && glob_matches(pattern.hostname, url.hostname) &&
         glob_matches(pattern.port, url.port) && glob_matches(pattern.pathname, url.pathname) &&
         glob_matches(pattern.search, url.search) && glob_matches(pattern.hash, url.hash);
}

// Parses all allow patterns, then all deny patterns; the first pattern that fails to parse fails
// the whole scope.
Result<UrlScope> UrlScope::from_patterns(std::span<const std::string_view> allow,
                                         std::span<const std::string_view> deny) {
  UrlScope scope;
  for (std::string_view text : allow) {
    TRY(pattern, parse_url_pattern(text));
    scope.m_allow.push_back(std::move(pattern));
  }
  for (std::string_view text : deny) {
    TRY(pattern, parse_url_pattern(text));
    scope.m_deny.push_back(std::move(pattern));
  }
  return scope;
}

bool UrlScope::allows(const UrlParts& url) const {
  auto matches = [&](const UrlPattern& pattern) { return url_pattern_matches(pattern, url); };
  // An empty allow list admits nothing; deny entries can only take URLs away.
  return std::any_of(m_allow.begin(), m_allow.end(), matches) && std::none_of(m_deny.begin(), m_deny.end(), matches);
}

bool opener_scope_allows(std::span<const std::string_view> allow, std::span<const std::string_view> deny,
                         std::string_view url) {
  // Schemes are case-insensitive ("MAILTO:x" is a mailto URL); the rest is compared as given.
  std::string text(url);
  // Only the text before the first colon is treated as a scheme, and only when it is all letters,
  // digits, '+', '-' or '.'. For example "MAILTO:X" becomes "mailto:X".
  std::size_t colon = text.find(':');
  if (colon != std::string::npos) {
    bool scheme_chars =
        colon > 0 && std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon),
                                 [](char c) { return ascii_is_alnum(c) || c == '+' || c == '-' || c == '.'; });
    if (scheme_chars) text = ascii_lowercase(text.substr(0, colon)) + text.substr(colon);
  }
  // The globs see the whole URL text, which is not parsed or normalised in any other way.
  auto matches = [&](std::string_view pattern) { return glob_matches(pattern, text); };
  return std::any_of(allow.begin(), allow.end(), matches) && std::none_of(deny.begin(), deny.end(), matches);
}

}  // namespace brassmoor::shell
