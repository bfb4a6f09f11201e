#include "stores/cache_store.hpp"

#include <unistd.h>

#include <cerrno>

#include "common/durable_file.hpp"
#include "common/file_io.hpp"
#include "common/name_rule.hpp"
#include "platform/folders.hpp"

namespace brassmoor {

Result<std::filesystem::path> cache_file_path(const App& app, std::string_view key) {
  TRY_OK(validate_store_key(key));
  TRY(dir, resolve_app_cache_dir(app));
  TRY_OK(create_folders(dir));
  return dir / (std::string(key) + ".json");
}

Result<std::optional<std::string>> cache_get(const App& app, std::string_view key) {
  TRY_OK(validate_store_key(key));
  TRY(dir, resolve_app_cache_dir(app));
  // The file is read first: a file that reads proves its folder there, so the folder step can
  // only succeed and is skipped. Without a value the folder step runs as for every cache
  // command (a fresh profile gets its folder), and its failure is the answer, as when it runs first.
  auto read = read_utf8_file_if_exists(dir / (std::string(key) + ".json"));
  if (read && read->has_value()) return read;
  TRY_OK(create_folders(dir));
  return read;
}

Status cache_set(const App& app, std::string_view key, std::string_view value) {
  TRY(path, cache_file_path(app, key));
  // A full disk, a crash or a power cut keeps the old value whole or leaves the new one;
  // the flush to disk runs off this thread, the window's, which must not wait for the disk.
  return replace_file_through_unique_temp(path, value, Flush::in_background);
}

Status cache_delete(const App& app, std::string_view key) {
  TRY(path, cache_file_path(app, key));
  // unlink, not remove: a folder in the file's place is an error, never deleted.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(io_error_text(errno));
  return ok();
}

}  // namespace brassmoor
