// The build-time half: reading dist/, inline-script digests and the perfect-hash layout,
// checked through the same lookup the running program uses.
#include "asset_table_builder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "config/embedded_assets.hpp"

namespace brassmoor::tools {
namespace {

namespace fs = std::filesystem;

// A table the runtime can read, made from a layout (the generator writes the same as C++).
struct BuiltTable {
  // Compresses every slot first and only then builds entries that point into those strings, so
  // streams no longer grows once pointers into it are taken. Entries keep slot order, which
  // together with the layout's displacements lets the runtime lookup find each key. Since entries
  // point into layout and streams, a BuiltTable must stay where it was built while data is in use.
  explicit BuiltTable(AssetLayout built) : layout(std::move(built)) {
    for (const auto& asset : layout.slots) streams.push_back(brotli_compress(asset.bytes, 5).value());
    for (std::size_t i = 0; i < layout.slots.size(); ++i) {
      entries.push_back({layout.slots[i].key,
                         {reinterpret_cast<const unsigned char*>(streams[i].data()), streams[i].size()},
                         layout.slots[i].bytes.size()});
    }
    data.entries = entries;
    data.displacements = layout.displacements;
  }
  AssetLayout layout;
  std::vector<std::string> streams;
  std::vector<config::AssetEntry> entries;
  config::AssetTableData data;
};

// Makes a unique folder under the system temporary directory on construction and deletes it, with
// everything inside, on destruction.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "asset-table-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place and creates the folder, which is why the pattern has to
    // be a writable buffer.
    m_path = mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(m_path); }
  const fs::path& path() const { return m_path; }
  void write(const std::string& relative, const std::string& bytes) const {
    // Creates any missing parent folders so nested relative paths can be written directly.
    fs::create_directories((m_path / relative).parent_path());
    std::ofstream(m_path / relative, std::ios::binary) << bytes;
  }

 private:
  fs::path m_path;
};

TEST(AssetTableBuilder, EveryKeyIsFoundAndNoOtherKeyIs) {
  // A fixed seed gives the same keys on every run.
  std::mt19937 random(7);
  for (std::size_t count : {1u, 2u, 7u, 50u, 513u}) {
    std::vector<SourceAsset> assets;
    for (std::size_t i = 0; i < count; ++i) {
      // The index suffix keeps keys distinct even if the generator repeats a number; contents of i
      // % 17 bytes include empty ones.
      assets.push_back({"/assets/file-" + std::to_string(random()) + "-" + std::to_string(i) + ".js",
                        std::string(i % 17, static_cast<char>(i))});
    }
    auto layout = lay_out_assets(assets);
    ASSERT_TRUE(layout) << layout.error();
    BuiltTable table(std::move(layout).value());
    config::EmbeddedAssets lookup(table.data);
    for (const auto& asset : assets) {
      auto bytes = lookup.get(asset.key);
      ASSERT_TRUE(bytes) << asset.key;
      EXPECT_EQ(*bytes, asset.bytes) << asset.key;
    }
    // 200 keys that were never added must all miss.
    for (int i = 0; i < 200; ++i) EXPECT_FALSE(lookup.get("/other-" + std::to_string(i)));
  }
}

TEST(AssetTableBuilder, EmptyTableFindsNothing) {
  auto layout = lay_out_assets({});
  ASSERT_TRUE(layout);
  BuiltTable table(std::move(layout).value());
  EXPECT_FALSE(config::EmbeddedAssets(table.data).get("/index.html"));
}

TEST(AssetTableBuilder, RefusesDuplicateKeys) {
  auto layout = lay_out_assets({{"/a", "1"}, {"/a", "2"}});
  ASSERT_FALSE(layout);
  EXPECT_EQ(layout.error(), "duplicate asset key /a");
}

TEST(AssetTableBuilder, BinaryContentSurvivesTheRoundTrip) {
  std::string binary;
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  // Every byte value, then 100000 NULs, so content cannot be cut at a NUL; the empty asset checks
  // zero-length content.
  binary += std::string(100000, '\0');
  auto layout = lay_out_assets({{"/bin", binary}, {"/empty", ""}});
  ASSERT_TRUE(layout);
  BuiltTable table(std::move(layout).value());
  config::EmbeddedAssets lookup(table.data);
  EXPECT_EQ(lookup.get("/bin"), binary);
  EXPECT_EQ(lookup.get("/empty"), "");
}

TEST(AssetTableBuilder, ReadsNestedFilesAsSlashKeysInKeyOrder) {
  TempDir dist;
  dist.write("index.html", "<html></html>");
  dist.write("assets/index-AAAAAAAA.js", "main");
  dist.write("assets/GlbViewer-BBBBBBBB.js", "viewer");
  dist.write("fixtures/showcase/scene.qrn", "QUARNSCN");
  auto assets = read_dist_folder(dist.path());
  ASSERT_TRUE(assets) << assets.error();
  std::vector<std::string> keys;
  for (const auto& asset : *assets) keys.push_back(asset.key);
  // Paths in the folder become keys with a leading slash and '/' separators, sorted by byte order:
  // uppercase 'G' before lowercase 'i', and "/assets" before "/fixtures" before "/index.html".
  EXPECT_EQ(keys, (std::vector<std::string>{"/assets/GlbViewer-BBBBBBBB.js", "/assets/index-AAAAAAAA.js",
                                            "/fixtures/showcase/scene.qrn", "/index.html"}));
  auto layout = lay_out_assets(std::move(assets).value());
  ASSERT_TRUE(layout);
  // Script digests follow the key order of the scripts, viewer first; the page has no inline
  // script, so page_digests stays empty.
  EXPECT_EQ(layout->script_digests, (std::vector<std::string>{csp_hash_source("viewer"), csp_hash_source("main")}));
  EXPECT_TRUE(layout->page_digests.empty());
}

TEST(AssetTableBuilder, MissingFolderReadsAsNoFiles) {
  // A folder that does not exist reads as no files rather than as an error.
  auto assets = read_dist_folder("/nonexistent/brassmoor/dist");
  ASSERT_TRUE(assets);
  EXPECT_TRUE(assets->empty());
}

TEST(AssetTableBuilder, HashSourceIsBase64Sha256InQuotes) {
  // Each expected value is the digest wrapped as a quote, "sha256-", the base64 text and a closing
  // quote.
  EXPECT_EQ(csp_hash_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(csp_hash_source("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}

TEST(AssetTableBuilder, InlineScriptDigestsSkipScriptsWithASource) {
  // A script with a src attribute is skipped. Tag names match in any case, "src = " with spaces
  // still counts as a source, data-src does not, and an unclosed script yields no digest.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {R"(<script type="module" crossorigin src="/a.js"></script>)", {}},
      {R"(<script>alert(1)</script>)", {csp_hash_source("alert(1)")}},
      {R"(<SCRIPT type="module">x()</SCRIPT><script src = "b.js"></script>)", {csp_hash_source("x()")}},
      {R"(<script data-src="c.js">y</script>)", {csp_hash_source("y")}},  // data-src is no source
      {R"(<p>no scripts</p><script>unclosed)", {}},
  };
  for (const auto& [html, expected] : cases) EXPECT_EQ(inline_script_digests(html), expected) << html;
}

}  // namespace
}  // namespace brassmoor::tools
