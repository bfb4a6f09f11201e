/*
 * Turns an App's environment lookup into the per-user data and cache folders and the paths under
 * them. Every path goes through known_folder, which prefers the XDG variable and falls back to
 * HOME, and a failure travels up as a Result error. Only make_user_folders and app_cache_subdir
 * create anything on disk.
 */
#include "platform/folders.hpp"

#include <string>

#include "common/file_io.hpp"

namespace brassmoor {

namespace {

// XDG base-directory rule: the variable counts only when it holds an absolute path.
Result<std::filesystem::path> known_folder(const App& app, std::string_view xdg_variable, std::string_view home_suffix) {
  // A relative or empty XDG value, such as XDG_DATA_HOME="data", is ignored and HOME is tried
  // instead.
  if (auto xdg = app.env(xdg_variable); xdg && !xdg->empty() && xdg->front() == '/') {
    return std::filesystem::path(*xdg);
  }
  // With HOME=/home/u and no usable XDG_CACHE_HOME, the cache folder becomes /home/u/.cache.
  if (auto home = app.env("HOME"); home && !home->empty() && home->front() == '/') {
    return std::filesystem::path(*home) / std::filesystem::path(home_suffix);
  }
  return fail(std::string(k_unknown_path));
}

}  // namespace

Result<std::filesystem::path> user_data_folder(const App& app) {
  return known_folder(app, "XDG_DATA_HOME", ".local/share");
}

Result<std::filesystem::path> user_cache_folder(const App& app) { return known_folder(app, "XDG_CACHE_HOME", ".cache"); }

Result<std::filesystem::path> resolve_app_data_dir(const App& app) {
  auto base = user_data_folder(app);
  if (!base) return fail("no app data directory: " + base.error());
  return *base / app.identifier;
}

Result<std::filesystem::path> resolve_app_cache_dir(const App& app) {
  auto base = user_cache_folder(app);
  if (!base) return fail("no app cache directory: " + base.error());
  return *base / app.identifier;
}

Result<std::filesystem::path> registry_path(const App& app) {
  TRY(dir, resolve_app_data_dir(app));
  return dir / "installs.json";
}

Status make_user_folders(const App& app) {
  TRY(data_dir, resolve_app_data_dir(app));
  // When the data folder cannot be made, this returns at once, so the cache folder is neither
  // resolved nor created.
  TRY_OK(create_folders(data_dir));
  TRY(cache_dir, resolve_app_cache_dir(app));
  return create_folders(cache_dir);
}

Result<std::filesystem::path> app_cache_subdir(const App& app, std::string_view name) {
  TRY(dir, resolve_app_cache_dir(app));
  auto joined = dir / std::filesystem::path(name);
  TRY_OK(create_folders(joined));
  return joined;
}

}  // namespace brassmoor
