#pragma once
// The window "main" and its web view: persistent profile, the app scheme, the bridge script
// at document start and the script message handler.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "config/app_context.hpp"

namespace brassmoor::shell {

enum class Automation { off, allowed };

// The theme's ink colour (--color-ink of the web UI's style sheet): the window and the web
// view paint it before the page's own style sheet applies, so no start shows a light frame.
inline constexpr const char* k_ink_colour = "#0e0e11";

// The smallest page area the UI's layout is drawn for (logical pixels, the web view's own size:
// decorations GTK draws come on top).
inline constexpr int k_min_window_width = 1024;
inline constexpr int k_min_window_height = 640;

struct PageSize {
  int width = 0;
  int height = 0;
  bool operator==(const PageSize&) const = default;
};

// The page area a window opens with: the configured size where the work area holds it with
// the decorations GTK draws (`decorations`, 0 when the compositor draws them), else what the
// work area leaves, never below the minimum.
PageSize first_page_size(PageSize configured, PageSize work_area, PageSize decorations);

// Where the web view keeps its profile. Without per-user folders it keeps it in memory for
// this run, so the window still opens.
struct ProfileFolders {
  std::filesystem::path data_dir;   // persistent profile (local storage, IndexedDB...)
  std::filesystem::path cache_dir;  // HTTP cache and the like
};

struct WebViewSetup {
  std::optional<ProfileFolders> profile;
  const config::EmbeddedAssets* assets = nullptr;
  std::string bridge_script;
  std::vector<std::string> bridge_allow_list;  // URL patterns the bridge is injected into
  Automation automation = Automation::off;
};

struct MainWindow {
  GtkWidget* window = nullptr;  // owned by GTK until destroyed
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;  // kept for the process
  WebKitUserContentManager* content = nullptr;
};

// Creates the window hidden, its first size fitted to the monitor it opens on; the caller
// connects its handlers, loads the page and shows it.
Result<MainWindow> create_main_window(const config::WindowConfig& window, const config::WindowIcon& icon,
                                      const WebViewSetup& setup);

}  // namespace brassmoor::shell
