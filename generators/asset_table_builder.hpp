#pragma once
// Build-time half of the embedded asset table: reads the front end's distribution folder,
// compresses every file, computes the script digests and lays the keys out in a perfect hash,
// then writes the C++ source that the program compiles in.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace brassmoor::tools {

struct SourceAsset {
  std::string key;    // "/assets/index-….js"
  std::string bytes;  // the file as it is on disk
};

struct PageInlineDigests {
  std::string page;
  std::vector<std::string> digests;
};

struct AssetLayout {
  std::vector<SourceAsset> slots;            // every asset in its hash slot
  std::vector<std::uint32_t> displacements;  // one per bucket
  std::vector<std::string> script_digests;   // key order
  std::vector<PageInlineDigests> page_digests;
};

// Every file under `dist`, keyed by its relative path; sorted by key so that the output
// (and the digest order: the viewer script sorts before the main script) is stable.
Result<std::vector<SourceAsset>> read_dist_folder(const std::filesystem::path& dist);

// "'sha256-<base64>'" of the bytes.
std::string csp_hash_source(const std::string& bytes);

// Digests of an HTML page's inline scripts (script elements without a src attribute).
std::vector<std::string> inline_script_digests(const std::string& html);

// One brotli stream of the whole input.
Result<std::string> brotli_compress(const std::string& bytes, int quality);

// Places the assets in their slots; fails only if no displacement separates a bucket.
Result<AssetLayout> lay_out_assets(std::vector<SourceAsset> assets);

// The generated C++ source: compressed streams, entries, displacements and digests.
Result<std::string> emit_asset_table_source(const AssetLayout& layout, int brotli_quality);

}  // namespace brassmoor::tools
