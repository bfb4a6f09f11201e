/*
 * Parses Location headers and vets redirect targets with libcurl's URL API. location_value pulls
 * the value out of one raw header line. check_redirect resolves it against the address just
 * requested, compares the origins before and after, and answers the resolved absolute URL. A
 * redirect from https to http is always refused; under RedirectScope::same_origin, any change of
 * scheme, host or port is refused too.
 */
#include "common/redirect_rule.hpp"

#include <curl/curl.h>

#include <optional>

#include "common/curl_handles.hpp"
#include "common/one_line_text.hpp"

namespace brassmoor {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<std::string> part_of(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, flags) != CURLUE_OK) return std::nullopt;
  CurlText text(raw);
  return std::string(raw);
}

struct Origin {
  std::optional<std::string> scheme, host, port;
  bool operator==(const Origin&) const = default;
};

Origin origin_of(CURLU* url) {
  return {part_of(url, CURLUPART_SCHEME), part_of(url, CURLUPART_HOST), part_of(url, CURLUPART_PORT, CURLU_DEFAULT_PORT)};
}

}  // namespace

// The header name must start the line and matches case-insensitively; e.g. "LOCATION:  /next\r\n"
// gives "/next", and any other header gives an empty view.
std::string_view location_value(std::string_view header_line) {
  constexpr std::string_view name = "location:";
  if (header_line.size() < name.size()) return {};
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = header_line[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != name[i]) return {};
  }
  return trimmed(header_line.substr(name.size()));
}

Result<std::string> check_redirect(std::string_view from, std::string_view location, RedirectScope scope) {
  ensure_curl_initialised();
  CurlUrl url(curl_url());
  if (!url) return fail("could not read the redirect target");
  if (curl_url_set(url.get(), CURLUPART_URL, std::string(from).c_str(), 0) != CURLUE_OK) {
    return fail("could not read the redirect target");
  }
  const Origin before = origin_of(url.get());
  // Set onto the address just requested, a relative Location resolves against it.
  const std::string wanted(location);
  // c_str would cut an embedded NUL short, so such a target is refused outright.
  // CURLU_NON_SUPPORT_SCHEME lets a target whose scheme curl does not handle still parse and be
  // judged by its origin.
  if (wanted.find('\0') != std::string::npos ||
      curl_url_set(url.get(), CURLUPART_URL, wanted.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return fail("invalid redirect target: " + escape_control_chars(wanted));
  }
  const std::string target = part_of(url.get(), CURLUPART_URL).value_or(wanted);
  const Origin after = origin_of(url.get());
  if (before.scheme == "https" && after.scheme == "http") {
    return fail("redirect from https to http refused: " + escape_control_chars(target));
  }
  // Origin compares the optionals, so parts absent on both sides count as equal.
  if (scope == RedirectScope::same_origin && after != before) {
    return fail("redirect to another origin refused: " + escape_control_chars(target));
  }
  return target;
}

}  // namespace brassmoor
