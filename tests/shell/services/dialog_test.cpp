// The file dialog: the options as the page sends them, and the real GTK chooser over a real
// window (the test session's display), answered the way a user would.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>

#include "shell/services/dialog_service.hpp"
#include "support/ipc_fakes.hpp"

namespace {

using namespace brassmoor;
using namespace brassmoor::shell;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The parsed fields must match what was sent, and each malformed input must be refused with an
// exact message that names the command and the innermost offending key.
TEST(DialogOptions, ReadsWhatThePickerSends) {
  auto options = read_open_options(Json::parse(
      R"({"options":{"multiple":false,"directory":false,"title":"Promote a scene","filters":[{"name":"Quarn scene","extensions":["qrn"]}]}})"));
  ASSERT_TRUE(options.has_value()) << options.error();
  EXPECT_FALSE(options->multiple);
  EXPECT_FALSE(options->directory);
  EXPECT_EQ(options->title, "Promote a scene");
  ASSERT_EQ(options->filters.size(), 1u);
  EXPECT_EQ(options->filters[0].name, "Quarn scene");
  EXPECT_EQ(options->filters[0].extensions, std::vector<std::string>{"qrn"});

  // Each pair is an input and its exact error text. A missing key reports itself, as `options`
  // does for `{}` and `name` does for a filter without one. A mistyped value reports its key and
  // the type that was found instead, as `multiple` does for the string "yes".
  const std::pair<std::string_view, std::string_view> bad[] = {
      {R"({})", "invalid args `options` for command `open`: command open missing required key options"},
      {R"({"options":{"multiple":"yes"}})",
       "invalid args `multiple` for command `open`: invalid type: string \"yes\", expected a boolean"},
      {R"({"options":{"filters":[{"extensions":["qrn"]}]}})",
       "invalid args `name` for command `open`: command open missing required key name"},
      {R"({"options":{"filters":[{"name":"x","extensions":[1]}]}})",
       "invalid args `extensions` for command `open`: invalid type: integer `1`, expected a string"},
  };
  // The input text is streamed into the assertion so that a failure shows which case it was.
  for (auto [text, error] : bad) {
    auto refused = read_open_options(Json::parse(text));
    ASSERT_FALSE(refused.has_value()) << text;
    EXPECT_EQ(refused.error(), error);
  }
}

// Each ASCII letter becomes a bracket pair of its lower and upper case, while digits and dots are
// kept as they are: "m4a" gives "*.[mM]4[aA]". That is why TOWER.QRN passes the filter checked
// further down.
TEST(DialogOptions, ExtensionPatternsIgnoreLetterCase) {
  EXPECT_EQ(extension_pattern("qrn"), "*.[qQ][rR][nN]");
  EXPECT_EQ(extension_pattern("tar.gz"), "*.[tT][aA][rR].[gG][zZ]");
  EXPECT_EQ(extension_pattern("m4a"), "*.[mM]4[aA]");
}

class DialogWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // gtk_init_check fails when there is no display, and the test is then skipped rather than
    // failed.
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_show(m_window);
    // The folder name carries the process id, so two test processes running at once do not share
    // files. One file matches the filter and one does not.
    m_folder = fs::temp_directory_path() / ("brassmoor-dialog-" + std::to_string(::getpid()));
    fs::create_directories(m_folder);
    std::ofstream(m_folder / "tower.qrn") << "scene";
    std::ofstream(m_folder / "notes.txt") << "notes";
  }
  void TearDown() override {
    // m_window is still null when SetUp skipped before creating it.
    if (m_window != nullptr) gtk_widget_destroy(m_window);
    fs::remove_all(m_folder);
  }

  // Runs at most one pending event of the default main context without blocking, so callers can
  // interleave it with their own sleeps.
  static void pump() { g_main_context_iteration(nullptr, FALSE); }

  // The chooser the service opened, once GTK shows it.
  GtkWidget* wait_for_chooser() {
    // Tries up to 2000 rounds of one pumped event and a 1 ms sleep. In each round the last visible
    // file chooser among the toplevels is the one taken.
    for (int i = 0; i < 2000; ++i) {
      GList* windows = gtk_window_list_toplevels();
      GtkWidget* found = nullptr;
      for (GList* item = windows; item != nullptr; item = item->next) {
        if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
          found = GTK_WIDGET(item->data);
      }
      // Only the list is freed; the windows in it are not owned by this code.
      g_list_free(windows);
      if (found != nullptr) return found;
      pump();
      g_usleep(1000);
    }
    return nullptr;
  }

  // The command nests the given options under an "options" key, which is the shape
  // read_open_options expects. The dialog's answer arrives on the returned reply later.
  std::shared_ptr<brassmoor::testing::RecordingReply> open(const Json& options) {
    auto reply = brassmoor::testing::recording_reply();
    EXPECT_TRUE(m_service.handle("open", Json{{"options", options}}, reply, m_env));
    return reply;
  }

  GtkWidget* m_window = nullptr;
  fs::path m_folder;
  brassmoor::testing::ThreadRunner m_runner;
  // The window starts null; each test sets it before open so that the chooser is made transient
  // for the test window.
  ServiceEnv m_env{m_runner, nullptr, nullptr};
  DialogService m_service;
};

TEST_F(DialogWindowTest, ChoosingAFileAnswersItsPath) {
  m_env.window = GTK_WINDOW(m_window);
  auto reply = open(Json{{"multiple", false},
                         {"directory", false},
                         {"title", "Promote a scene"},
                         {"filters", Json::array({Json{{"name", "Quarn scene"}, {"extensions", {"qrn"}}}})}});
  GtkWidget* chooser = wait_for_chooser();
  ASSERT_NE(chooser, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Promote a scene");
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(chooser)), GTK_WINDOW(m_window));
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)), GTK_FILE_CHOOSER_ACTION_OPEN);
  EXPECT_FALSE(gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(chooser)));

  // The returned list is freed at once, and only its first element is kept. The filter itself
  // stays with the chooser.
  GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(chooser));
  ASSERT_EQ(g_slist_length(filters), 1u);
  GtkFileFilter* filter = GTK_FILE_FILTER(filters->data);
  g_slist_free(filters);
  EXPECT_STREQ(gtk_file_filter_get_name(filter), "Quarn scene");
  // Only display names are matched. The upper-case name passes because of the case-insensitive
  // pattern.
  for (auto [name, shown] : {std::pair{"tower.qrn", true}, std::pair{"TOWER.QRN", true}, std::pair{"notes.txt", false}}) {
    GtkFileFilterInfo info{};
    info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
    info.display_name = name;
    EXPECT_EQ(gtk_file_filter_filter(filter, &info) == TRUE, shown) << name;
  }

  const std::string path = (m_folder / "tower.qrn").string();
  gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), path.c_str());
  // The selection may take effect only after events are processed, so this polls for up to 2000
  // rounds until the chooser reports the path. Accepting earlier could answer with a different
  // selection.
  for (int i = 0; i < 2000; ++i) {
    gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
    bool ready = chosen != nullptr && path == chosen;
    g_free(chosen);
    if (ready) break;
    pump();
    g_usleep(1000);
  }
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  // The answer is produced by the chooser's response handler on the main loop, so the wait keeps
  // pumping it for up to 5 seconds.
  auto answer = reply->wait(5s, pump);
  ASSERT_TRUE(answer && answer->has_value());
  EXPECT_EQ(**answer, path);
}

TEST_F(DialogWindowTest, CancellingAnswersNull) {
  m_env.window = GTK_WINDOW(m_window);
  // With "directory" true the chooser selects folders. Cancelling must answer JSON null exactly
  // once.
  auto reply = open(Json{{"title", "Pick"}, {"directory", true}});
  GtkWidget* chooser = wait_for_chooser();
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
  auto answer = reply->wait(5s, pump);
  ASSERT_TRUE(answer && answer->has_value());
  EXPECT_TRUE((*answer)->is_null());
  EXPECT_EQ(reply->answers(), 1);
}

}  // namespace
