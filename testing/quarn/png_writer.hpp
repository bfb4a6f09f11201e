#pragma once
// Encodes an RGB image as PNG: signature, IHDR, one IDAT (zlib deflate), IEND, each chunk
// with its CRC-32 from zlib. Hand-written because PNG's container is tiny and zlib does
// the real work; no image library is needed for one format.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

struct RgbImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // row-major RGB, 3 bytes a pixel
};

// The PNG file, or nullopt when zlib fails.
std::optional<std::string> encode_png(const RgbImage& image);

}  // namespace quarn
