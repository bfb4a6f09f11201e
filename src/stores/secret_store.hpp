#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace brassmoor {

// Secrets in the Secret Service: service = the application identifier, user = the key.
Result<std::optional<std::string>> secret_get(std::string_view key);
Status secret_set(std::string_view key, std::string_view value);
Status secret_delete(std::string_view key);

}  // namespace brassmoor
