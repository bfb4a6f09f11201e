#pragma once
// `plugin:dialog|open` {options: {multiple, directory, title, filters: [{name, extensions}],
// defaultPath}} shows the native file chooser over the main window and answers the chosen
// path (a list of paths with `multiple`), or null when the user cancels.
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "shell/service.hpp"

namespace brassmoor::shell {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct OpenDialogOptions {
  bool multiple = false;
  bool directory = false;
  std::optional<std::string> title;
  std::vector<FileFilter> filters;
  std::optional<std::string> default_path;
};

Result<OpenDialogOptions> read_open_options(const Json& args);

// A file-name pattern for one extension that ignores letter case: "qrn" → "*.[qQ][rR][nN]".
std::string extension_pattern(std::string_view extension);

class DialogService final : public TableService<DialogService> {
 public:
  std::string_view name() const override { return "dialog"; }
  // Its commands; the handlers reach the members, so the table is built in here.
  static std::span<const ServiceCommand<DialogService>> commands();
};

}  // namespace brassmoor::shell
