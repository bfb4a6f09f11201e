#pragma once
// The text form of installs.json: the strict-but-lenient reader and the fixed writer layout.
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "tools/registry_types.hpp"

namespace brassmoor {

// The error is the JSON reader's message ("missing field `tools` at line 1 column 2"),
// without the "installs.json is not readable: " prefix that load_registry adds.
Result<InstallRegistry> parse_registry_json(std::string_view text);

// Two-space indented form, slugs in byte order, no final line feed.
std::string format_registry_json(const InstallRegistry& registry);

}  // namespace brassmoor
