#pragma once
// `plugin:path|…`: the user's folders and plain path arithmetic.
//   resolve_directory {directory, path?} → the folder (with `path` joined), where directory is
//     one of home, cache, config, data, localData, runtime, temp, appData, appLocalData,
//     appCache, appConfig, desktop, document, download, picture, audio, video, public, template
//   join {paths}, resolve {paths}, normalize {path}, dirname {path}, extname {path},
//   basename {path, ext?}, is_absolute {path}
#include <optional>
#include <string>

#include "common/result.hpp"
#include "platform/app.hpp"
#include "shell/service.hpp"

namespace brassmoor::shell {

// The folder a directory name stands for, read from `app`'s environment.
Result<std::string> resolve_directory(const App& app, std::string_view directory);

class PathService final : public TableService<PathService> {
 public:
  explicit PathService(App app) : m_app(std::move(app)) {}

  std::string_view name() const override { return "path"; }
  // Its commands; the handlers reach the members, so the table is built in here.
  static std::span<const ServiceCommand<PathService>> commands();

 private:
  App m_app;
};

}  // namespace brassmoor::shell
