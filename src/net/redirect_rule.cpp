/*
 * Reads a header line's Location value and judges one redirect hop. The target is resolved against
 * the address just requested. It is refused when it drops from https to http, or, under
 * same_origin, when it leaves the requested origin. Refusal texts escape control characters so
 * they stay one line.
 */
#include "net/redirect_rule.hpp"

#include "common/ascii_case.hpp"
#include "common/one_line_text.hpp"
#include "net/url.hpp"

namespace brassmoor {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string_view location_value(std::string_view header_line) {
  constexpr std::string_view name = "location:";
  // The name is matched without case, so "LOCATION: /a" gives "/a". A line that is another header
  // gives empty.
  if (!starts_with_ignoring_case(header_line, name)) return {};
  return trimmed(header_line.substr(name.size()));
}

Result<std::string> check_redirect(std::string_view from, std::string_view location, RedirectScope scope) {
  const auto requested = ParsedUrl::parse(from);
  if (!requested) return fail("could not read the redirect target");
  // Read against the address just requested, a relative Location resolves against it.
  const std::string wanted(location);
  const auto next = requested->resolve(wanted, UrlSchemes::any, UrlEscaping::as_given);
  if (!next) return fail("invalid redirect target: " + escape_control_chars(wanted));
  std::string target = next->text();
  // When the resolved address prints as nothing, the raw Location is named instead.
  if (target.empty()) target = wanted;
  const Origin before = requested->origin();
  const Origin after = next->origin();
  // This is the one hop refused under every scope; http up to https passes.
  if (before.scheme == "https" && after.scheme == "http") {
    return fail("redirect from https to http refused: " + escape_control_chars(target));
  }
  if (scope == RedirectScope::same_origin && after != before) {
    return fail("redirect to another origin refused: " + escape_control_chars(target));
  }
  return target;
}

}  // namespace brassmoor
