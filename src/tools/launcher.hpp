#pragma once
// Starting an installed tool.
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "platform/app.hpp"

namespace brassmoor {

// Starts an installed tool detached, optionally with one file argument.
Status launch_tool(const App& app, std::string_view slug, const std::optional<std::string>& file_path);

}  // namespace brassmoor
