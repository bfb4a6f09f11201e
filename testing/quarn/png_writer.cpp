/*
 * Builds a PNG file in memory from an RGB image. Each row gets a leading filter byte, and all rows
 * are compressed in one zlib call. The result is written as the signature, IHDR, one IDAT and an
 * empty IEND. put_chunk frames every chunk with a big-endian length and a CRC, and put_u32_be
 * writes every 32-bit field.
 */
#include "png_writer.hpp"

#include <zlib.h>

namespace quarn {

namespace {

// Writes the most significant byte first, so 300 becomes the bytes 00 00 01 2C.
void put_u32_be(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// The length counts the data only, but the CRC covers the four type bytes plus the data, which is
// why type and data are joined before crc32 runs.
void put_chunk(std::string& out, const char type[4], const std::string& data) {
  put_u32_be(out, static_cast<std::uint32_t>(data.size()));
  std::string typed(type, 4);
  typed += data;
  out += typed;
  const auto crc = crc32(0L, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
  put_u32_be(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

std::optional<std::string> encode_png(const RgbImage& image) {
  // Every row starts with filter type 0 (none).
  const std::size_t row = static_cast<std::size_t>(image.width) * 3;
  std::string raw;
  // The reserve is exact: one filter byte plus width*3 bytes per row, so a 2x1 image needs 7
  // bytes.
  raw.reserve((row + 1) * image.height);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    raw.push_back('\0');
    // Takes width*3 bytes per row straight from pixels, so pixels must hold at least
    // width*height*3 bytes.
    raw.append(reinterpret_cast<const char*>(image.pixels.data() + y * row), row);
  }
  // compressBound gives zlib's worst-case output size, so the buffer is large enough. compress2
  // then lowers packed_size to the length it used, and the resize below trims to that.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packed_size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), Z_BEST_SPEED) != Z_OK) {
    return std::nullopt;
  }
  packed.resize(packed_size);

  std::string header;
  put_u32_be(header, image.width);
  put_u32_be(header, image.height);
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit depth, truecolour, deflate, adaptive, no interlace

  std::string out("\x89PNG\r\n\x1a\n", 8);
  put_chunk(out, "IHDR", header);
  put_chunk(out, "IDAT", packed);
  put_chunk(out, "IEND", "");
  return out;
}

}  // namespace quarn
