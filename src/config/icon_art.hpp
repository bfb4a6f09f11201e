#pragma once
// The application's icon artwork at any size: a brass disc with a darker rim and a hub in the
// middle, anti-aliased by sampling each pixel 4 x 4 times. The window icon (32 x 32) is drawn
// at compile time; the bundle icons are drawn by generators/icon_gen at build time.
#include <cstddef>
#include <cstdint>

namespace brassmoor::config {

// Writes size x size RGBA pixels (row by row, 4 bytes each) into `out`.
constexpr void draw_icon_art(int size, std::uint8_t* out) {
  struct Rgb {
    int r, g, b;
  };
  constexpr Rgb rim{122, 84, 30}, face{201, 151, 64}, hub{92, 60, 20};
  constexpr int samples = 4;
  // Coordinates in half sub-sample steps from the centre, so every sub-sample centre is an
  // integer; the icon is 2 * size * samples of them wide.
  const long long width = 2LL * size * samples;
  // A radius of n/32 of the width, squared, in the same units.
  const auto radius2 = [&](long long n) { return (width * n / 32) * (width * n / 32); };
  const long long outer = radius2(15), inner_rim = radius2(12), hub_outer = radius2(5), hub_inner = radius2(2);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      int r = 0, g = 0, b = 0, covered = 0;
      for (int sy = 0; sy < samples; ++sy) {
        for (int sx = 0; sx < samples; ++sx) {
          const long long px = 2LL * (x * samples + sx) + 1 - width / 2;
          const long long py = 2LL * (y * samples + sy) + 1 - width / 2;
          const long long d2 = px * px + py * py;
          if (d2 > outer) continue;
          const Rgb colour = d2 > inner_rim ? rim : d2 > hub_outer ? face : d2 > hub_inner ? hub : face;
          r += colour.r;
          g += colour.g;
          b += colour.b;
          ++covered;
        }
      }
      std::uint8_t* pixel =
          out + (static_cast<std::size_t>(y) * static_cast<std::size_t>(size) + static_cast<std::size_t>(x)) * 4;
      if (covered > 0) {
        pixel[0] = static_cast<std::uint8_t>(r / covered);
        pixel[1] = static_cast<std::uint8_t>(g / covered);
        pixel[2] = static_cast<std::uint8_t>(b / covered);
        pixel[3] = static_cast<std::uint8_t>(covered * 255 / (samples * samples));
      } else {
        pixel[0] = pixel[1] = pixel[2] = pixel[3] = 0;
      }
    }
  }
}

}  // namespace brassmoor::config
