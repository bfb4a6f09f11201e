#include "shell/services/path_service.hpp"

#include <glib.h>

#include <filesystem>

#include "platform/folders.hpp"
#include "ipc/ipc_args.hpp"

namespace brassmoor::shell {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> absolute_env(const App& app, std::string_view name) {
  auto value = app.env(name);
  if (!value || value->empty() || (*value)[0] != '/') return std::nullopt;
  return value;
}

Result<std::string> xdg_folder(const App& app, std::string_view variable, std::string_view fallback) {
  if (auto value = absolute_env(app, variable)) return *value;
  if (auto home = absolute_env(app, "HOME")) return (fs::path(*home) / fallback).string();
  return fail(std::string(k_unknown_path));
}

Result<std::string> special_folder(GUserDirectory which) {
  const char* folder = g_get_user_special_dir(which);
  if (folder == nullptr) return fail(std::string(k_unknown_path));
  return std::string(folder);
}

template <typename T>
Result<std::string> as_text(Result<T> folder) {
  if (!folder) return fail(std::move(folder).error());
  return fs::path(*folder).string();
}

// Lexically normal, without the trailing separator a folder path may end with.
std::string tidy(const fs::path& path) {
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text.empty() ? "." : text;
}

Result<std::vector<std::string>> text_list(const ArgReader& reader, std::string_view key) {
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
    auto config = xdg_folder(app, "XDG_CONFIG_HOME", ".config");
    if (!config) return config;
    return (fs::path(*config) / app.identifier).string();
  }
  static constexpr std::pair<std::string_view, GUserDirectory> special[] = {
      {"desktop", G_USER_DIRECTORY_DESKTOP},   {"document", G_USER_DIRECTORY_DOCUMENTS},
      {"download", G_USER_DIRECTORY_DOWNLOAD}, {"picture", G_USER_DIRECTORY_PICTURES},
      {"audio", G_USER_DIRECTORY_MUSIC},       {"video", G_USER_DIRECTORY_VIDEOS},
      {"public", G_USER_DIRECTORY_PUBLIC_SHARE}, {"template", G_USER_DIRECTORY_TEMPLATES},
  };
  for (auto [name, which] : special) {
    if (directory == name) return special_folder(which);
  }
  return fail("unknown directory: " + std::string(directory));
}

std::optional<Result<Json>> PathService::answer(std::string_view command, const Json& args) const {
  ArgReader reader(command, args);
  auto single = [&]() -> Result<fs::path> {
    TRY(path, reader.text("path"));
    return fs::path(path);
  };

  if (command == "resolve_directory") {
    auto directory = reader.text("directory");
    if (!directory) return Result<Json>(fail(std::move(directory).error()));
    auto sub = reader.optional_text("path");
    if (!sub) return Result<Json>(fail(std::move(sub).error()));
    auto folder = resolve_directory(m_app, *directory);
    if (!folder) return Result<Json>(fail(std::move(folder).error()));
    return Result<Json>(Json(*sub ? tidy(fs::path(*folder) / **sub) : *folder));
  }
  if (command == "join" || command == "resolve") {
    auto paths = text_list(reader, "paths");
    if (!paths) return Result<Json>(fail(std::move(paths).error()));
    fs::path joined = command == "resolve" ? fs::current_path() : fs::path();
    for (const std::string& part : *paths) joined /= part;
    return Result<Json>(Json(tidy(joined)));
  }
  if (command == "normalize" || command == "dirname" || command == "extname" || command == "basename" ||
      command == "is_absolute") {
    auto path = single();
    if (!path) return Result<Json>(fail(std::move(path).error()));
    if (command == "normalize") return Result<Json>(Json(tidy(*path)));
    if (command == "is_absolute") return Result<Json>(Json(path->is_absolute()));
    fs::path clean = fs::path(tidy(*path));
    if (command == "dirname") {
      if (!clean.has_parent_path() || clean == clean.root_path()) return Result<Json>(fail("path has no parent: " + path->string()));
      return Result<Json>(Json(clean.parent_path().string()));
    }
    if (command == "extname") {
      std::string extension = clean.extension().string();
      if (extension.size() < 2) return Result<Json>(fail("path has no extension: " + path->string()));
      return Result<Json>(Json(extension.substr(1)));
    }
    auto ext = reader.optional_text("ext");
    if (!ext) return Result<Json>(fail(std::move(ext).error()));
    std::string name = clean.filename().string();
    if (*ext && name.size() > (*ext)->size() && name.ends_with(**ext)) name.resize(name.size() - (*ext)->size());
    return Result<Json>(Json(name));
  }
  return std::nullopt;
}

bool PathService::handle(std::string_view command, const Json& args, std::shared_ptr<ReplyHandle> reply, ServiceEnv&) {
  auto result = answer(command, args);
  if (!result) return false;
  settle(*reply, std::move(*result));
  return true;
}

}  // namespace brassmoor::shell
