#pragma once
// A private per-test home: a temporary folder and an App whose environment points only there.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "platform/app.hpp"

namespace brassmoor::testing {

class TempHome {
 public:
  TempHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "brassmoor-test-XXXXXX").string();
    m_root = ::mkdtemp(pattern.data());
    vars["HOME"] = m_root.string();
  }
  ~TempHome() {
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& root() const { return m_root; }

  // Default XDG layout under HOME (no XDG variables set).
  std::filesystem::path data_dir() const { return m_root / ".local/share/studio.brassmoor.launcher"; }
  std::filesystem::path cache_dir() const { return m_root / ".cache/studio.brassmoor.launcher"; }

  App app() const {
    App app;
    auto copy = vars;
    app.env = [copy](std::string_view name) -> std::optional<std::string> {
      auto found = copy.find(std::string(name));
      if (found == copy.end()) return std::nullopt;
      return found->second;
    };
    return app;
  }

  std::map<std::string, std::string> vars;

 private:
  std::filesystem::path m_root;
};

}  // namespace brassmoor::testing
