#include "installer/bundle_manifest.hpp"

#include <array>

#include "common/json_reader.hpp"

namespace brassmoor {

Result<BundleManifest> read_bundle_manifest(std::string_view text) {
  static constexpr std::array<std::string_view, 3> fields{"name", "version", "entry"};
  JsonReader reader(text);
  BundleManifest manifest;
  auto read = read_struct(reader, "BundleManifest", fields, [&](std::size_t field) -> Status {
    auto value = reader.read_string();
    if (!value) return fail(std::move(value).error());
    std::string* target[] = {&manifest.name, &manifest.version, &manifest.entry};
    *target[field] = std::move(value).value();
    return ok();
  });
  if (!read) return fail(std::move(read).error());
  if (auto finished = reader.finish(); !finished) return fail(std::move(finished).error());
  return manifest;
}

}  // namespace brassmoor
