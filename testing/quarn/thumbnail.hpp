#pragma once
// Draws the model seen from above at an angle: a background gradient and each box's three
// visible faces, shaded by a fixed light, painted back to front.
#include <vector>

#include "model.hpp"
#include "png_writer.hpp"

namespace quarn {

RgbImage render_thumbnail(const std::vector<Box>& boxes, std::uint32_t width, std::uint32_t height);

}  // namespace quarn
