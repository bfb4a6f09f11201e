/*
 * Tests the two redirect helpers. redirect_location takes a status, an optional Location and the
 * request URL. Its result holds one of three outcomes: an error, an empty optional (the response
 * goes to the page as it is), or the resolved target URL. next_hop builds the following request
 * from the current one and the status. The cases check three things: which statuses redirect, how
 * locations resolve and which schemes are refused, and how the method, body, headers and
 * Authorization carry over to the next hop.
 */
#include "shell/services/fetch_redirect.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace brassmoor::shell {
namespace {

// Names are compared exactly, with case mattering, so each check below must spell the header the
// way its request set it.
bool has(const HeaderPairs& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& pair) { return pair.first == name; });
}

TEST(FetchRedirect, OnlyTheFiveRedirectStatusesWithALocationRedirect) {
  const std::string from = "http://127.0.0.1:3001/a/b";
  // The location "c" is relative, so it replaces the last segment of /a/b; every redirecting
  // status therefore yields /a/c.
  for (long status : {301L, 302L, 303L, 307L, 308L}) {
    auto target = redirect_location(status, "c", from);
    ASSERT_TRUE(target) << status << ": " << target.error();
    EXPECT_EQ(target->value_or(""), "http://127.0.0.1:3001/a/c") << status;
  }
  // Handed over to the page as the response itself.
  for (long status : {200L, 300L, 304L, 305L, 306L, 309L, 404L}) {
    auto target = redirect_location(status, "c", from);
    ASSERT_TRUE(target) << status;
    // A status that does not redirect gives a successful result holding an empty optional, not an
    // error.
    EXPECT_FALSE(*target) << status;
  }
  // A redirect status with no Location also gives no hop rather than an error.
  auto without_location = redirect_location(302, std::nullopt, from);
  ASSERT_TRUE(without_location);
  EXPECT_FALSE(*without_location);
}

TEST(FetchRedirect, LocationsResolveAgainstTheRequestOrFailAsFetchDoes) {
  struct Case {
    const char* location;
    const char* target;  // nullptr: fails with `error`
    const char* error;
  };
  // The refusal text names the scheme in lower case, as the JavaScript: case shows, and ends with
  // the same clause for every refused scheme.
  const Case cases[] = {
      {"/x?y=1", "http://127.0.0.1:3001/x?y=1", nullptr},
      {"../up", "http://127.0.0.1:3001/up", nullptr},
      {"//localhost:9/p", "http://localhost:9/p", nullptr},  // scheme-relative
      {"https://example.test/", "https://example.test/", nullptr},
      {"/with blank", "http://127.0.0.1:3001/with%20blank", nullptr},  // escaped as browsers do
      {"javascript:alert(1)", nullptr, "the redirect leads to a javascript: URL, which is not http or https"},
      {"JavaScript:alert(1)", nullptr, "the redirect leads to a javascript: URL, which is not http or https"},
      {"data:text/plain,hi", nullptr, "the redirect leads to a data: URL, which is not http or https"},
      {"file:///etc/passwd", nullptr, "the redirect leads to a file: URL, which is not http or https"},
      {"ftp://127.0.0.1/x", nullptr, "the redirect leads to a ftp: URL, which is not http or https"},
  };
  for (const auto& c : cases) {
    auto target = redirect_location(302, c.location, "http://127.0.0.1:3001/a/b");
    if (c.target) {
      ASSERT_TRUE(target) << c.location << ": " << target.error();
      EXPECT_EQ(target->value_or(""), c.target) << c.location;
    } else {
      ASSERT_FALSE(target) << c.location;
      EXPECT_EQ(target.error(), c.error) << c.location;
    }
  }
  // An empty request URL leaves nothing to resolve against, so even an absolute path fails, with a
  // message of its own.
  auto unresolvable = redirect_location(302, "/x", "");
  ASSERT_FALSE(unresolvable);
  EXPECT_EQ(unresolvable.error(), "the redirect's Location cannot be resolved");
}

TEST(FetchRedirect, EachStatusRewritesTheNextHopAsFetchDoes) {
  struct Case {
    long status;
    const char* method;
    const char* next_method;  // a GET drops the body and the headers that describe it
  };
  // Going by these cases, 301 and 302 turn only POST into GET, 303 turns every method but HEAD
  // into GET, and 307 and 308 always keep the method.
  const Case cases[] = {
      {301, "POST", "GET"},   {302, "POST", "GET"},  {303, "POST", "GET"}, {303, "PUT", "GET"},
      {303, "DELETE", "GET"}, {303, "HEAD", "HEAD"}, {301, "PUT", "PUT"},  {302, "DELETE", "DELETE"},
      {307, "POST", "POST"},  {308, "POST", "POST"}, {307, "PUT", "PUT"},  {301, "GET", "GET"},
  };
  for (const auto& c : cases) {
    FetchRequest hop{.method = c.method,
                     .url = "http://127.0.0.1:3001/from",
                     .headers = {{"Content-Type", "text/plain"}, {"Content-Language", "en"}, {"X-Kept", "1"}},
                     .body = std::string("name=quarn")};
    const FetchRequest next = next_hop(hop, c.status, "http://127.0.0.1:3001/to");
    const std::string what = std::to_string(c.status) + " " + c.method;
    EXPECT_EQ(next.method, c.next_method) << what;
    EXPECT_EQ(next.url, "http://127.0.0.1:3001/to") << what;
    EXPECT_TRUE(has(next.headers, "X-Kept")) << what;
    // A changed method marks the rewrite to GET. Only then must the body and the Content-Type and
    // Content-Language headers vanish, while X-Kept survives in every case.
    const bool became_get = std::string(c.method) != c.next_method;
    EXPECT_EQ(next.body.has_value(), !became_get) << what;
    EXPECT_EQ(has(next.headers, "Content-Type"), !became_get) << what;
    EXPECT_EQ(has(next.headers, "Content-Language"), !became_get) << what;
  }
}

TEST(FetchRedirect, AuthorizationStaysOnlyWithinItsOrigin) {
  struct Case {
    const char* to;
    bool kept;
  };
  // The origin here is scheme, host and port. User info in the target also counts as a change, but
  // a different path, query or fragment does not.
  const Case cases[] = {
      {"http://127.0.0.1:3001/other", true},      {"http://127.0.0.1:3001/other?q#f", true},
      {"https://127.0.0.1:3001/other", false},     // another scheme
      {"http://127.0.0.1:3002/other", false},      // another port
      {"http://localhost:3001/other", false},      // another host
      {"http://u:p@127.0.0.1:3001/other", false},  // other user info
  };
  for (const auto& c : cases) {
    FetchRequest hop{.method = "GET",
                     .url = "http://127.0.0.1:3001/from",
                     .headers = {{"authorization", "Bearer t"}, {"X-Kept", "1"}}};
    const FetchRequest next = next_hop(hop, 302, c.to);
    EXPECT_EQ(has(next.headers, "authorization"), c.kept) << c.to;
    EXPECT_TRUE(has(next.headers, "X-Kept")) << c.to;
  }
  // The header is capitalised here, so has must look for "Authorization". Status 307 keeps the
  // method, leaving the origin check as the only thing under test.
  FetchRequest upper{.method = "GET", .url = "http://HOST.test/a", .headers = {{"Authorization", "Bearer t"}}};
  EXPECT_TRUE(has(next_hop(upper, 307, "http://host.test/b").headers, "Authorization"));  // hosts ignore case
  EXPECT_FALSE(has(next_hop(upper, 307, "http://other.test/b").headers, "Authorization"));
}

}  // namespace
}  // namespace brassmoor::shell
