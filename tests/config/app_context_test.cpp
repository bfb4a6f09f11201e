// The compiled-in configuration's values.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "config/app_context.hpp"

namespace brassmoor::config {
namespace {

// Builds the context from the embedded asset table. A failed build is recorded along with its
// error text before the value is taken.
AppContext context() {
  auto built = build_app_context(EmbeddedAssets(embedded_asset_table()));
  EXPECT_TRUE(built) << built.error();
  return std::move(built).value();
}

// Pads the text to a multiple of four with '=' for EVP_DecodeBlock, whose returned length counts
// padded positions as bytes. One byte per added '=' is therefore trimmed: six characters get two
// '=', decode to 6 bytes and keep 4.
std::string base64_decode(const std::string& text) {
  std::string padded = text;
  while (padded.size() % 4 != 0) padded += '=';
  std::string out(padded.size() / 4 * 3, '\0');
  int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                               reinterpret_cast<const unsigned char*>(padded.data()), static_cast<int>(padded.size()));
  EXPECT_GE(length, 0);
  out.resize(static_cast<std::size_t>(length) - (padded.size() - text.size()));
  return out;
}

// The package version is compared through format_semver rather than field by field.
TEST(AppContext, IdentityWindowAndPackage) {
  const auto ctx = context();
  EXPECT_EQ(ctx.config.identity.product_name, "Brassmoor Launcher");
  EXPECT_EQ(ctx.config.identity.version, "0.1.9");
  EXPECT_EQ(ctx.config.identity.identifier, "studio.brassmoor.launcher");
  ASSERT_EQ(ctx.config.windows.size(), 1u);
  const auto& window = ctx.config.windows[0];
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.url, "index.html");
  EXPECT_EQ(window.title, "Brassmoor Launcher");
  EXPECT_EQ(window.width, 1280);
  EXPECT_EQ(window.height, 800);
  EXPECT_EQ(ctx.package.name, "Brassmoor Launcher");
  EXPECT_EQ(format_semver(ctx.package.version), "0.1.9");
  EXPECT_EQ(ctx.package.authors, "Brassmoor Studio");
  EXPECT_EQ(ctx.package.description, "Brassmoor Launcher desktop hub");
  EXPECT_EQ(ctx.package.package_name, "brass-moor-launcher");
}

TEST(AppContext, BuildSettingsAndIcons) {
  const auto ctx = context();
  EXPECT_EQ(ctx.config.build.dev_url.text, "http://localhost:5173/");
  EXPECT_EQ(ctx.config.build.dev_url.scheme, "http");
  EXPECT_EQ(ctx.config.build.dev_url.host, "localhost");
  EXPECT_EQ(ctx.config.build.dev_url.port, 5173);
  EXPECT_EQ(ctx.config.build.dev_url.path, "/");
  EXPECT_EQ(ctx.config.build.frontend_dist, "../dist");
  EXPECT_EQ(ctx.config.bundle_icons,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                                      "icons/icon.ico"}));
  EXPECT_EQ(ctx.default_window_icon.width, 32);
  EXPECT_EQ(ctx.default_window_icon.height, 32);
  // 4096 bytes is 32*32 pixels at four bytes each, so the offset checked below is the fourth byte
  // of pixel (16, 16).
  ASSERT_EQ(ctx.default_window_icon.rgba.size(), 4096u);
  // Drawn, not blank: opaque in the middle, transparent in the corner.
  EXPECT_EQ(ctx.default_window_icon.rgba[(16 * 32 + 16) * 4 + 3], 255);
  // Offset 3 is the same byte of the top-left pixel.
  EXPECT_EQ(ctx.default_window_icon.rgba[3], 0);
}

TEST(AppContext, UpdaterHasOneHttpsEndpointAndAMinisignPublicKey) {
  const auto ctx = context();
  ASSERT_EQ(ctx.config.updater.endpoints.size(), 1u);
  const std::string& endpoint = ctx.config.updater.endpoints[0];
  // The endpoint must use https, end in the fixed 16-character path and contain no '{' that would
  // mark a placeholder.
  EXPECT_EQ(endpoint.rfind("https://", 0), 0u) << endpoint;
  EXPECT_EQ(endpoint.substr(endpoint.size() - 16), "/hub/latest.json");
  EXPECT_EQ(endpoint.find('{'), std::string::npos);
  const std::string& pubkey = ctx.config.updater.pubkey;
  // 152 characters with no '=' decode to exactly 114 bytes (152/4*3), so the helper adds no
  // padding here.
  ASSERT_EQ(pubkey.size(), 152u);
  EXPECT_EQ(pubkey.find('='), std::string::npos);
  const std::string file = base64_decode(pubkey);
  ASSERT_EQ(file.size(), 114u);
  // The decoded file is two lines: the first ends with a newline at 56 and starts with the comment
  // prefix, and the second ends at 113.
  EXPECT_EQ(file[56], '\n');
  EXPECT_EQ(file[113], '\n');
  EXPECT_EQ(file.rfind("untrusted comment: ", 0), 0u);
  // The second line's 56 characters, offsets 57 to 112, decode to 42 bytes that start with the
  // two-letter tag.
  const std::string key = base64_decode(file.substr(57, 56));
  ASSERT_EQ(key.size(), 42u);
  EXPECT_EQ(key.substr(0, 2), "Ed");
}

TEST(SemVer, ParsesAndRefuses) {
  // The pre-release and build parts are kept apart, and format_semver rebuilds the same text from
  // them.
  auto v = parse_semver("1.20.3-rc.1+build.5");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 20u);
  EXPECT_EQ(v->patch, 3u);
  EXPECT_EQ(v->pre, "rc.1");
  EXPECT_EQ(v->build, "build.5");
  EXPECT_EQ(format_semver(*v), "1.20.3-rc.1+build.5");
  // These cover too few or too many parts, a leading zero in a number or a numeric pre-release
  // part, and a non-digit. They also cover an empty pre-release, build or dotted part, a leading
  // v, and a number too large to hold. Each message repeats the input.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-01", "1.2.3+", "v1.2.3", "1..3",
                          "1.2.3-a..b", "99999999999999999999.0.0"}) {
    auto refused = parse_semver(bad);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error(), std::string("invalid semantic version: ") + bad);
  }
}

}  // namespace
}  // namespace brassmoor::config
