#pragma once
// URL scopes of the shell's services.
//
// The HTTP service matches URLs component by component, as URL patterns do: protocol,
// host and port must match the pattern's, the path its path glob; parts the pattern leaves
// out (user, password, query, fragment) match anything, and a pattern with a host but no
// port admits only the scheme's default port. The opener's global scope is a plain glob
// over the whole URL text ("mailto:*").
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/glob.hpp"
#include "common/result.hpp"

namespace brassmoor::shell {


// One URL split and normalised the way the request will go out: scheme and host in lower
// case, the default port dropped, dot segments removed.
struct UrlParts {
  std::string protocol;  // "https"
  std::string username;
  std::string password;
  std::string hostname;
  std::string port;  // "" for the scheme's default
  std::string pathname;
  std::string search;  // without "?"
  std::string hash;    // without "#"
  std::string href;    // the normalised URL, which is what gets requested
};

// http and https URLs only; anything else (or no URL at all) is an error.
Result<UrlParts> parse_http_url(std::string_view url);

struct UrlPattern {
  std::string protocol;
  std::string username = "*";
  std::string password = "*";
  std::string hostname;
  std::string port;
  std::string pathname = "*";
  std::string search = "*";
  std::string hash = "*";
};

// "http://localhost:3001/*", "https://api.example.com/*"; groups and regular expressions
// are not part of our patterns and are refused.
Result<UrlPattern> parse_url_pattern(std::string_view text);

bool url_pattern_matches(const UrlPattern& pattern, const UrlParts& url);

// Allow entries, then deny entries: a URL is in scope when some allow entry matches and
// no deny entry does.
class UrlScope {
 public:
  static Result<UrlScope> from_patterns(std::span<const std::string_view> allow, std::span<const std::string_view> deny);
  bool allows(const UrlParts& url) const;

 private:
  std::vector<UrlPattern> m_allow;
  std::vector<UrlPattern> m_deny;
};

// The opener's rule: `url` matches one of the allow globs (scheme compared without case) and
// none of the deny globs.
bool opener_scope_allows(std::span<const std::string_view> allow, std::span<const std::string_view> deny,
                         std::string_view url);

}  // namespace brassmoor::shell
