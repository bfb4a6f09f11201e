#include "asset_table_builder.hpp"

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <numeric>
#include <sstream>
#include <system_error>

#include "config/asset_hash.hpp"

namespace brassmoor::tools {

namespace fs = std::filesystem;

namespace {

Result<std::string> read_whole_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot read " + path.string());
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return fail("cannot read " + path.string());
  return buffer.str();
}

std::string base64(const unsigned char* data, std::size_t size) {
  std::string out(4 * ((size + 2) / 3), '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// A C++ string literal of arbitrary bytes. Octal escapes are always three digits, so a
// following digit can never extend them; "?" is escaped against trigraphs.
void append_literal(std::string& out, std::string_view bytes) {
  static constexpr char k_octal[] = "01234567";
  std::size_t column = 0;
  out += '"';
  for (unsigned char c : bytes) {
    if (column >= 100) {
      out += "\"\n    \"";
      column = 0;
    }
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out += static_cast<char>(c);
      column += 1;
    } else {
      out += '\\';
      out += k_octal[(c >> 6) & 7];
      out += k_octal[(c >> 3) & 7];
      out += k_octal[c & 7];
      column += 4;
    }
  }
  out += '"';
}

std::string literal_of(std::string_view text) {
  std::string out;
  append_literal(out, text);
  return out;
}

}  // namespace

Result<std::string> brotli_compress(const std::string& bytes, int quality) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  if (out.empty()) out.resize(16);
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    return fail("brotli compression failed");
  }
  out.resize(size);
  return out;
}

Result<std::vector<SourceAsset>> read_dist_folder(const fs::path& dist) {
  std::vector<SourceAsset> assets;
  std::error_code error;
  if (!fs::is_directory(dist, error)) return assets;
  fs::recursive_directory_iterator it(dist, fs::directory_options::follow_directory_symlink, error);
  if (error) return fail("cannot list " + dist.string() + ": " + error.message());
  for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) return fail("cannot list " + dist.string() + ": " + error.message());
    if (!it->is_regular_file(error)) continue;
    auto bytes = read_whole_file(it->path());
    if (!bytes) return fail(std::move(bytes).error());
    std::string key = "/" + fs::relative(it->path(), dist).generic_string();
    assets.push_back({std::move(key), std::move(bytes).value()});
  }
  std::sort(assets.begin(), assets.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
  return assets;
}

std::string csp_hash_source(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  return "'sha256-" + base64(digest, length) + "'";
}

std::vector<std::string> inline_script_digests(const std::string& html) {
  std::vector<std::string> digests;
  const std::string folded = lower(html);
  std::size_t at = 0;
  while ((at = folded.find("<script", at)) != std::string::npos) {
    std::size_t tag_end = folded.find('>', at);
    if (tag_end == std::string::npos) break;
    std::string_view attributes(folded.data() + at + 7, tag_end - at - 7);
    bool has_src = false;
    for (std::size_t i = attributes.find("src"); i != std::string_view::npos; i = attributes.find("src", i + 1)) {
      bool starts_word = i == 0 || std::isspace(static_cast<unsigned char>(attributes[i - 1]));
      std::size_t after = i + 3;
      while (after < attributes.size() && std::isspace(static_cast<unsigned char>(attributes[after]))) ++after;
      if (starts_word && after < attributes.size() && attributes[after] == '=') has_src = true;
    }
    std::size_t close = folded.find("</script", tag_end);
    if (close == std::string::npos) break;
    if (!has_src) digests.push_back(csp_hash_source(html.substr(tag_end + 1, close - tag_end - 1)));
    at = close;
  }
  return digests;
}

Result<AssetLayout> lay_out_assets(std::vector<SourceAsset> assets) {
  AssetLayout layout;
  for (const auto& asset : assets) {
    if (ends_with(asset.key, ".js")) layout.script_digests.push_back(csp_hash_source(asset.bytes));
    if (ends_with(lower(asset.key), ".html")) {
      auto digests = inline_script_digests(asset.bytes);
      if (!digests.empty()) layout.page_digests.push_back({asset.key, std::move(digests)});
    }
  }
  for (std::size_t i = 1; i < assets.size(); ++i) {
    if (assets[i].key == assets[i - 1].key) return fail("duplicate asset key " + assets[i].key);
  }

  const std::size_t count = assets.size();
  const std::size_t buckets = config::asset_bucket_count(count);
  layout.displacements.assign(buckets, 0);
  std::vector<std::vector<std::size_t>> members(buckets);
  for (std::size_t i = 0; i < count; ++i) members[config::asset_bucket(assets[i].key, buckets)].push_back(i);

  // Largest buckets first: they are the hardest to place while most slots are free.
  std::vector<std::size_t> order(buckets);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return members[a].size() > members[b].size(); });

  std::vector<bool> taken(count, false);
  std::vector<std::size_t> slot_of(count, 0);
  for (std::size_t bucket : order) {
    if (members[bucket].empty()) continue;
    bool placed = false;
    for (std::uint32_t displacement = 1; displacement < (1u << 24) && !placed; ++displacement) {
      std::vector<std::size_t> slots;
      bool clash = false;
      for (std::size_t index : members[bucket]) {
        std::size_t slot = config::asset_slot(assets[index].key, displacement, count);
        if (taken[slot] || std::find(slots.begin(), slots.end(), slot) != slots.end()) {
          clash = true;
          break;
        }
        slots.push_back(slot);
      }
      if (clash) continue;
      for (std::size_t k = 0; k < slots.size(); ++k) {
        taken[slots[k]] = true;
        slot_of[members[bucket][k]] = slots[k];
      }
      layout.displacements[bucket] = displacement;
      placed = true;
    }
    if (!placed) return fail("no perfect-hash displacement found for the asset table");
  }

  layout.slots.resize(count);
  for (std::size_t i = 0; i < count; ++i) layout.slots[slot_of[i]] = std::move(assets[i]);
  return layout;
}

Result<std::string> emit_asset_table_source(const AssetLayout& layout, int brotli_quality) {
  std::string out;
  out += "// Generated by asset_table_gen from the front end's distribution folder. Do not edit.\n";
  out += "#include \"config/embedded_assets.hpp\"\n\n";
  out += "namespace brassmoor::config {\n\nnamespace {\n\n";

  for (std::size_t i = 0; i < layout.slots.size(); ++i) {
    auto compressed = brotli_compress(layout.slots[i].bytes, brotli_quality);
    if (!compressed) return fail(std::move(compressed).error());
    // A literal keeps its terminating NUL; the entry's span leaves it out.
    out += "constexpr char k_stream_" + std::to_string(i) + "[] =\n    ";
    append_literal(out, *compressed);
    out += ";\n";
    out +=
        "constexpr std::size_t k_stream_" + std::to_string(i) + "_size = " + std::to_string(compressed->size()) + ";\n\n";
  }

  out += "const AssetEntry k_entries[] = {\n";
  for (std::size_t i = 0; i < layout.slots.size(); ++i) {
    const std::string n = std::to_string(i);
    out += "    {" + literal_of(layout.slots[i].key) + ",\n     {reinterpret_cast<const unsigned char*>(k_stream_" + n +
           "), k_stream_" + n + "_size},\n     " + std::to_string(layout.slots[i].bytes.size()) + "},\n";
  }
  if (layout.slots.empty()) out += "    {},\n";
  out += "};\n\n";

  out += "const std::uint32_t k_displacements[] = {";
  for (std::size_t i = 0; i < layout.displacements.size(); ++i) {
    out += (i == 0 ? "" : ", ") + std::to_string(layout.displacements[i]);
  }
  if (layout.displacements.empty()) out += "0";
  out += "};\n\n";

  out += "const std::string_view k_script_digests[] = {\n";
  for (const auto& digest : layout.script_digests) out += "    " + literal_of(digest) + ",\n";
  if (layout.script_digests.empty()) out += "    {},\n";
  out += "};\n\n";

  for (std::size_t i = 0; i < layout.page_digests.size(); ++i) {
    out += "const std::string_view k_page_" + std::to_string(i) + "_digests[] = {\n";
    for (const auto& digest : layout.page_digests[i].digests) out += "    " + literal_of(digest) + ",\n";
    out += "};\n";
  }
  out += "const PageDigests k_page_digests[] = {\n";
  for (std::size_t i = 0; i < layout.page_digests.size(); ++i) {
    out += "    {" + literal_of(layout.page_digests[i].page) + ", k_page_" + std::to_string(i) + "_digests},\n";
  }
  if (layout.page_digests.empty()) out += "    {},\n";
  out += "};\n\n";

  // Zero-length arrays are not C++: an empty list is written as one placeholder and cut off here.
  auto span_of = [](const std::string& name, std::size_t count) {
    return "std::span(" + name + ", " + std::to_string(count) + ")";
  };
  out += "const AssetTableData k_table{\n";
  out += "    " + span_of("k_entries", layout.slots.size()) + ",\n";
  out += "    " + span_of("k_displacements", layout.displacements.size()) + ",\n";
  out += "    " + span_of("k_script_digests", layout.script_digests.size()) + ",\n";
  out += "    " + span_of("k_page_digests", layout.page_digests.size()) + ",\n";
  out += "};\n\n}  // namespace\n\n";
  out += "const AssetTableData& embedded_asset_table() { return k_table; }\n\n";
  out += "}  // namespace brassmoor::config\n";
  return out;
}

}  // namespace brassmoor::tools
