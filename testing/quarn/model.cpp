/*
 * Gives the four boxes as centre, size, colour and name; the base is a 3 by 3 slab whose top sits
 * at height 0.
 */
#include "model.hpp"

namespace quarn {

std::vector<Box> fixed_model() {
  return {
      {{0.0f, -0.1f, 0.0f}, {3.0f, 0.2f, 3.0f}, {0.55f, 0.52f, 0.48f}, "base"},
      {{-0.7f, 0.4f, -0.6f}, {0.8f, 0.8f, 0.8f}, {0.80f, 0.45f, 0.18f}, "crate"},
      {{0.6f, 0.9f, -0.5f}, {0.6f, 1.8f, 0.6f}, {0.25f, 0.45f, 0.75f}, "tower"},
      {{0.3f, 0.25f, 0.8f}, {1.2f, 0.5f, 0.5f}, {0.35f, 0.65f, 0.35f}, "bench"},
  };
}

}  // namespace quarn
