#pragma once
// JSON values that cross the IPC boundary or are written to files keep their key order.
#include <nlohmann/json.hpp>

namespace brassmoor {
using Json = nlohmann::ordered_json;
}
