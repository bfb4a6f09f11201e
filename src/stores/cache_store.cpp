#include "stores/cache_store.hpp"

#include <unistd.h>

#include <cerrno>

#include "common/io_error.hpp"
#include "common/name_rule.hpp"
#include "platform/folders.hpp"

namespace brassmoor {

Result<std::filesystem::path> cache_file_path(const App& app, std::string_view key) {
  if (auto valid = validate_store_key(key); !valid) return fail(std::move(valid).error());
  auto dir = resolve_app_cache_dir(app);
  if (!dir) return dir;
  if (auto made = create_folders(*dir); !made) return fail(std::move(made).error());
  return *dir / (std::string(key) + ".json");
}

Result<std::optional<std::string>> cache_get(const App& app, std::string_view key) {
  auto path = cache_file_path(app, key);
  if (!path) return fail(std::move(path).error());
  return read_utf8_file_if_exists(*path);
}

Status cache_set(const App& app, std::string_view key, std::string_view value) {
  auto path = cache_file_path(app, key);
  if (!path) return fail(std::move(path).error());
  return write_file_in_place(*path, value);
}

Status cache_delete(const App& app, std::string_view key) {
  auto path = cache_file_path(app, key);
  if (!path) return fail(std::move(path).error());
  // unlink, not remove: a folder in the file's place is an error, never deleted.
  if (::unlink(path->c_str()) != 0 && errno != ENOENT) return fail(io_error_text(errno));
  return ok();
}

}  // namespace brassmoor
