#pragma once
// Where the backend's own transfers may be sent on by a redirect. libcurl follows redirects
// without asking, so the transfers check each hop as its head arrives (header callback)
// and stop before the next request is made.
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace brassmoor {

enum class RedirectScope {
  any_origin,   // downloads: anywhere, but never from https down to http
  same_origin,  // uploads: the body goes only to the scheme, host and port the page gave
};

// `from` is the address just requested, `location` the redirect's Location value (absolute
// or relative). Answers the absolute target, or one line that names it and says why not:
// "redirect from https to http refused: {target}" or
// "redirect to another origin refused: {target}".
Result<std::string> check_redirect(std::string_view from, std::string_view location, RedirectScope scope);

// The Location value of a header line ("Location: x"), white space trimmed; empty when the
// line is another header.
std::string_view location_value(std::string_view header_line);

}  // namespace brassmoor
