/*
 * Paints a small picture of axis-aligned boxes into an RGB image. render_thumbnail first fills a
 * vertical gradient, then sorts a copy of the boxes into painter's order. For each box it projects
 * three faces to screen quads and hands them to Canvas, which rasterizes convex quads by testing
 * pixel centres and writes rounded bytes. Later fills overwrite earlier ones, so the sort decides
 * which faces stay in front.
 */
#include "thumbnail.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace quarn {

namespace {

using Point = std::array<float, 2>;

struct Canvas {
  RgbImage& image;
  // Scans only the quad's bounding box, clamped to the image, and paints each pixel whose centre
  // (x+0.5, y+0.5) is inside. When the image width is 0, x1 is -1 and nothing runs.
  void fill_convex(const std::array<Point, 4>& quad, const std::array<float, 3>& rgb) {
    float min_x = quad[0][0], max_x = quad[0][0], min_y = quad[0][1], max_y = quad[0][1];
    for (const auto& p : quad) {
      min_x = std::min(min_x, p[0]), max_x = std::max(max_x, p[0]);
      min_y = std::min(min_y, p[1]), max_y = std::max(max_y, p[1]);
    }
    const int x0 = std::max(0, static_cast<int>(std::floor(min_x)));
    const int x1 = std::min(static_cast<int>(image.width) - 1, static_cast<int>(std::ceil(max_x)));
    const int y0 = std::max(0, static_cast<int>(std::floor(min_y)));
    const int y1 = std::min(static_cast<int>(image.height) - 1, static_cast<int>(std::ceil(max_y)));
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        if (inside(quad, static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f)) put(x, y, rgb);
      }
    }
  }
  // Computes the cross product of each edge with the point. The point is inside unless two edges
  // disagree in sign, so either winding works and points on an edge count as inside.
  static bool inside(const std::array<Point, 4>& quad, float x, float y) {
    bool positive = false, negative = false;
    for (std::size_t i = 0; i < 4; ++i) {
      const auto& a = quad[i];
      const auto& b = quad[(i + 1) % 4];
      const float cross = (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]);
      positive |= cross > 0;
      negative |= cross < 0;
    }
    return !(positive && negative);
  }
  void put(int x, int y, const std::array<float, 3>& rgb) {
    auto* px = image.pixels.data() + (static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) * 3;
    // Each channel is clamped to 0..1, then rounded to the nearest byte: 0.12 gives 30.6 + 0.5,
    // which truncates to 31.
    for (int c = 0; c < 3; ++c) px[c] = static_cast<std::uint8_t>(std::clamp(rgb[c], 0.0f, 1.0f) * 255.0f + 0.5f);
  }
};

}  // namespace

RgbImage render_thumbnail(const std::vector<Box>& boxes, std::uint32_t width, std::uint32_t height) {
  RgbImage image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
  Canvas canvas{image};
  for (std::uint32_t y = 0; y < height; ++y) {
    // t runs from 0 at the top row to 1 at the bottom. The height check keeps a one-row image from
    // dividing by zero.
    const float t = height > 1 ? static_cast<float>(y) / static_cast<float>(height - 1) : 0.0f;
    for (std::uint32_t x = 0; x < width; ++x) {
      canvas.put(static_cast<int>(x), static_cast<int>(y), {0.12f + 0.10f * t, 0.13f + 0.08f * t, 0.16f + 0.05f * t});
    }
  }

  // Isometric view from the +x, +y, +z side; the scene spans about 4 units.
  const float scale = static_cast<float>(std::min(width, height)) / 4.2f;
  // For a 128x128 image, scale is about 30.5 and the centre is (64, 74.2). The point (1,0,0) lands
  // near (90.4, 89.5), and raising y moves a point up the image.
  const float cx = static_cast<float>(width) / 2, cy = static_cast<float>(height) * 0.58f;
  auto project = [&](float x, float y, float z) -> Point {
    return {cx + (x - z) * 0.866f * scale, cy - y * scale + (x + z) * 0.5f * scale};
  };

  std::vector<Box> order = boxes;
  // Painter's order for boxes standing on others: lower floors first, then far to near.
  std::sort(order.begin(), order.end(), [](const Box& a, const Box& b) {
    const float a_floor = a.center[1] - a.size[1] / 2, b_floor = b.center[1] - b.size[1] / 2;
    if (a_floor != b_floor) return a_floor < b_floor;
    return a.center[0] + a.center[2] < b.center[0] + b.center[2];
  });
  for (const auto& box : order) {
    const float x0 = box.center[0] - box.size[0] / 2, x1 = box.center[0] + box.size[0] / 2;
    const float y0 = box.center[1] - box.size[1] / 2, y1 = box.center[1] + box.size[1] / 2;
    const float z0 = box.center[2] - box.size[2] / 2, z1 = box.center[2] + box.size[2] / 2;
    auto shade = [&](float light) {
      return std::array<float, 3>{box.color[0] * light, box.color[1] * light, box.color[2] * light};
    };
    // Paints the top face at y1 in full light, then the z1 face at 0.75 and the x1 face at 0.55.
    // These are the three faces turned toward the viewpoint.
    canvas.fill_convex({project(x0, y1, z0), project(x1, y1, z0), project(x1, y1, z1), project(x0, y1, z1)}, shade(1.0f));
    canvas.fill_convex({project(x0, y0, z1), project(x1, y0, z1), project(x1, y1, z1), project(x0, y1, z1)},
                       shade(0.75f));
    canvas.fill_convex({project(x1, y0, z0), project(x1, y0, z1), project(x1, y1, z1), project(x1, y1, z0)},
                       shade(0.55f));
  }
  return image;
}

}  // namespace quarn
