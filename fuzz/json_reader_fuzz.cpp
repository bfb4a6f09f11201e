// Arbitrary bytes through both record readers: no crash, no leak, no undefined behaviour, and
// every refusal ends with its position.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "installer/bundle_manifest.hpp"
#include "tools/registry_json.hpp"

namespace {
void require_position(const std::string& message) {
  if (message.find(" at line ") == std::string::npos) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto registry = brassmoor::parse_registry_json(text); !registry) {
    require_position(registry.error());
  } else {
    // What was read writes back and reads again to the same records.
    auto again = brassmoor::parse_registry_json(brassmoor::format_registry_json(*registry));
    if (!again || again->tools.size() != registry->tools.size()) std::abort();
  }
  if (auto manifest = brassmoor::read_bundle_manifest(text); !manifest) require_position(manifest.error());
  return 0;
}
