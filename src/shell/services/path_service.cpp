/*
 * Maps the names of the user's folders to paths and does path arithmetic for the page, lexically,
 * touching the file system only for `resolve`'s current directory. `resolve_directory` reads the
 * app's environment, falling back to HOME-relative defaults, the app's folder helpers or GLib's
 * user special dirs, and fails with `k_unknown_path` when a needed variable is unset or relative.
 * Each command reads its arguments from the reader, computes one path or answer and returns it as
 * JSON, and most results pass through `tidy`, so they carry no trailing separator and an empty
 * result comes back as ".".
 */
#include "shell/services/path_service.hpp"

#include <glib.h>

#include <array>
#include <filesystem>

#include "platform/folders.hpp"
#include "ipc/ipc_args.hpp"

namespace brassmoor::shell {
namespace {

namespace fs = std::filesystem;

// Only a set, non-empty value starting with '/' counts; "" or "rel/dir" reads as unset, so callers
// fall back or fail.
std::optional<std::string> absolute_env(const App& app, std::string_view name) {
  auto value = app.env(name);
  if (!value || value->empty() || (*value)[0] != '/') return std::nullopt;
  return value;
}

// The variable wins; otherwise HOME joins the fallback, e.g. XDG_CONFIG_HOME unset and
// HOME=/home/u give /home/u/.config.
Result<std::string> xdg_folder(const App& app, std::string_view variable, std::string_view fallback) {
  if (auto value = absolute_env(app, variable)) return *value;
  if (auto home = absolute_env(app, "HOME")) return (fs::path(*home) / fallback).string();
  return fail(std::string(k_unknown_path));
}

// A null from GLib, where that folder is not known, becomes the unknown-path failure.
Result<std::string> special_folder(GUserDirectory which) {
  const char* folder = g_get_user_special_dir(which);
  if (folder == nullptr) return fail(std::string(k_unknown_path));
  return std::string(folder);
}

// A folder helper's failure passes through; its path comes back as text.
template <typename T>
Result<std::string> as_text(Result<T> folder) {
  TRY(path, std::move(folder));
  return fs::path(path).string();
}

// Lexically normal, without the trailing separator a folder path may end with.
std::string tidy(const fs::path& path) {
  // E.g. "a/./b//" normalises to "a/b/" and loses the slash to "a/b"; "/" keeps its one character,
  // and an empty path comes back as ".".
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text.empty() ? "." : text;
}

// A missing key and a non-array are separate errors, and each element must be a string; an empty
// array gives an empty list.
Result<std::vector<std::string>> text_list(ArgReader& reader, std::string_view key) {
  const Json* value = reader.find(key);
  if (value == nullptr) return reader.missing(key);
  if (!value->is_array()) return reader.wrong_type(key, *value, "a sequence of strings");
  std::vector<std::string> out;
  for (const Json& item : *value) {
    if (!item.is_string()) return reader.wrong_type(key, item, "a string");
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace

// Names match exactly, case included, and anything unmatched fails naming it. "home" and "runtime"
// have no fallback, while "temp" never fails: TMPDIR when absolute, else /tmp.
Result<std::string> resolve_directory(const App& app, std::string_view directory) {
  if (directory == "home") {
    if (auto home = absolute_env(app, "HOME")) return *home;
    return fail(std::string(k_unknown_path));
  }
  if (directory == "cache") return as_text(user_cache_folder(app));
  if (directory == "data" || directory == "localData") return as_text(user_data_folder(app));
  if (directory == "config") return xdg_folder(app, "XDG_CONFIG_HOME", ".config");
  if (directory == "runtime") {
    if (auto runtime = absolute_env(app, "XDG_RUNTIME_DIR")) return *runtime;
    return fail(std::string(k_unknown_path));
  }
  if (directory == "temp") return absolute_env(app, "TMPDIR").value_or("/tmp");
  if (directory == "appData" || directory == "appLocalData") return as_text(resolve_app_data_dir(app));
  if (directory == "appCache") return as_text(resolve_app_cache_dir(app));
  if (directory == "appConfig") {
    TRY(config, xdg_folder(app, "XDG_CONFIG_HOME", ".config"));
    // The config folder found above, with `app.identifier` appended as one more component.
    return (fs::path(config) / app.identifier).string();
  }
  static constexpr std::pair<std::string_view, GUserDirectory> special[] = {
      {"desktop", G_USER_DIRECTORY_DESKTOP},     {"document", G_USER_DIRECTORY_DOCUMENTS},
      {"download", G_USER_DIRECTORY_DOWNLOAD},   {"picture", G_USER_DIRECTORY_PICTURES},
      {"audio", G_USER_DIRECTORY_MUSIC},         {"video", G_USER_DIRECTORY_VIDEOS},
      {"public", G_USER_DIRECTORY_PUBLIC_SHARE}, {"template", G_USER_DIRECTORY_TEMPLATES},
  };
  for (auto [name, which] : special) {
    if (directory == name) return special_folder(which);
  }
  return fail("unknown directory: " + std::string(directory));
}

namespace {

using Handler = CommandHandler<PathService, ServiceEnv>;
using Row = ServiceCommand<PathService>;
using Self = PathService&;
using Env = ServiceEnv&;
using Args = ArgReader&;

// Joining starts from `joined`: empty for join, the current directory for resolve. An absolute
// part replaces all before it, so join ["a", "/b", "c"] gives "/b/c", and an empty list gives "."
// for join.
Result<Json> join_paths(fs::path joined, ArgReader& reader) {
  TRY(paths, text_list(reader, "paths"));
  for (const std::string& part : paths) joined /= part;
  return Json(tidy(joined));
}

// The commands that read one `path`, with it tidied.
template <auto Body>
Result<Json> on_path(Self, Env, Args reader) {
  // The path goes to Body as given; normalize, dirname, extname and basename tidy it themselves,
  // while is_absolute tests it untouched.
  TRY(path, reader.text("path"));
  return Body(fs::path(path), reader);
}

// Tidying first makes "/a/b/" give "/a" rather than "/a/b"; a bare name like "file" and the root
// "/" both fail.
Result<Json> dirname(const fs::path& path, ArgReader&) {
  fs::path clean = fs::path(tidy(path));
  if (!clean.has_parent_path() || clean == clean.root_path()) return fail("path has no parent: " + path.string());
  return Json(clean.parent_path().string());
}

Result<Json> extname(const fs::path& path, ArgReader&) {
  // extension() keeps its dot, so fewer than two characters means none: "name." and ".bashrc"
  // fail, while "a.tar.gz" gives "gz".
  std::string extension = fs::path(tidy(path)).extension().string();
  if (extension.size() < 2) return fail("path has no extension: " + path.string());
  return Json(extension.substr(1));
}

Result<Json> basename(const fs::path& path, ArgReader& reader) {
  TRY(ext, reader.optional_text("ext"));
  std::string name = fs::path(tidy(path)).filename().string();
  // The suffix is cut only from a longer name: "x.txt" with ext ".txt" gives "x", but "a.txt" with
  // ext "a.txt" stays whole.
  if (ext && name.size() > ext->size() && name.ends_with(*ext)) name.resize(name.size() - ext->size());
  return Json(name);
}

}  // namespace

std::span<const ServiceCommand<PathService>> PathService::commands() {
  static constexpr std::array table{
      Row{"resolve_directory", Handler::at_once([](Self service, Env, Args reader) -> Result<Json> {
            TRY(directory, reader.text("directory"));
            TRY(sub, reader.optional_text("path"));
            TRY(folder, resolve_directory(service.m_app, directory));
            // Joined with `path` the result is tidied; without it the folder comes back exactly as
            // resolved.
            return Json(sub ? tidy(fs::path(folder) / *sub) : folder);
          })},
      Row{"join", Handler::at_once([](Self, Env, Args reader) { return join_paths(fs::path(), reader); })},
      Row{"resolve", Handler::at_once([](Self, Env, Args reader) { return join_paths(fs::current_path(), reader); })},
      Row{"normalize",
          Handler::at_once(on_path<[](const fs::path& path, Args) -> Result<Json> { return Json(tidy(path)); }>)},
      Row{"dirname", Handler::at_once(on_path<dirname>)},
      Row{"extname", Handler::at_once(on_path<extname>)},
      Row{"basename", Handler::at_once(on_path<basename>)},
      Row{"is_absolute",
          Handler::at_once(on_path<[](const fs::path& path, Args) -> Result<Json> { return Json(path.is_absolute()); }>)},
  };
  return table;
}

}  // namespace brassmoor::shell
