#pragma once
// A local picture read into a data URL for the page to show.
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace brassmoor {

// A small local picture as a data URL ("data:{mime};base64,...").
Result<std::string> file_image_src(std::string_view path, std::string_view mime_type);

}  // namespace brassmoor
