#pragma once
// The cache commands' store: one front-end value per key, kept in the cache folder.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "platform/app.hpp"

namespace brassmoor {

// Front-end values as <key>.json files in the application cache folder.

// The key's file (<key>.json) in the cache folder, which is created when missing.
Result<std::filesystem::path> cache_file_path(const App& app, std::string_view key);

Result<std::optional<std::string>> cache_get(const App& app, std::string_view key);
Status cache_set(const App& app, std::string_view key, std::string_view value);
Status cache_delete(const App& app, std::string_view key);

}  // namespace brassmoor
