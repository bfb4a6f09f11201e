/*
 * Serves the compiled-in front-end files. find hashes a key with seed 0 to pick its bucket, then
 * uses that bucket's displacement as the seed that leads to the one slot the key could hold. It
 * compares the stored key there. get inflates that entry's brotli stream into a new string on
 * every call. digests_for_page joins the shared script digests with a page's own, and
 * mime_type_for maps extensions to content types.
 */
#include "config/embedded_assets.hpp"


#include <brotli/decode.h>

#include <array>
#include <memory>
#include <utility>

#include "common/c_handle.hpp"
#include "config/asset_hash.hpp"

namespace brassmoor::config {

namespace {

// The output starts at the recorded size, so a well-formed stream usually decodes in one call. The
// result is nullopt when the decoder cannot be created or the stream fails.
std::optional<std::string> decompress(const AssetEntry& entry) {
  CHandle<BrotliDecoderState, BrotliDecoderDestroyInstance> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;
  std::string out;
  out.resize(entry.size);
  std::size_t available_in = entry.brotli.size();
  const std::uint8_t* next_in = entry.brotli.data();
  std::size_t written = 0;
  for (;;) {
    // The recorded size is a hint: grow if a stream ever decodes longer.
    if (written == out.size()) out.resize(out.size() + 4096);
    std::size_t available_out = out.size() - written;
    auto* next_out = reinterpret_cast<std::uint8_t*>(out.data()) + written;
    BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // The decoder moves next_out forward and shrinks available_out, so bytes written is the buffer
    // length minus what is left: a 4096-byte buffer with 96 left gives 4000.
    written = out.size() - available_out;
    if (result == BROTLI_DECODER_RESULT_SUCCESS) break;
    // Looping back reaches the growth step above, since written now equals the size, and adds 4096
    // bytes.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    return std::nullopt;  // truncated or corrupt stream: the build embedded something broken
  }
  // Drops the unused tail when the stream decoded shorter than the recorded size.
  out.resize(written);
  return out;
}

struct MimeEntry {
  std::string_view extension;
  std::string_view type;
};

// Searched in order and the first matching suffix wins; an unlisted extension falls back to
// application/octet-stream.
constexpr std::array k_mime_types{
    MimeEntry{".html", "text/html"},        MimeEntry{".htm", "text/html"},
    MimeEntry{".js", "text/javascript"},    MimeEntry{".mjs", "text/javascript"},
    MimeEntry{".css", "text/css"},          MimeEntry{".json", "application/json"},
    MimeEntry{".map", "application/json"},  MimeEntry{".webmanifest", "application/manifest+json"},
    MimeEntry{".svg", "image/svg+xml"},     MimeEntry{".png", "image/png"},
    MimeEntry{".jpg", "image/jpeg"},        MimeEntry{".jpeg", "image/jpeg"},
    MimeEntry{".gif", "image/gif"},         MimeEntry{".webp", "image/webp"},
    MimeEntry{".avif", "image/avif"},       MimeEntry{".ico", "image/x-icon"},
    MimeEntry{".glb", "model/gltf-binary"}, MimeEntry{".gltf", "model/gltf+json"},
    MimeEntry{".wasm", "application/wasm"}, MimeEntry{".woff2", "font/woff2"},
    MimeEntry{".woff", "font/woff"},        MimeEntry{".ttf", "font/ttf"},
    MimeEntry{".otf", "font/otf"},          MimeEntry{".txt", "text/plain"},
};

// Only the text's ASCII letters are lowered, because the listed suffixes are already lower-case;
// "PAGE.HTML" matches ".html".
bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  auto tail = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

}  // namespace

const AssetEntry* EmbeddedAssets::find(std::string_view key) const {
  const auto& entries = m_table->entries;
  const auto& displacements = m_table->displacements;
  // An empty table has no buckets, and taking a remainder by a size of zero would be undefined, so
  // it returns first.
  if (entries.empty() || displacements.empty()) return nullptr;
  std::size_t bucket = asset_bucket(key, displacements.size());
  // A key that is not in the table still lands on some slot, so only the key comparison rejects
  // it.
  const AssetEntry& entry = entries[asset_slot(key, displacements[bucket], entries.size())];
  return entry.key == key ? &entry : nullptr;
}

std::optional<std::string> EmbeddedAssets::get(std::string_view key) const {
  const AssetEntry* entry = find(key);
  if (entry == nullptr) return std::nullopt;
  return decompress(*entry);
}

// Copies the shared script digests first, then appends those of every page_digests record whose
// page equals the key. A key with no record gets only the shared ones.
std::vector<std::string> EmbeddedAssets::digests_for_page(std::string_view key) const {
  std::vector<std::string> digests(m_table->script_digests.begin(), m_table->script_digests.end());
  for (const auto& page : m_table->page_digests) {
    if (page.page == key) digests.insert(digests.end(), page.digests.begin(), page.digests.end());
  }
  return digests;
}

std::string_view mime_type_for(std::string_view key) {
  for (const auto& entry : k_mime_types) {
    if (ends_with_ignoring_case(key, entry.extension)) return entry.type;
  }
  return "application/octet-stream";
}

}  // namespace brassmoor::config
