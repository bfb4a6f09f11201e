#include "shell/services/fetch_redirect.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <tuple>

#include "common/ascii_case.hpp"
#include "net/url.hpp"

namespace brassmoor::shell {
namespace {

// What describes a request body; a hop that turns into GET drops them with the body.
constexpr std::array<std::string_view, 5> k_body_headers{"content-type", "content-length", "content-encoding",
                                                         "content-language", "content-location"};

// The credential a page can give for one origin (Cookie and Proxy-Authorization are forbidden
// names it cannot set); a hop to another origin goes out without it.
constexpr std::array<std::string_view, 1> k_origin_credentials{"authorization"};

bool header_named(std::string_view name, std::span<const std::string_view> names) {
  return std::any_of(names.begin(), names.end(),
                     [&](std::string_view wanted) { return equals_ignoring_case(name, wanted); });
}

// Whether a hop goes to another site than the one a page's credential was given for: another
// scheme, host or port, or other user info in the URL.
bool leaves_credential_origin(const std::string& from, const std::string& to) {
  const auto before = ParsedUrl::parse(from);
  const auto after = ParsedUrl::parse(to);
  if (!before || !after) return true;
  const auto site = [](const ParsedUrl& url) {
    Origin origin = url.origin();
    origin.host = ascii_lowercase(origin.host);
    return std::tuple(origin, url.user(), url.password());
  };
  return site(*before) != site(*after);
}

}  // namespace

bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

Result<std::optional<std::string>> redirect_location(long status, const std::optional<std::string>& location_header,
                                                     std::string_view requested_url) {
  if (!is_redirect_status(status) || !location_header) return std::optional<std::string>();
  const std::string_view location = *location_header;
  if (auto scheme = scheme_prefix(location); scheme && *scheme != "http" && *scheme != "https")
    return fail("the redirect leads to a " + *scheme + ": URL, which is not http or https");
  const auto requested = ParsedUrl::parse(requested_url);
  if (!requested) return fail("the redirect's Location cannot be resolved");
  const auto resolved = requested->resolve(location, UrlSchemes::any, UrlEscaping::escape_bytes);
  std::string target = resolved ? resolved->text() : std::string();
  if (target.empty()) return fail("the redirect's Location is not a valid URL");
  if (auto scheme = scheme_prefix(target); !scheme || (*scheme != "http" && *scheme != "https"))
    return fail("the redirect leads to a URL that is not http or https");
  return std::optional<std::string>(std::move(target));
}

FetchRequest next_hop(const FetchRequest& hop, long status, std::string url) {
  FetchRequest next = hop;
  const std::string& method = hop.method;
  bool to_get =
      (status == 303 && method != "HEAD" && method != "GET") || ((status == 301 || status == 302) && method == "POST");
  if (to_get) {
    next.method = "GET";
    next.body.reset();
    std::erase_if(next.headers, [](const auto& pair) { return header_named(pair.first, k_body_headers); });
  }
  if (leaves_credential_origin(hop.url, url)) {
    std::erase_if(next.headers, [](const auto& pair) { return header_named(pair.first, k_origin_credentials); });
  }
  next.url = std::move(url);
  return next;
}

}  // namespace brassmoor::shell
