#pragma once
// A page's HTTP request as fetch() would put it on the wire: what a page may not send is
// refused or dropped here, before the request reaches the client, so that the method's case,
// the request's framing (Host, Content-Length, Transfer-Encoding, …) and its connection stay
// the client's own whatever the page wrote.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace brassmoor::shell {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

// Decides whether a redirect may be followed to `url` (absolute, as the server's Location
// resolves): the URL to request next, or the text the request then fails with.
using RedirectRule = std::function<Result<std::string>(const std::string& url)>;

struct FetchRequest {
  std::string method;  // a token, e.g. "GET"
  std::string url;     // absolute http(s) URL, already checked against the scope
  HeaderPairs headers;
  std::optional<std::string> body;
  // Asked before every redirect is followed; empty follows any http(s) redirect.
  RedirectRule admit_redirect;
};

// Checks what fetch() itself refuses before anything is sent: a method that is no token or
// is forbidden, header names that are no token, names or values holding CR, LF or NUL, a body
// on GET/HEAD. The text names the method or header, on one line.
Status validate_fetch_request(const FetchRequest& request);

// Whether fetch() keeps a page from setting this header: the names of the client's own
// framing and connection, and the ones a browser sets itself. A browser drops them silently
// from a page's request, and so does normalise_fetch_request.
bool is_forbidden_request_header(std::string_view name, std::string_view value);

// DELETE, GET, HEAD, OPTIONS, POST and PUT in upper case, whatever case the page wrote them
// in; any other method as written (fetch() sends "patch" as "patch").
std::string normalised_method(std::string_view method);

// The request as the client sends it: its method normalised, the forbidden headers gone.
FetchRequest normalise_fetch_request(FetchRequest request);

}  // namespace brassmoor::shell
