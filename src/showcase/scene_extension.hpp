#pragma once
// Whether a path names a scene file (.qrn).
#include <string_view>

namespace brassmoor {

// The last path component's part after its last dot is exactly "qrn". A component whose
// only dot comes first (".qrn") has no extension; "scene." has an empty one.
bool has_qrn_extension(std::string_view path_text);

}  // namespace brassmoor
