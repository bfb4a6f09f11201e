// The URL opener: its scope, the link-click rule, and a real hand-over to the system's
// default handler (a recording .desktop handler in private XDG folders).
#include <gdk/gdk.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "config/permissions/permission_table.hpp"
#include "shell/services/opener_service.hpp"
#include "support/files.hpp"
#include "support/ipc_fakes.hpp"

namespace {

using namespace brassmoor;
using namespace brassmoor::shell;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using brassmoor::testing::slurp;

TEST(LinkClickRule, HandsOverOnlyPlainOrModifiedPrimaryClicksOnWebAndContactLinks) {
  constexpr unsigned none = 0;
  struct Case {
    LinkClick click;
    bool handed;
    const char* why;
  };
  // Going by the cases' own notes, each LinkClick holds a URL, then a flag that is false for a
  // window.open from a script, the mouse button, the modifier mask, and a flag that is true for a
  // new-window target. Only a primary click on an http, https, mailto or tel link is handed over,
  // and only with a new-window target or Ctrl or Shift held. Alt, Meta or Super refuses it even
  // alongside Ctrl, and the scheme is matched without regard to case.
  const Case cases[] = {
      {{"https://brassmoor.studio/", true, 1, none, true}, true, "target _blank"},
      {{"http://example.test/", true, 1, GDK_CONTROL_MASK, false}, true, "ctrl-click"},
      {{"mailto:a@b.test", true, 1, GDK_SHIFT_MASK, false}, true, "shift-click"},
      {{"tel:+441234", true, 1, none, true}, true, "tel in a new window"},
      {{"HTTPS://EXAMPLE.TEST/", true, 1, none, true}, true, "scheme case"},
      {{"https://example.test/", true, 1, none, false}, false, "plain click: followed (or refused) in the view"},
      {{"https://example.test/", true, 2, none, true}, false, "middle button"},
      {{"https://example.test/", true, 1, GDK_MOD1_MASK, true}, false, "alt held"},
      {{"https://example.test/", true, 1, GDK_CONTROL_MASK | GDK_META_MASK, false}, false, "meta held"},
      {{"https://example.test/", true, 1, GDK_SUPER_MASK, true}, false, "super held"},
      {{"ftp://example.test/", true, 1, none, true}, false, "ftp"},
      {{"file:///etc/passwd", true, 1, GDK_CONTROL_MASK, false}, false, "file"},
      {{"brassmoor://app/index.html", true, 1, none, true}, false, "the app's own scheme"},
      {{"https://example.test/", false, 1, none, true}, false, "window.open from a script"},
      {{"https://example.test/", false, 0, GDK_CONTROL_MASK, false}, false, "not a click"},
  };
  for (const Case& c : cases) EXPECT_EQ(hands_link_to_system(c.click), c.handed) << c.why;
}

// Builds the opener from the "opener" entry of the global permission table, copying that entry's
// allow and deny lists into the service.
OpenerService table_opener() {
  const config::ScopeEntries* scope = config::global_scope("opener");
  EXPECT_NE(scope, nullptr);
  return OpenerService({scope->allow.begin(), scope->allow.end()}, {scope->deny.begin(), scope->deny.end()});
}

TEST(OpenerService, RefusesUrlsOutsideItsScope) {
  OpenerService opener = table_opener();
  brassmoor::testing::ThreadRunner runner;
  ServiceEnv env{runner, nullptr, nullptr};
  // Each refused URL is still accepted by handle and then answered with an error. The 1s wait
  // keeps a missing reply from stalling the test.
  for (std::string url :
       {"file:///etc/passwd", "ftp://files.example.test/a", "javascript:alert(1)", "smb://host/share"}) {
    auto reply = brassmoor::testing::recording_reply();
    ASSERT_TRUE(opener.handle("open_url", Json{{"url", url}}, reply, env));
    auto answer = reply->wait(1s);
    ASSERT_TRUE(answer && !answer->has_value()) << url;
    EXPECT_EQ(answer->error(), "Not allowed to open url " + url);
  }
  auto reply = brassmoor::testing::recording_reply();
  // A url that is not a string fails argument parsing before the scope is ever consulted.
  ASSERT_TRUE(opener.handle("open_url", Json{{"url", 7}}, reply, env));
  EXPECT_EQ(reply->wait(1s)->error(),
            "invalid args `url` for command `open_url`: invalid type: integer `7`, expected a string");
  // open_path is not a command of this service, so handle returns false.
  EXPECT_FALSE(opener.handle("open_path", Json{{"path", "/"}}, brassmoor::testing::recording_reply(), env));
}

// GLib reads the XDG folders once per process, so this test points them at its own folders
// before anything asks; when run after other GLib users in one process it cannot, and skips.
TEST(OpenerHandOver, TheSystemHandlerReceivesTheExactUrl) {
  // The folder is named after the process id and cleared first, so files left by an earlier run
  // cannot mix into the record.
  const fs::path root = fs::temp_directory_path() / ("brassmoor-opener-" + std::to_string(::getpid()));
  fs::remove_all(root);
  const fs::path data = root / "data", config = root / "config", record = root / "opened.txt";
  fs::create_directories(data / "applications");
  fs::create_directories(config);
  fs::create_directories(root / "empty");
  {
    std::ofstream script(root / "record.sh");
    // The handler script appends its first argument, the URL, as one line. printf with '%s' keeps
    // characters such as % and & exactly as they are.
    script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record.string() << "'\n";
  }
  // The script must be executable by its owner for the desktop entry's Exec line to run it.
  fs::permissions(root / "record.sh", fs::perms::owner_all);
  {
    std::ofstream desktop(data / "applications" / "brassmoor-recorder.desktop");
    // %u in Exec passes one URL to the handler, and MimeType declares it for the four schemes that
    // the link rule hands over.
    desktop
        << "[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\nExec=" << (root / "record.sh").string()
        << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/tel;\n";
  }
  {
    // mimeapps.list in the private config folder makes the recorder the default for each scheme,
    // whatever handlers the machine has.
    std::ofstream mimeapps(config / "mimeapps.list");
    mimeapps << "[Default Applications]\n";
    for (const char* scheme : {"http", "https", "mailto", "tel"})
      mimeapps << "x-scheme-handler/" << scheme << "=brassmoor-recorder.desktop\n";
  }
  // Put back what the process had, for whatever runs after this test in the same process.
  struct EnvOverride {
    // Keeps each variable's old value, or nullopt if it was unset, so the destructor can either
    // restore it or unset it.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    void set(const char* name, const std::string& value) {
      const char* old = std::getenv(name);
      saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      setenv(name, value.c_str(), 1);
    }
    ~EnvOverride() {
      for (const auto& [name, value] : saved) value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }
  } env_override;
  env_override.set("XDG_DATA_HOME", data.string());
  env_override.set("XDG_CONFIG_HOME", config.string());
  // Pointing the system-wide data and config lists at an empty folder keeps installed handlers out
  // of the lookup.
  env_override.set("XDG_DATA_DIRS", (root / "empty").string());
  env_override.set("XDG_CONFIG_DIRS", (root / "empty").string());
  // If the user data folder GLib reports is not the overridden one, GLib had already cached its
  // folders before the override.
  if (fs::path(g_get_user_data_dir()) != data) {
    fs::remove_all(root);
    GTEST_SKIP() << "GLib already read the XDG folders in this process; run this test on its own";
  }

  OpenerService opener = table_opener();
  brassmoor::testing::ThreadRunner runner;
  ServiceEnv env{runner, nullptr, nullptr};
  // The query with & and %20 checks that the handler receives the URL byte for byte.
  const std::string urls[] = {"https://brassmoor.studio/help?topic=install&x=%20y", "mailto:support@brassmoor.studio"};
  // Runs one non-blocking iteration of GLib's default main context. It is passed to wait so that
  // work queued on that context can progress while the test blocks.
  auto pump = [] { g_main_context_iteration(nullptr, FALSE); };
  for (const std::string& url : urls) {
    auto reply = brassmoor::testing::recording_reply();
    ASSERT_TRUE(opener.handle("open_url", Json{{"url", url}}, reply, env));
    auto answer = reply->wait(10s, pump);
    ASSERT_TRUE(answer.has_value()) << url;
    ASSERT_TRUE(answer->has_value()) << answer->error();
    // A successful hand-over is answered with null.
    EXPECT_TRUE((*answer)->is_null());
  }
  // The handlers run detached, each at its own pace; wait for both lines.
  auto lines = [&] {
    // Re-reads the record on every call and sorts its lines, since the two handlers may finish in
    // either order.
    std::vector<std::string> out;
    std::istringstream in(slurp(record));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    std::sort(out.begin(), out.end());
    return out;
  };
  // Polls up to 200 times at 25ms, about five seconds in all, and stops as soon as two lines are
  // present.
  for (int i = 0; i < 200 && lines().size() < 2; ++i) std::this_thread::sleep_for(25ms);
  std::vector<std::string> expected(std::begin(urls), std::end(urls));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines(), expected);
  fs::remove_all(root);
}

}  // namespace
