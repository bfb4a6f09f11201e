// The default window icon: the icon artwork drawn at 32 x 32 when the program is compiled.
#include <array>

#include "config/app_context.hpp"
#include "config/icon_art.hpp"

namespace brassmoor::config {

namespace {

constexpr auto draw() {
  std::array<std::uint8_t, k_window_icon_size * k_window_icon_size * 4> pixels{};
  draw_icon_art(k_window_icon_size, pixels.data());
  return pixels;
}

constexpr auto k_pixels = draw();
static_assert(k_pixels.size() == 4096);

}  // namespace

std::span<const std::uint8_t> default_window_icon_rgba() { return k_pixels; }

}  // namespace brassmoor::config
