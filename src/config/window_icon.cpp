// The default window icon, drawn at compile time: a brass disc with a darker rim and a hub
// in the middle, anti-aliased by sampling each pixel 4 x 4 times.
#include <array>

#include "config/app_context.hpp"

namespace brassmoor::config {

namespace {

constexpr int k_size = k_window_icon_size;
constexpr int k_samples = 4;

struct Rgb {
  int r, g, b;
};

constexpr Rgb k_rim{122, 84, 30};
constexpr Rgb k_face{201, 151, 64};
constexpr Rgb k_hub{92, 60, 20};

// Colour and coverage of one sub-sample, in units of 1/8 pixel from the centre.
constexpr bool sample(int x8, int y8, Rgb& colour) {
  const int d2 = x8 * x8 + y8 * y8;  // squared distance, (1/8 px)^2
  constexpr int outer = 15 * 8, rim = 12 * 8, hub = 5 * 8, hole = 2 * 8;
  if (d2 > outer * outer) return false;
  if (d2 > rim * rim) {
    colour = k_rim;
  } else if (d2 > hub * hub) {
    colour = k_face;
  } else if (d2 > hole * hole) {
    colour = k_hub;
  } else {
    colour = k_face;
  }
  return true;
}

constexpr std::array<std::uint8_t, k_size * k_size * 4> draw() {
  std::array<std::uint8_t, k_size * k_size * 4> pixels{};
  for (int y = 0; y < k_size; ++y) {
    for (int x = 0; x < k_size; ++x) {
      int r = 0, g = 0, b = 0, covered = 0;
      for (int sy = 0; sy < k_samples; ++sy) {
        for (int sx = 0; sx < k_samples; ++sx) {
          // Sub-sample centres, relative to the icon's centre, in 1/8 px.
          int x8 = (x * 8 + sx * 2 + 1) - k_size * 4;
          int y8 = (y * 8 + sy * 2 + 1) - k_size * 4;
          Rgb colour{};
          if (sample(x8, y8, colour)) {
            r += colour.r;
            g += colour.g;
            b += colour.b;
            ++covered;
          }
        }
      }
      auto* px = &pixels[static_cast<std::size_t>((y * k_size + x) * 4)];
      if (covered > 0) {
        px[0] = static_cast<std::uint8_t>(r / covered);
        px[1] = static_cast<std::uint8_t>(g / covered);
        px[2] = static_cast<std::uint8_t>(b / covered);
        px[3] = static_cast<std::uint8_t>(covered * 255 / (k_samples * k_samples));
      }
    }
  }
  return pixels;
}

constexpr auto k_pixels = draw();
static_assert(k_pixels.size() == 4096);

}  // namespace

std::span<const std::uint8_t> default_window_icon_rgba() { return k_pixels; }

}  // namespace brassmoor::config
