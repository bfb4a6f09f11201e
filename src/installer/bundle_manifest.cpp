/*
 * Strictly reads a bundle manifest with JsonReader. read_struct is given the three field names and
 * read_field. read_field reads one string into the member chosen by its field index. finish closes
 * the input.
 */
#include "installer/bundle_manifest.hpp"

#include <array>

#include "common/json_reader.hpp"

namespace brassmoor {

Result<BundleManifest> read_bundle_manifest(std::string_view text) {
  static constexpr std::array<std::string_view, 3> fields{"name", "version", "entry"};
  JsonReader reader(text);
  BundleManifest manifest;
  const auto read_field = [&](std::size_t field) -> Status {
    TRY(value, reader.read_string());
    // This list must keep the same order as `fields`, because one index picks both the name and
    // the member.
    std::string* target[] = {&manifest.name, &manifest.version, &manifest.entry};
    *target[field] = std::move(value);
    return ok();
  };
  TRY_OK(read_struct(reader, "BundleManifest", fields, read_field));
  TRY_OK(reader.finish());
  return manifest;
}

}  // namespace brassmoor
