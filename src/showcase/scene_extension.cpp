/*
 * Finds the last '/'-separated component and compares its text after the final dot with "qrn".
 */
#include "showcase/scene_extension.hpp"

namespace brassmoor {

bool has_qrn_extension(std::string_view path_text) {
  const auto slash = path_text.rfind('/');
  const auto name = slash == std::string_view::npos ? path_text : path_text.substr(slash + 1);
  if (name == "..") return false;
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  // Case counts: "scene.QRN" is not a scene file.
  return name.substr(dot + 1) == "qrn";
}

}  // namespace brassmoor
