#include "tools/registry_json.hpp"

#include <array>

#include "common/json_reader.hpp"

namespace brassmoor {

namespace {

constexpr std::array<std::string_view, 1> k_root_fields{"tools"};
constexpr std::array<std::string_view, 3> k_record_fields{"version", "entry", "installedAt"};

Status read_record(JsonReader& reader, RegistryRecord& record) {
  return read_struct(reader, "RegistryRecord", k_record_fields, [&](std::size_t field) -> Status {
    TRY(text, reader.read_string());
    std::string* target[] = {&record.version, &record.entry, &record.installed_at};
    *target[field] = std::move(text);
    return ok();
  });
}

Status read_tools(JsonReader& reader, InstallRegistry& registry) {
  if (reader.peek_kind() != JsonReader::Kind::object) return reader.type_error("a map");
  TRY_OK(reader.begin_object());
  for (;;) {
    TRY(slug, reader.next_key());
    if (!slug.has_value()) return ok();
    RegistryRecord record;
    TRY_OK(read_record(reader, record));
    // A slug given twice: the later record counts.
    registry.tools.insert_or_assign(std::move(*slug), std::move(record));
  }
}

}  // namespace

Result<InstallRegistry> parse_registry_json(std::string_view text) {
  JsonReader reader(text);
  InstallRegistry registry;
  const auto read_field = [&](std::size_t) {
    // A repeated `tools` is refused before this runs twice, so start from empty each time.
    registry.tools.clear();
    return read_tools(reader, registry);
  };
  TRY_OK(read_struct(reader, "InstallRegistry", k_root_fields, read_field));
  TRY_OK(reader.finish());
  return registry;
}

std::string format_registry_json(const InstallRegistry& registry) {
  if (registry.tools.empty()) return "{\n  \"tools\": {}\n}";
  // Written line by line rather than through an ordered_json object, whose inserts search
  // its members one by one: saving one record into a big registry would cost its square.
  // The layout is the JSON writer's two-space indented form.
  const auto quoted = [](const std::string& text) {
    // The texts come from UTF-8-checked sources; a stray byte is replaced rather than thrown.
    return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
  };
  std::string out = "{\n  \"tools\": {";
  bool first = true;
  for (const auto& [slug, record] : registry.tools) {
    out += first ? "\n    " : ",\n    ";
    first = false;
    out += quoted(slug);
    out += ": {\n      \"version\": ";
    out += quoted(record.version);
    out += ",\n      \"entry\": ";
    out += quoted(record.entry);
    out += ",\n      \"installedAt\": ";
    out += quoted(record.installed_at);
    out += "\n    }";
  }
  out += "\n  }\n}";
  return out;
}

}  // namespace brassmoor
