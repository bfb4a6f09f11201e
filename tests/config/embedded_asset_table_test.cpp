// The table compiled into the program from dist/: keys, digests and the sample files.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <regex>
#include <string>

#include "common/encoding.hpp"
#include "common/json.hpp"
#include "config/embedded_assets.hpp"

namespace brassmoor::config {
namespace {

// Builds a fresh lookup over the compiled-in table on every call, so each test and helper reads
// the same data without sharing any state.
EmbeddedAssets assets() { return EmbeddedAssets(embedded_asset_table()); }

// Computes the SHA-256 of the bytes with OpenSSL and encodes the 32-byte digest as base64, apart
// from the code under test, so the page digests can be checked against it.
std::string sha256_base64(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  return base64_encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

// Returns the one key that the whole pattern matches, or an empty string when none does; if two
// keys match, it records a test failure and returns the later one in entry order.
std::string key_matching(const std::string& pattern) {
  const std::regex re(pattern);
  std::string found;
  for (const auto& entry : assets().entries()) {
    // regex_match needs the entire key to match, so a pattern cannot hit a key that only contains
    // it.
    if (std::regex_match(std::string(entry.key), re)) {
      EXPECT_TRUE(found.empty()) << "two keys match " << pattern;
      found = entry.key;
    }
  }
  return found;
}

// Little-endian: the bytes 02 00 00 00 at `at` give 2. The caller must make sure four bytes exist
// from `at` on.
std::uint32_t read_u32_le(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

// Big-endian, the byte order PNG uses for its numbers: the bytes 00 00 05 00 give 1280.
std::uint32_t read_u32_be(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

TEST(EmbeddedAssetTable, KeysMatchExactlyWithTheirLeadingSlashAndCase) {
  auto page = assets().get("/index.html");
  ASSERT_TRUE(page.has_value());
  EXPECT_NE(page->find("<title>Brassmoor Launcher</title>"), std::string::npos);
  // Lookup is exact, so each of these must miss: another case, no leading slash, a trailing space,
  // the empty key, the bare root and a shorter extension.
  for (const char* absent : {"/INDEX.HTML", "index.html", "/index.html ", "/Index.html", "", "/", "/index.htm"}) {
    EXPECT_FALSE(assets().get(absent).has_value()) << absent;
  }
}

TEST(EmbeddedAssetTable, EveryEntryIsFoundAndDecodesToItsRecordedSize) {
  ASSERT_FALSE(assets().entries().empty());
  for (const auto& entry : assets().entries()) {
    auto bytes = assets().get(entry.key);
    ASSERT_TRUE(bytes.has_value()) << entry.key;
    EXPECT_EQ(bytes->size(), entry.size) << entry.key;
    // The stored compressed stream may be at most 15 bytes longer than the decoded bytes, which
    // bounds the overhead for tiny or incompressible files.
    EXPECT_LT(entry.brotli.size(), entry.size + 16) << entry.key;
  }
}

// The main script and the three chunks it loads after the first screens.
constexpr const char* k_script_patterns[] = {
    R"(/assets/GlbViewer-[A-Za-z0-9_-]{8}\.js)",
    R"(/assets/answer-schemas-[A-Za-z0-9_-]{8}\.js)",
    R"(/assets/app-shell-[A-Za-z0-9_-]{8}\.js)",
    R"(/assets/index-[A-Za-z0-9_-]{8}\.js)",
};

TEST(EmbeddedAssetTable, HoldsThePageTheScriptsTheStyleSheetAndTheThreeSamples) {
  // Nine entries: the start page, four scripts, one style sheet and three sample files.
  EXPECT_EQ(assets().entries().size(), 9u);
  for (const char* pattern : k_script_patterns) EXPECT_FALSE(key_matching(pattern).empty()) << pattern;
  EXPECT_FALSE(key_matching(R"(/assets/index-[A-Za-z0-9_-]{8}\.css)").empty());
  for (const char* sample :
       {"/fixtures/showcase/scene.qrn", "/fixtures/showcase/model.glb", "/fixtures/showcase/thumbnail.png"}) {
    EXPECT_TRUE(assets().get(sample).has_value()) << sample;
  }
}

TEST(EmbeddedAssetTable, StartPageLoadsOneModuleScriptAndOneStyleSheetAndHoldsNoInlineCode) {
  const std::string page = *assets().get("/index.html");
  const std::string main_script = key_matching(R"(/assets/index-[A-Za-z0-9_-]{8}\.js)");
  const std::string style = key_matching(R"(/assets/index-[A-Za-z0-9_-]{8}\.css)");
  EXPECT_TRUE(std::regex_search(page, std::regex(R"(<html lang="en">)")));
  EXPECT_TRUE(std::regex_search(page, std::regex(R"(<meta charset="UTF-8")", std::regex::icase)));
  EXPECT_NE(page.find(R"(content="width=device-width, initial-scale=1.0")"), std::string::npos);
  EXPECT_NE(page.find(R"(<script type="module" crossorigin src=")" + main_script + "\"></script>"), std::string::npos);
  EXPECT_NE(page.find(R"(<link rel="stylesheet" crossorigin href=")" + style + "\">"), std::string::npos);
  EXPECT_TRUE(std::regex_search(page, std::regex(R"(<body>\s*<div id="root"></div>\s*</body>)")));
  // Neither a style element nor a style attribute may appear, so the page holds no inline styling.
  EXPECT_EQ(page.find("<style"), std::string::npos);
  EXPECT_EQ(page.find("style="), std::string::npos);
  // The pattern matches opening tags only, so a count of one means the page holds exactly one
  // script element.
  const std::regex script_tag("<script[^>]*>");
  EXPECT_EQ(std::distance(std::sregex_iterator(page.begin(), page.end(), script_tag), std::sregex_iterator()), 1);
}

TEST(EmbeddedAssetTable, StartPageDigestsAreTheScriptDigestsInKeyOrderViewerFirstMainLast) {
  // Key order is byte order: "/assets/GlbViewer-" sorts before "/assets/answer-" because 'G' is
  // below 'a', then "answer" before "app-shell" before "index", which is the order of
  // k_script_patterns.
  const auto digests = assets().digests_for_page("/index.html");
  ASSERT_EQ(digests.size(), std::size(k_script_patterns));
  for (std::size_t i = 0; i < digests.size(); ++i) {
    const auto script = *assets().get(key_matching(k_script_patterns[i]));
    EXPECT_EQ(digests[i], "'sha256-" + sha256_base64(script) + "'") << k_script_patterns[i];
    // 53 characters: the quote and "sha256-" (8), 44 base64 characters for 32 digest bytes, and
    // the closing quote.
    EXPECT_EQ(digests[i].size(), 53u);
  }
}

TEST(EmbeddedAssetTable, SampleModelIsGlb2WithFiveNodesThreeMeshesAndNoExtensions) {
  const std::string glb = *assets().get("/fixtures/showcase/model.glb");
  // 20 bytes cover the 12-byte header plus the first chunk's length and type.
  ASSERT_GE(glb.size(), 20u);
  EXPECT_EQ(glb.substr(0, 4), "glTF");
  EXPECT_EQ(read_u32_le(glb, 4), 2u);
  // The length in the header must equal the whole file size.
  EXPECT_EQ(read_u32_le(glb, 8), glb.size());
  const std::uint32_t json_length = read_u32_le(glb, 12);
  EXPECT_EQ(glb.substr(16, 4), "JSON");
  // The second chunk's length and type follow the JSON chunk, and both 4-byte fields must lie
  // inside the file before they are read.
  ASSERT_LE(20u + json_length + 8u, glb.size());
  EXPECT_EQ(glb.substr(20 + json_length + 4, 4), std::string("BIN\0", 4));
  const Json gltf = Json::parse(glb.substr(20, json_length));
  EXPECT_EQ(gltf["asset"]["version"], "2.0");
  EXPECT_EQ(gltf["asset"]["generator"], "quarn 0.3.0");
  EXPECT_EQ(gltf["nodes"].size(), 5u);
  EXPECT_EQ(gltf["meshes"].size(), 3u);
  // The sample model must carry no materials, images or textures and must declare no extensions.
  for (const char* absent : {"materials", "images", "textures", "extensionsUsed", "extensionsRequired"}) {
    EXPECT_FALSE(gltf.contains(absent)) << absent;
  }
}

TEST(EmbeddedAssetTable, SampleThumbnailIs1280x800EightBitRgbNotInterlaced) {
  const std::string png = *assets().get("/fixtures/showcase/thumbnail.png");
  // 33 bytes: the 8-byte signature, the IHDR length and type, its 13 data bytes and its 4-byte
  // CRC.
  ASSERT_GE(png.size(), 33u);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  EXPECT_EQ(read_u32_be(png, 16), 1280u);
  EXPECT_EQ(read_u32_be(png, 20), 800u);
  EXPECT_EQ(png[24], 8);  // bit depth
  EXPECT_EQ(png[25], 2);  // colour type: RGB
  EXPECT_EQ(png[28], 0);  // no interlace
}

TEST(EmbeddedAssetTable, SampleSceneStartsWithItsMagic) {
  // Only the first 8 bytes are compared; nothing else in the scene data is examined here.
  EXPECT_EQ(assets().get("/fixtures/showcase/scene.qrn")->substr(0, 8), "QUARNSCN");
}

TEST(MimeTypes, FollowTheExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-C67EIttB.js", "text/javascript"},  // module loading refuses anything else
      {"/assets/index-BNRLVkRo.css", "text/css"},
      {"/fixtures/showcase/thumbnail.png", "image/png"},
      {"/fixtures/showcase/model.glb", "model/gltf-binary"},
      {"/fixtures/showcase/scene.qrn", "application/octet-stream"},
      {"/data.json", "application/json"},
      {"/icon.SVG", "image/svg+xml"},
      {"/font.woff2", "font/woff2"},
      {"/no-extension", "application/octet-stream"},
      {"/archive.js.gz", "application/octet-stream"},
  };
  // The extension matches in any case (.SVG), only the last extension counts (.js.gz), and an
  // unknown or missing extension gives application/octet-stream.
  for (const auto& [key, type] : cases) EXPECT_EQ(mime_type_for(key), type) << key;
}

}  // namespace
}  // namespace brassmoor::config
