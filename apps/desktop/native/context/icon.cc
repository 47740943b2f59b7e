#include <array>
#include <cstdint>

#include "apps/desktop/native/context/app_context.h"

namespace zantry {

namespace {

constexpr int kSide = 32;

// Squared distances in quarter pixels, so the table is exact integers: the dot is
// centred between the four middle pixels, the ring on pixel (16, 16). This gives
// 52 dot, 289 ring and 683 background pixels.
constexpr bool in_dot(int x, int y) {
  int dx = 2 * x + 1 - kSide, dy = 2 * y + 1 - kSide;
  return dx * dx + dy * dy <= 58;  // radius² 14.5
}
constexpr bool in_ring(int x, int y) {
  int dx = x - 16, dy = y - 16;
  int d2 = dx * dx + dy * dy;
  return d2 >= 18 && d2 <= 109;
}

constexpr std::array<std::uint8_t, kSide * kSide * 4> make_icon() {
  std::array<std::uint8_t, kSide * kSide * 4> px{};
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      std::uint8_t r = 15, g = 26, b = 23;
      if (in_dot(x, y)) {
        r = 232, g = 242, b = 236;
      } else if (in_ring(x, y)) {
        r = 62, g = 207, b = 142;
      }
      std::size_t i = static_cast<std::size_t>((y * kSide + x) * 4);
      px[i] = r;
      px[i + 1] = g;
      px[i + 2] = b;
      px[i + 3] = 255;
    }
  }
  return px;
}

constexpr std::array<std::uint8_t, kSide* kSide* 4> kIcon = make_icon();

}  // namespace

IconImage default_window_icon() { return IconImage{kIcon, kSide, kSide}; }

}  // namespace zantry
