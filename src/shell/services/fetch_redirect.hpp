#pragma once
// fetch()'s redirect rules as plain functions over FetchRequest: which responses redirect,
// where a Location leads, and how each redirect status rewrites the next hop's request.
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "shell/services/fetch_request.hpp"

namespace brassmoor::shell {

// fetch() follows at most 20 redirects in a row.
inline constexpr int k_max_redirects = 20;

// 301, 302, 303, 307 and 308.
bool is_redirect_status(long status);

// Where a response of `status` with the header value `location` (blanks around it already
// gone) redirects a request to `requested_url`: nothing when it is no redirect to follow (not
// a redirect status, or no Location, which fetch() hands over as the response), else the
// Location resolved against `requested_url`, or, as fetch() does, a network error for a
// Location that is no http(s) URL. Blanks and other bytes a URL may not hold are escaped, as
// browsers do.
Result<std::optional<std::string>> redirect_location(long status, const std::optional<std::string>& location,
                                                     std::string_view requested_url);

// The request of the next hop to `url`, the way fetch() rewrites it for a redirect `status`:
// 303 (but for GET and HEAD), and 301 and 302 of a POST, become a GET without the body and
// the headers that describe it; a hop to another origin (scheme, host, port or user info)
// goes without the page's Authorization. Everything else is kept.
FetchRequest next_hop(const FetchRequest& hop, long status, std::string url);

}  // namespace brassmoor::shell
