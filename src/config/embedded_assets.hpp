#pragma once
// The front end's files as compiled into the program: a generated table of brotli streams
// (generators/asset_table_gen.cpp writes it from dist/ at build time), found through a perfect
// hash, decompressed afresh on every request.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brassmoor::config {

struct AssetEntry {
  std::string_view key;                   // "/index.html": relative path, "/" separators, leading "/"
  std::span<const unsigned char> brotli;  // the whole file as one brotli stream
  std::size_t size = 0;                   // the file's own length, to size the output once
};

struct PageDigests {
  std::string_view page;  // key of an HTML page
  std::span<const std::string_view> digests;
};

// The static data the generator emits. Entries sit in their perfect-hash slots.
struct AssetTableData {
  std::span<const AssetEntry> entries;
  std::span<const std::uint32_t> displacements;      // one per hash bucket
  std::span<const std::string_view> script_digests;  // "'sha256-…'", in key order (viewer before main)
  std::span<const PageDigests> page_digests;         // inline-script digests per page (none today)
};

// The table compiled into this program (defined in the generated source).
const AssetTableData& embedded_asset_table();

// The asset source the shell serves application pages from.
class EmbeddedAssets {
 public:
  explicit EmbeddedAssets(const AssetTableData& table) : m_table(&table) {}

  // The file's bytes, or nothing when the key is not in the table (exact match, case included).
  std::optional<std::string> get(std::string_view key) const;

  // Every entry, in table order.
  std::span<const AssetEntry> entries() const { return m_table->entries; }

  // The script digests followed by the page's own inline-script digests.
  std::vector<std::string> digests_for_page(std::string_view key) const;

 private:
  const AssetEntry* find(std::string_view key) const;

  const AssetTableData* m_table;
};

// Content type by the key's extension ("text/javascript" for scripts, as module loading needs).
std::string_view mime_type_for(std::string_view key);

}  // namespace brassmoor::config
