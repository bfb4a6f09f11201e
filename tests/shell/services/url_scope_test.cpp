// URL scopes: the HTTP service's, built from the compiled-in table, and the opener's globs.
#include <gtest/gtest.h>

#include <string>

#include "config/permissions/permission_table.hpp"
#include "shell/services/url_scope.hpp"

namespace {

using namespace brassmoor;
using namespace brassmoor::shell;

UrlScope http_scope() {
  const config::ScopeEntries* entries = config::command_scope(1);
  EXPECT_NE(entries, nullptr);
  auto scope = UrlScope::from_patterns(entries->allow, entries->deny);
  EXPECT_TRUE(scope.has_value()) << (scope ? "" : scope.error());
  return std::move(scope).value();
}

TEST(HttpScope, AdmitsTheTwoApiOriginsOnly) {
  const std::string hub = std::string("https://") + BRASSMOOR_HUB_API_ORIGIN;
  const std::pair<std::string, bool> cases[] = {
      {"http://localhost:3001/api/auth/me", true},
      {"http://localhost:3001/", true},
      {"http://localhost:3001", true},
      {"http://LOCALHOST:3001/api/tools?x=1#top", true},  // host case, query and fragment are free
      {"http://localhost:3001/a/../api/tools", true},
      {hub + "/api/tools", true},
      {hub + ":443/api/tools", true},  // the default port written out is still the default port
      {hub + "/", true},
      {"http://localhost:5173/", false},  // the development page server
      {"http://localhost:3002/api", false},
      {"http://127.0.0.1:3001/api", false},  // the loopback host by name only
      {"https://localhost:3001/api", false},
      {"http://localhost/api", false},
      {"http://localhost:3001@evil.test/api", false},  // user info, not the host
      {hub + ":8443/api", false},
      {"http://" + std::string(BRASSMOOR_HUB_API_ORIGIN) + "/api", false},
      {hub + ".evil.test/api", false},
  };
  UrlScope scope = http_scope();
  for (const auto& [url, allowed] : cases) {
    auto parts = parse_http_url(url);
    ASSERT_TRUE(parts.has_value()) << url << ": " << parts.error();
    EXPECT_EQ(scope.allows(*parts), allowed) << url;
  }
}

TEST(HttpScope, OnlyHttpUrlsParse) {
  for (std::string_view url : {"file:///etc/passwd", "ftp://localhost:3001/x", "localhost:3001/api", "", "http://",
                               "javascript:alert(1)", "http://local host:3001/"}) {
    EXPECT_FALSE(parse_http_url(url).has_value()) << url;
  }
}

TEST(HttpScope, TheRequestedUrlIsTheCheckedOne) {
  auto parts = parse_http_url("HTTP://LocalHost:3001/a/./b/../c?q=1");
  ASSERT_TRUE(parts.has_value());
  EXPECT_EQ(parts->href, "http://localhost:3001/a/c?q=1");
  auto default_port = parse_http_url("https://Example.test:443/x");
  ASSERT_TRUE(default_port.has_value());
  EXPECT_EQ(default_port->href, "https://example.test/x");
}

TEST(UrlPattern, RefusesSyntaxOurScopesDoNotUse) {
  for (std::string_view text : {"https://:host/*", "https://example.test/(.*)", "https://example.test/{a}?",
                                "https://user@example.test/*", "no-scheme", "https:///path"}) {
    EXPECT_FALSE(parse_url_pattern(text).has_value()) << text;
  }
}

TEST(OpenerScope, AdmitsMailTelAndWebUrls) {
  const config::ScopeEntries* entries = config::global_scope("opener");
  ASSERT_NE(entries, nullptr);
  const std::pair<std::string_view, bool> cases[] = {
      {"https://brassmoor.studio/help", true},
      {"http://localhost:8080/", true},
      {"mailto:support@brassmoor.studio", true},
      {"MAILTO:support@brassmoor.studio", true},
      {"tel:+441234567", true},
      {"file:///etc/passwd", false},
      {"ftp://files.example.test/x", false},
      {"javascript:alert(1)", false},
      {" https://example.test", false},
      {"httpx://example.test", false},
      {"", false},
  };
  for (auto [url, allowed] : cases) EXPECT_EQ(opener_scope_allows(entries->allow, entries->deny, url), allowed) << url;
}

TEST(Glob, StarMatchesAnyRun) {
  EXPECT_TRUE(glob_matches("*", ""));
  EXPECT_TRUE(glob_matches("/*", "/a/b/c"));
  EXPECT_TRUE(glob_matches("a*b*c", "axxbyyc"));
  EXPECT_FALSE(glob_matches("a*b*c", "axxbyy"));
  EXPECT_FALSE(glob_matches("", "a"));
  EXPECT_TRUE(glob_matches("**", "abc"));
}

}  // namespace
