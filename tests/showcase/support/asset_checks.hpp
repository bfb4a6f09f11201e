#pragma once
// Structural checks of the derived files: enough to catch a truncated or malformed GLB or
// PNG, not a full validator.
#include <cstdint>
#include <string>
#include <string_view>

namespace brassmoor::testing {

// Empty when `bytes` is a well-formed GLB 2.0 (header, JSON chunk, BIN chunk, accessors and
// views inside their buffers) with at least one mesh; otherwise what is wrong.
std::string glb_problem(std::string_view bytes);

struct PngInfo {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Empty when `bytes` is a PNG whose chunk CRCs hold and whose image data inflates to the
// size IHDR promises; fills `info`.
std::string png_problem(std::string_view bytes, PngInfo& info);

}  // namespace brassmoor::testing
