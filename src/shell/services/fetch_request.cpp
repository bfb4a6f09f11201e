/*
 * Checks a page's fetch request and turns it into what goes out. validate_fetch_request refuses a
 * method that is no token or is forbidden, a body on GET or HEAD, and a header name that is no
 * token or a value holding CR, LF or NUL. normalise_fetch_request then upper-cases the known
 * methods and drops every forbidden header. Every table lookup ignores ASCII case.
 */
#include "shell/services/fetch_request.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include "common/ascii_case.hpp"

namespace brassmoor::shell {
namespace {

// The Fetch standard's forbidden request-header names: the client's framing and connection,
// and what a browser states itself. Compared without regard to case.
constexpr std::array<std::string_view, 21> k_forbidden_names{"accept-charset",
                                                             "accept-encoding",
                                                             "access-control-request-headers",
                                                             "access-control-request-method",
                                                             "connection",
                                                             "content-length",
                                                             "cookie",
                                                             "cookie2",
                                                             "date",
                                                             "dnt",
                                                             "expect",
                                                             "host",
                                                             "keep-alive",
                                                             "origin",
                                                             "referer",
                                                             "set-cookie",
                                                             "te",
                                                             "trailer",
                                                             "transfer-encoding",
                                                             "upgrade",
                                                             "via"};

// Any name that starts with one of these is forbidden as well.
constexpr std::array<std::string_view, 2> k_forbidden_prefixes{"proxy-", "sec-"};

// Forbidden only while their value names a method fetch() refuses.
constexpr std::array<std::string_view, 3> k_method_override_names{"x-http-method", "x-http-method-override",
                                                                  "x-method-override"};

// Refused as the request's method in any case, and when named in a method-override header.
constexpr std::array<std::string_view, 3> k_forbidden_methods{"CONNECT", "TRACE", "TRACK"};

// fetch() normalises these to upper case and sends every other method as written.
constexpr std::array<std::string_view, 6> k_normalised_methods{"DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT"};

// An HTTP token: letters, digits and these marks, at least one byte; "PO ST" fails on the space,
// and an empty method or name fails too.
bool is_token(std::string_view text) {
  static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return ascii_is_alnum(c) || extra.find(c) != std::string_view::npos;
  });
}

// A template on N so that each table keeps its own length.
template <std::size_t N>
bool one_of(std::string_view name, const std::array<std::string_view, N>& names) {
  return std::any_of(names.begin(), names.end(),
                     [&](std::string_view wanted) { return equals_ignoring_case(name, wanted); });
}

bool is_forbidden_method(std::string_view method) { return one_of(method, k_forbidden_methods); }

// Whether any comma-separated item of an override header names a forbidden method.
bool names_forbidden_method(std::string_view value) {
  // Splits on commas and trims spaces and tabs around each item: "GET, trace" yields "GET" and
  // then "trace", which matches TRACE. Empty items such as those of ",," or a trailing comma match
  // nothing.
  while (!value.empty()) {
    const std::size_t comma = value.find(',');
    std::string_view item = value.substr(0, comma);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (is_forbidden_method(item)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

bool holds_line_break_or_nul(std::string_view text) {
  // The explicit length 3 keeps the NUL in the set; built from the literal alone, the view would
  // end before it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// A name as it can be shown on one line: control bytes and bytes past ASCII escaped.
std::string shown(std::string_view text) {
  std::string out;
  // Read as unsigned so that bytes from 0x80 up land in the 0x7F-and-above test rather than
  // comparing as negative.
  for (unsigned char c : text) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c == '\\') out += "\\\\";
    else if (c < 0x20 || c >= 0x7F) {
      // Four characters of "\xNN" plus the terminator.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

}  // namespace

Status validate_fetch_request(const FetchRequest& request) {
  // Checked first, so the forbidden-method message below shows a method known to hold only
  // printable token bytes.
  if (!is_token(request.method)) return fail("invalid HTTP method: " + shown(request.method));
  // The raw method suffices here because the comparison ignores case.
  if (is_forbidden_method(request.method)) return fail("HTTP method " + request.method + " is not allowed");
  // The body test uses the normalised method, so "get" with a body is refused just as "GET" is.
  const std::string method = normalised_method(request.method);
  if (request.body && (method == "GET" || method == "HEAD")) return fail("a GET or HEAD request cannot have a body");
  for (const auto& [name, value] : request.headers) {
    if (!is_token(name)) return fail("invalid header name: " + shown(name));
    // Only CR, LF and NUL are refused; tabs and other control bytes in a value pass. The name
    // needs no escaping here, having passed the token test.
    if (holds_line_break_or_nul(value)) return fail("invalid value for header " + name);
  }
  return ok();
}

// "Sec-Fetch-Mode" is forbidden by its prefix; "X-HTTP-Method-Override: PUT" is allowed while
// "X-HTTP-Method-Override: put, trace" is not.
bool is_forbidden_request_header(std::string_view name, std::string_view value) {
  if (one_of(name, k_forbidden_names)) return true;
  if (std::any_of(k_forbidden_prefixes.begin(), k_forbidden_prefixes.end(),
                  [&](std::string_view prefix) { return starts_with_ignoring_case(name, prefix); }))
    return true;
  return one_of(name, k_method_override_names) && names_forbidden_method(value);
}

// "post" becomes "POST"; "patch" goes out as written, since PATCH is not in the table.
std::string normalised_method(std::string_view method) {
  for (std::string_view known : k_normalised_methods)
    if (equals_ignoring_case(method, known)) return std::string(known);
  return std::string(method);
}

// Does no validation itself; erase_if keeps the remaining headers in their order.
FetchRequest normalise_fetch_request(FetchRequest request) {
  request.method = normalised_method(request.method);
  std::erase_if(request.headers, [](const auto& pair) { return is_forbidden_request_header(pair.first, pair.second); });
  return request;
}

}  // namespace brassmoor::shell
