#pragma once
// Writes a model as binary glTF 2.0: a 12-byte header, a JSON chunk and a BIN chunk.
// Hand-written because the format is a few dozen lines for boxes and no glTF library
// is packaged here.
#include <string>
#include <vector>

#include "model.hpp"

namespace quarn {

// The whole .glb file: one mesh and one node per box, flat-shaded faces.
std::string build_glb(const std::vector<Box>& boxes);

}  // namespace quarn
