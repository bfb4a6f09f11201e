/*
 * Checks generated GLB and PNG bytes for structure, returning an empty string when they pass or a
 * short reason for the first problem found. glb_problem walks the 12-byte header and both chunk
 * headers with little-endian reads, then parses the JSON chunk to check that every buffer view
 * lies inside the one buffer, every accessor inside its view, and every primitive's POSITION
 * accessor carries min. png_problem walks the chunks with big-endian reads, checks each CRC with
 * zlib, gathers the IDAT data and inflates it to compare with the size IHDR implies.
 */
#include "showcase/support/asset_checks.hpp"

#include <zlib.h>

#include <cstring>

#include "common/json.hpp"

namespace brassmoor::testing {

namespace {

// Assembles from the last byte down, so bytes 02 00 00 00 give 2; the caller must keep at + 4
// within bytes.
std::uint32_t le32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

// The first byte is the most significant, so 00 00 00 0D gives 13, a PNG IHDR length.
std::uint32_t be32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

}  // namespace

std::string glb_problem(std::string_view bytes) {
  // 28 is the 12-byte file header plus the 8-byte headers of the JSON and BIN chunks.
  if (bytes.size() < 28) return "shorter than a header and a chunk";
  if (bytes.substr(0, 4) != "glTF") return "no glTF magic";
  if (le32(bytes, 4) != 2) return "version is not 2";
  if (le32(bytes, 8) != bytes.size()) return "header length differs from the file size";
  const auto json_length = le32(bytes, 12);
  if (bytes.substr(16, 4) != "JSON") return "first chunk is not JSON";
  // The JSON chunk must be 4-aligned and leave room for the BIN chunk's 8-byte header: in a
  // 100-byte file a json_length of 76 needs 20 + 76 + 8 = 104 bytes and is refused.
  if (json_length % 4 != 0 || 20 + json_length + 8 > bytes.size()) return "JSON chunk out of bounds";
  const auto bin_at = 20 + json_length;
  const auto bin_length = le32(bytes, bin_at);
  if (bytes.substr(bin_at + 4, 4) != std::string_view("BIN\0", 4)) return "second chunk is not BIN";
  // The BIN chunk must end exactly at the file's end, so any trailing bytes or third chunk fail
  // here.
  if (bin_at + 8 + bin_length != bytes.size()) return "BIN chunk does not end the file";

  // Parsing with exceptions off yields a discarded value instead of throwing on malformed JSON.
  Json gltf = Json::parse(bytes.substr(20, json_length), nullptr, false);
  if (gltf.is_discarded()) return "JSON chunk does not parse";
  if (gltf["asset"]["version"] != "2.0") return "asset.version is not 2.0";
  if (!gltf["meshes"].is_array() || gltf["meshes"].empty()) return "no meshes";
  // Exactly one buffer is accepted, and its declared byteLength may be shorter than the BIN chunk
  // (padding) but never longer.
  if (gltf["buffers"].size() != 1 || gltf["buffers"][0]["byteLength"].get<std::uint64_t>() > bin_length) {
    return "buffer does not fit the BIN chunk";
  }
  const std::uint64_t buffer_length = gltf["buffers"][0]["byteLength"];
  const auto& views = gltf["bufferViews"];
  for (const auto& view : views) {
    // A view without byteOffset starts at 0.
    if (view.value("byteOffset", 0ULL) + view["byteLength"].get<std::uint64_t>() > buffer_length) {
      return "a buffer view leaves the buffer";
    }
  }
  for (const auto& accessor : gltf["accessors"]) {
    // at() throws rather than returning a reason when the bufferView index is past the end.
    const auto& view = views.at(accessor["bufferView"].get<std::size_t>());
    // Only two componentType codes are accepted, mapped to 4- and 2-byte components; any other
    // gives 0 and is rejected below.
    const std::uint64_t component = accessor["componentType"] == 5126 ? 4 : accessor["componentType"] == 5123 ? 2 : 0;
    const std::uint64_t width = accessor["type"] == "VEC3" ? 3 : accessor["type"] == "SCALAR" ? 1 : 0;
    if (component == 0 || width == 0) return "unexpected accessor layout";
    // For example 10 VEC3 accessors of 4-byte components need 10 * 4 * 3 = 120 bytes after the
    // accessor's offset within the view.
    if (accessor.value("byteOffset", 0ULL) + accessor["count"].get<std::uint64_t>() * component * width >
        view["byteLength"].get<std::uint64_t>()) {
      return "an accessor leaves its buffer view";
    }
  }
  for (const auto& mesh : gltf["meshes"]) {
    for (const auto& primitive : mesh["primitives"]) {
      if (!gltf["accessors"].at(primitive["attributes"]["POSITION"].get<std::size_t>()).contains("min")) {
        return "POSITION accessor without bounds";
      }
    }
  }
  return "";
}

std::string png_problem(std::string_view bytes, PngInfo& info) {
  // The signature is compared with an explicit length of 8 because it holds non-printable bytes; a
  // shorter input simply compares unequal.
  if (bytes.substr(0, 8) != std::string_view("\x89PNG\r\n\x1a\n", 8)) return "no PNG signature";
  std::size_t at = 8;
  std::string packed;
  bool ended = false;
  // Each chunk is a 4-byte length, 4-byte type, its data and a 4-byte CRC, so 12 bytes of framing;
  // the loop ends once fewer than 12 remain.
  while (at + 12 <= bytes.size()) {
    const auto length = be32(bytes, at);
    if (at + 12 + length > bytes.size()) return "chunk out of bounds";
    const auto type = bytes.substr(at + 4, 4);
    const auto data = bytes.substr(at + 8, length);
    // The CRC covers type and data but not the length field; crc32(0, nullptr, 0) supplies the
    // starting value.
    const auto crc = crc32(crc32(0L, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data() + at + 4), length + 4);
    if (crc != be32(bytes, at + 8 + length)) return "bad CRC in " + std::string(type);
    if (type == "IHDR") {
      if (length != 13) return "IHDR of the wrong size";
      info.width = be32(data, 0);
      info.height = be32(data, 4);
      // IHDR bytes 8 and 9 are bit depth and colour type; only 8 and 2, 8-bit RGB, are accepted.
      if (data[8] != 8 || data[9] != 2) return "not 8-bit RGB";
    } else if (type == "IDAT") {
      packed.append(data);
    } else if (type == "IEND") {
      // IEND counts only when it is the file's last 12 bytes; anything after it fails below.
      ended = at + 12 == bytes.size();
      break;
    }
    at += 12 + length;
  }
  if (!ended) return "IEND missing or not last";
  // Each row is one filter byte plus 3 bytes per pixel: a 4 by 2 image expects (4 * 3 + 1) * 2 =
  // 26 bytes.
  uLongf expected = static_cast<uLongf>((static_cast<std::uint64_t>(info.width) * 3 + 1) * info.height);
  // The spare byte means a stream longer than expected either fails to inflate or reports a larger
  // size, instead of fitting exactly.
  std::string raw(expected + 1, '\0');
  uLongf got = static_cast<uLongf>(raw.size());
  if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &got, reinterpret_cast<const Bytef*>(packed.data()),
                 static_cast<uLong>(packed.size())) != Z_OK) {
    return "image data does not inflate";
  }
  if (got != expected) return "image data has the wrong size";
  return "";
}

}  // namespace brassmoor::testing
