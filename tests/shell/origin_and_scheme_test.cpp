// Which pages count as the application's own, and what the app scheme answers.
#include <gtest/gtest.h>

#include "config/embedded_assets.hpp"
#include "shell/app_scheme.hpp"
#include "shell/ipc_endpoint.hpp"
#include "shell/origin.hpp"

namespace brassmoor::shell {
namespace {

// The default-constructed release policy trusts only the app scheme's host; the development one
// also trusts the dev server's scheme, host and port exactly. Scheme and host match regardless of
// case, an added port or a longer host makes another origin, and about:, data:, blob: and file:
// URIs, the empty text and unparseable text are never trusted.
TEST(Origin, OnlyTheAppOriginIsTrustedInARelease) {
  const OriginPolicy release{};
  const OriginPolicy development{Origin{"http", "localhost", 5173}};
  struct Case {
    const char* uri;
    bool release;
    bool development;
  };
  const Case cases[] = {
      {"brassmoor://app/index.html", true, true},
      {"brassmoor://app/", true, true},
      {"BRASSMOOR://APP/index.html", true, true},
      {"brassmoor://app:8080/index.html", false, false},  // a port makes another origin
      {"brassmoor://app.evil/index.html", false, false},
      {"brassmoor://elsewhere/index.html", false, false},
      {"http://localhost:5173/", false, true},
      {"http://localhost:5173/src/main.tsx", false, true},
      {"http://localhost:5174/", false, false},
      {"http://localhost/", false, false},
      {"https://localhost:5173/", false, false},
      {"http://127.0.0.1:5173/", false, false},
      {"http://127.0.0.1:3001/", false, false},
      {"about:blank", false, false},
      {"data:text/html,<p>x</p>", false, false},
      {"blob:brassmoor://app/1234", false, false},
      {"file:///etc/passwd", false, false},
      {"", false, false},
      {"not a uri", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_trusted_uri(c.uri, release), c.release) << c.uri;
    EXPECT_EQ(is_trusted_uri(c.uri, development), c.development) << c.uri;
  }
}

// The endpoint decides once per URI the view shows: a page that moves from a trusted URI to an
// untrusted one and back, or from one trusted URI to another, is judged by the URI of the call.
TEST(Origin, TheCallersTrustFollowsEveryChangeOfTheUri) {
  const char* walk[] = {
      "brassmoor://app/index.html",
      "brassmoor://app/index.html",
      "https://evil.example/",
      "brassmoor://app/index.html",
      "brassmoor://app/index.html#/showcase",
      "about:blank",
      "about:blank",
      "http://localhost:5173/",
      "http://localhost:5173/src/main.tsx",
      "",
      "brassmoor://app.evil/",
      "brassmoor://app/",
  };
  // Each step's expected verdict comes from the stateless is_trusted_uri, and the walk repeats,
  // leaves and returns to URIs, so any verdict carried over from a previous URI would show up as a
  // mismatch.
  for (const OriginPolicy& policy : {OriginPolicy{}, OriginPolicy{Origin{"http", "localhost", 5173}}}) {
    CallerTrust trust(policy);
    // Before any page has loaded there is no URI, and the caller is untrusted.
    EXPECT_EQ(trust.of(nullptr), CallerOrigin::untrusted) << "nothing loaded yet";
    for (const char* uri : walk) {
      const CallerOrigin expected = is_trusted_uri(uri, policy) ? CallerOrigin::trusted : CallerOrigin::untrusted;
      EXPECT_EQ(trust.of(uri), expected) << uri << (policy.dev_server ? " (development)" : "");
    }
    // A null URI after trusted ones is still untrusted: no earlier verdict is kept.
    EXPECT_EQ(trust.of(nullptr), CallerOrigin::untrusted) << "a trusted page before does not count";
  }
}

TEST(Origin, StartPageUri) { EXPECT_EQ(app_page_uri("index.html"), "brassmoor://app/index.html"); }

// The asset key is the decoded path: query and fragment are dropped and percent-escapes decoded
// before lookup, while case is kept, a bare "/" names no asset, an escaped slash or NUL finds
// nothing, and another host or any port gets a 404 as text/plain.
TEST(AppScheme, ServesAssetsByPathAndAnswers404Otherwise) {
  const config::EmbeddedAssets assets(config::embedded_asset_table());
  struct Case {
    const char* uri;
    int status;
    const char* type;
  };
  const Case cases[] = {
      {"brassmoor://app/index.html", 200, "text/html"},
      {"brassmoor://app/index.html?reload=1#top", 200, "text/html"},  // query and fragment are not the path
      {"brassmoor://app/%69ndex.html", 200, "text/html"},             // escapes decode to the key
      {"brassmoor://app/INDEX.HTML", 404, "text/plain"},
      {"brassmoor://app/", 404, "text/plain"},
      {"brassmoor://app/index.html%2F", 404, "text/plain"},
      {"brassmoor://app/%00", 404, "text/plain"},
      {"brassmoor://other/index.html", 404, "text/plain"},
      {"brassmoor://app:1/index.html", 404, "text/plain"},
  };
  for (const auto& c : cases) {
    auto answer = answer_app_request(assets, c.uri);
    EXPECT_EQ(answer.status, c.status) << c.uri;
    EXPECT_EQ(answer.content_type, c.type) << c.uri;
  }
  // The body is the stored asset under "/index.html", so the asset keys carry the leading slash.
  EXPECT_EQ(answer_app_request(assets, "brassmoor://app/index.html").body, *assets.get("/index.html"));
}

}  // namespace
}  // namespace brassmoor::shell
