#pragma once
// The fixed model every headless run exports and renders: a handful of coloured boxes on a
// base slab. Shared by the GLB writer and the thumbnail so both show the same thing.
#include <array>
#include <vector>

namespace quarn {

struct Box {
  std::array<float, 3> center;
  std::array<float, 3> size;
  std::array<float, 3> color;  // linear RGB, 0..1
  const char* name;
};

std::vector<Box> fixed_model();

}  // namespace quarn
