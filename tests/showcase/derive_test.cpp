// Derivations with the stand-in scene tool installed through the registry and run as a real
// child process. Scene files carry the stand-in's test controls (testing/quarn/README.md).
#include "showcase/derive.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <future>
#include <regex>
#include <set>

#include "common/file_io.hpp"
#include "showcase/derive_script.hpp"
#include "showcase/support/asset_checks.hpp"
#include "showcase/support/stand_in_quarn.hpp"
#include "support/files.hpp"
#include "support/scoped_locale.hpp"
#include "support/temp_home.hpp"
#include "tools/support/installed_tool.hpp"
#include "tools/registry.hpp"

namespace brassmoor {
namespace {

namespace fs = std::filesystem;
using testing::slurp;

class Derive : public ::testing::Test {
 protected:
  void SetUp() override {
    quarn = testing::install_stand_in_quarn(home.app());
    fs::create_directories(scenes());
  }

  fs::path scenes() const { return home.root() / "scenes"; }
  std::string scene(const std::string& name, const std::string& content) const {
    const auto path = scenes() / name;
    EXPECT_TRUE(write_file_in_place(path, content));
    return path.string();
  }
  fs::path derive_root() const { return home.cache_dir() / "showcase-derive"; }
  std::vector<fs::path> work_folders() const {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(derive_root(), ec)) found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
  }

  // Puts a wrapper in the stand-in's place that keeps what the run saw (working directory,
  // arguments, the script, the stand-in's RECORD file) in seen/, since the run's own work
  // folder is gone once the call ends.
  fs::path record_runs() {
    const fs::path seen = home.root() / "seen";
    fs::create_directories(seen);
    const std::string s = "'" + seen.string() + "'";
    const fs::path dir =
        testing::install_script_tool(home, "quarn", "1.2.0", "quarn",
                                     "cp \"$5\" " + s + "/derive.ron\n'" + std::string(testing::k_stand_in_quarn) +
                                         "' \"$@\"\nrc=$?\n" + "cp \"$(dirname \"$7\")/quarn-invocation.json\" " + s +
                                         "/ 2>/dev/null\nexit $rc");
    quarn = {dir, dir / "quarn"};
    return seen;
  }

  testing::TempHome home;
  testing::InstalledQuarn quarn;
};

TEST_F(Derive, AnswersTheSceneTheModelAndTheThumbnail) {
  const fs::path seen = record_runs();
  const std::string content = "RECORD\n";
  const auto scene_path = scene("harbour.qrn", content);

  auto assets = derive_showcase_assets(home.app(), scene_path);
  ASSERT_TRUE(assets) << assets.error();
  EXPECT_EQ(assets->qrn.path, scene_path);
  EXPECT_EQ(assets->qrn.size_bytes, content.size());

  // The work folder is gone; the answer's two files lie in a folder of their own.
  const auto folders = work_folders();
  ASSERT_EQ(folders.size(), 1u);
  const fs::path kept = folders[0];
  EXPECT_TRUE(std::regex_match(kept.filename().string(), std::regex("[1-9][0-9]{12}-[A-Za-z0-9]{6}"))) << kept;
  EXPECT_EQ(testing::names_in(kept), (std::vector<std::string>{"model.glb", "thumbnail.png"}));
  EXPECT_EQ(assets->glb.path, (kept / "model.glb").string());
  EXPECT_EQ(assets->thumbnail.path, (kept / "thumbnail.png").string());
  EXPECT_EQ(assets->glb.size_bytes, fs::file_size(kept / "model.glb"));
  EXPECT_EQ(assets->thumbnail.size_bytes, fs::file_size(kept / "thumbnail.png"));
  EXPECT_EQ(testing::glb_problem(slurp(kept / "model.glb")), "");
  testing::PngInfo png;
  EXPECT_EQ(testing::png_problem(slurp(kept / "thumbnail.png"), png), "");
  EXPECT_EQ(png.width, 1024u);
  EXPECT_EQ(png.height, 1024u);

  // How the stand-in saw its start: install folder as working directory, stdin empty, every
  // path in a work folder of the run's own.
  const Json record = Json::parse(slurp(seen / "quarn-invocation.json"));
  const fs::path work = fs::path(record["args"][4].get<std::string>()).parent_path();
  EXPECT_EQ(work.parent_path(), derive_root());
  EXPECT_TRUE(work.filename().string().starts_with(".derive-")) << work;
  EXPECT_EQ(record["cwd"], quarn.install_dir.string());
  EXPECT_EQ(record["args"], Json({"--headless", "--scene", scene_path, "--script", (work / "derive.ron").string(),
                                  "--shot", (work / "thumbnail.png").string(), "--shot-size", "1024x1024"}));
  EXPECT_EQ(record["stdinIsDevNull"], true);
  EXPECT_EQ(slurp(seen / "derive.ron"), "[\n    ExportGlb(path: \"" + (work / "model.glb").string() + "\"),\n]\n");

  EXPECT_EQ(to_json(*assets).dump(), R"({"qrn":{"path":")" + scene_path + R"(","sizeBytes":7},"glb":{"path":")" +
                                         assets->glb.path + R"(","sizeBytes":)" + std::to_string(assets->glb.size_bytes) +
                                         R"(},"thumbnail":{"path":")" + assets->thumbnail.path + R"(","sizeBytes":)" +
                                         std::to_string(assets->thumbnail.size_bytes) + "}}");
}

TEST_F(Derive, RelativeScenePathStaysRelative) {
  const fs::path seen = record_runs();
  const auto absolute = fs::path(scene("my.scene.v2.qrn", "RECORD\n"));
  // Enough ".." to reach the root from both our working directory and the install folder,
  // so the one relative text names the same file for us and for the scene tool.
  const fs::path here = fs::current_path();
  const auto depth = std::max(std::distance(here.begin(), here.end()),
                              std::distance(quarn.install_dir.begin(), quarn.install_dir.end()));
  std::string relative;
  for (long i = 0; i < depth; ++i) relative += "../";
  relative += absolute.relative_path().string();

  auto assets = derive_showcase_assets(home.app(), relative);
  ASSERT_TRUE(assets) << assets.error();
  EXPECT_EQ(assets->qrn.path, relative);
  EXPECT_EQ(assets->qrn.size_bytes, 7u);
  const Json record = Json::parse(slurp(seen / "quarn-invocation.json"));
  EXPECT_EQ(record["args"][2], relative);
}

TEST_F(Derive, RefusesWhatIsNoQrnSceneBeforeAnythingElse) {
  fs::create_directories(scenes() / "x.qrn");
  struct Case {
    std::string path;
    std::string message;
  };
  const std::string extension = "a showcase submission must start from a .qrn scene";
  const Case cases[] = {
      {scene("harbour.QRN", ""), extension},
      {scene(".qrn", ""), extension},
      {scene("harbour.", ""), extension},
      {scene("harbour", ""), extension},
      {(scenes() / "x.qrn").string(), "no such scene file: " + (scenes() / "x.qrn").string()},
      {(scenes() / "absent.qrn").string(), "no such scene file: " + (scenes() / "absent.qrn").string()},
      {"", "no such scene file: "},
      {scene("cut.qrn", "") + std::string(1, '\0') + ".x",
       "no such scene file: " + (scenes() / "cut.qrn").string() + std::string(1, '\0') + ".x"},
  };
  for (const auto& c : cases) {
    auto assets = derive_showcase_assets(home.app(), c.path);
    ASSERT_FALSE(assets) << c.path;
    EXPECT_EQ(assets.error(), c.message);
  }
  EXPECT_FALSE(fs::exists(derive_root()));
}

TEST(DeriveSetup, ToolProblemsComeFromTheRegistryOrTheStart) {
  testing::TempHome home;
  const auto scene = home.root() / "harbour.qrn";
  ASSERT_TRUE(write_file_in_place(scene, ""));

  auto missing = derive_showcase_assets(home.app(), scene.string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "quarn is not installed");
  EXPECT_FALSE(fs::exists(home.cache_dir())) << "no work folder before the tool is found";

  const auto quarn = testing::install_stand_in_quarn(home.app(), "2.0.1");
  ASSERT_EQ(::chmod(quarn.executable.c_str(), 0644), 0);
  auto not_runnable = derive_showcase_assets(home.app(), scene.string());
  ASSERT_FALSE(not_runnable);
  EXPECT_EQ(not_runnable.error(), "could not run Quarn: Permission denied (os error 13)");

  fs::remove(quarn.executable);
  auto gone = derive_showcase_assets(home.app(), scene.string());
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "quarn 2.0.1 is registered but its files are missing; reinstall it");
}

TEST_F(Derive, FailedRunGivesTheLastLineWithContent) {
  struct Case {
    const char* name;
    std::string scene;
    std::string reason;
  };
  const Case cases[] = {
      {"CRLF and trailing blank lines",
       "STDERR loading harbour\\r\nSTDERR missing texture: rock.png\\r\nSTDERR \\r\nSTDERR \nSTDERR \nEXIT 3\n",
       "missing texture: rock.png"},
      {"empty standard error", "EXIT 1\n", "no output"},
      {"white space only", "STDERR  \\t \nSTDERR \\r\nEXIT 2\n", "no output"},
      {"standard output is not looked at", "STDOUT everything is fine\nEXIT 4\n", "no output"},
      {"one failure line", "FAIL 7   cannot parse scene  \n", "cannot parse scene"},
      {"invalid UTF-8", "STDERR bad \\xff byte\nEXIT 1\n", "bad \uFFFD byte"},
      {"ended by a signal", "STDERR killed while baking\nSIGNAL 9\n", "killed while baking"},
      // More than a pipe holds on both streams: both must be drained while it runs.
      {"chatty tool", "FLOOD 300000\nSTDERR out of memory while baking\nEXIT 1\n", "out of memory while baking"},
  };
  for (const auto& c : cases) {
    auto assets = derive_showcase_assets(home.app(), scene("failing.qrn", c.scene));
    ASSERT_FALSE(assets) << c.name;
    EXPECT_EQ(assets.error(), "Quarn could not export this scene: " + c.reason) << c.name;
  }
}

TEST_F(Derive, SuccessfulExitNeedsBothOutputs) {
  struct Case {
    std::string scene;
    std::string message;
  };
  const Case cases[] = {
      {"SKIP glb\nSKIP thumbnail\n", "Quarn ran but wrote no GLB export"},
      {"SKIP glb\n", "Quarn ran but wrote no GLB export"},
      {"SKIP thumbnail\nSTDERR warnings do not matter on success\n", "Quarn ran but wrote no thumbnail"},
  };
  for (const auto& c : cases) {
    auto assets = derive_showcase_assets(home.app(), scene("partial.qrn", c.scene));
    ASSERT_FALSE(assets) << c.scene;
    EXPECT_EQ(assets.error(), c.message);
  }
  // A failed run leaves nothing: its work folder goes with the call.
  EXPECT_TRUE(work_folders().empty());
}

// Eight derivations at once once shared work folders and answered each other's exports: each
// must answer the files made from its own scene, and leave only those.
TEST_F(Derive, ConcurrentRunsEachAnswerTheirOwnScene) {
  // The model and the thumbnail are copies of the scene, so each answer shows whose run made it.
  testing::install_script_tool(home, "quarn", "3.0", "quarn",
                               "model=$(sed -n 's/.*ExportGlb(path: \"\\(.*\\)\"),$/\\1/p' \"$5\")\n"
                               "sleep 0.2; cp \"$3\" \"$model\" && cp \"$3\" \"$7\"");
  constexpr int k_runs = 8;
  std::vector<std::string> scenes_made;
  for (int i = 0; i < k_runs; ++i)
    scenes_made.push_back(scene("s" + std::to_string(i) + ".qrn", "scene " + std::to_string(i)));
  std::vector<std::future<Result<ShowcaseAssets>>> runs;
  for (const auto& path : scenes_made) {
    runs.push_back(std::async(std::launch::async, [&, path] { return derive_showcase_assets(home.app(), path); }));
  }
  std::set<std::string> folders_answered;
  for (int i = 0; i < k_runs; ++i) {
    auto assets = runs[i].get();
    ASSERT_TRUE(assets) << assets.error();
    EXPECT_EQ(slurp(assets->glb.path), "scene " + std::to_string(i));
    EXPECT_EQ(slurp(assets->thumbnail.path), "scene " + std::to_string(i));
    folders_answered.insert(fs::path(assets->glb.path).parent_path().string());
  }
  EXPECT_EQ(folders_answered.size(), static_cast<std::size_t>(k_runs));
  EXPECT_EQ(work_folders().size(), static_cast<std::size_t>(k_runs)) << "no work folder stays";
}

TEST_F(Derive, EveryRunGetsItsOwnWorkFolder) {
  const auto scene_path = scene("harbour.qrn", "STDERR noise on success is fine\n");
  auto first = derive_showcase_assets(home.app(), scene_path);
  ASSERT_TRUE(first) << first.error();
  auto second = derive_showcase_assets(home.app(), scene_path);
  ASSERT_TRUE(second) << second.error();
  EXPECT_NE(first->glb.path, second->glb.path);
  EXPECT_TRUE(fs::is_regular_file(first->glb.path));
  EXPECT_TRUE(fs::is_regular_file(second->glb.path));
  EXPECT_EQ(work_folders().size(), 2u);
}

TEST(DeriveWorkPath, NonAsciiAndQuotesReachTheScriptAsWritten) {
  testing::TempHome home;
  const fs::path cache = home.root() / "Zoë \"q\" back\\slash 模型";
  home.vars["XDG_CACHE_HOME"] = cache.string();
  const App app = home.app();
  // The stand-in behind a wrapper that keeps the script, which goes with the work folder.
  const fs::path kept_script = home.root() / "derive.ron";
  testing::install_script_tool(home, "quarn", "1.0", "quarn",
                               "cp \"$5\" '" + kept_script.string() + "'\nexec '" +
                                   std::string(testing::k_stand_in_quarn) + "' \"$@\"");
  const auto scene = home.root() / "harbour.qrn";
  ASSERT_TRUE(write_file_in_place(scene, ""));

  auto assets = derive_showcase_assets(app, scene.string());
  ASSERT_TRUE(assets) << assets.error();
  const fs::path model = assets->glb.path;
  ASSERT_EQ(model.parent_path().parent_path(), cache / "studio.brassmoor.launcher" / "showcase-derive");
  const std::string script = slurp(kept_script);
  const std::string quoted_root = "\"" + home.root().string() +
                                  "/Zoë \\\"q\\\" back\\\\slash 模型/studio.brassmoor.launcher/showcase-derive/.derive-";
  EXPECT_TRUE(script.starts_with("[\n    ExportGlb(path: " + quoted_root)) << script;
  EXPECT_TRUE(script.ends_with("/model.glb\"),\n]\n")) << script;
  EXPECT_EQ(testing::glb_problem(slurp(model)), "") << "the tool found the path the script named";
}

// The scene tool opens the paths it is given, so they reach it as the system names them; the
// script is UTF-8 text, so a model path that is not UTF-8 cannot be named there and the call
// says so before the tool runs. The stand-in keeps its arguments' bytes in QUARN_ARGS_FILE.
TEST(DeriveWorkPath, TheSceneToolGetsNativePathsAndTheScriptOnlyOnesItCanName) {
  struct Case {
    const char* name;
    std::string cache_folder;
    std::string scene_folder;
    bool named;
  };
  const Case cases[] = {
      {"a scene folder that is not UTF-8, a cache folder with an accent", "cach\xC3\xA9", "sc\xE9nes", true},
      {"a cache folder that is not UTF-8", "cach\xE9", "scenes", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempHome home;
    const fs::path cache = home.root() / c.cache_folder;
    home.vars["XDG_CACHE_HOME"] = cache.string();
    const App app = home.app();
    testing::install_stand_in_quarn(app);
    const fs::path recorded = home.root() / "quarn-args";
    ASSERT_EQ(::setenv("QUARN_ARGS_FILE", recorded.c_str(), 1), 0);
    const fs::path scene = home.root() / c.scene_folder / "harbour.qrn";
    fs::create_directories(scene.parent_path());
    ASSERT_TRUE(write_file_in_place(scene, ""));
    const fs::path derive_root = cache / "studio.brassmoor.launcher" / "showcase-derive";

    auto assets = derive_showcase_assets(app, scene.native());
    ::unsetenv("QUARN_ARGS_FILE");
    if (c.named) {
      ASSERT_TRUE(assets) << assets.error();
      std::vector<std::string> args;
      std::string bytes = slurp(recorded);
      for (std::size_t end; (end = bytes.find('\0')) != std::string::npos; bytes.erase(0, end + 1)) {
        args.push_back(bytes.substr(0, end));
      }
      ASSERT_EQ(args.size(), 9u);
      const fs::path work = fs::path(args[4]).parent_path();
      EXPECT_EQ(work.parent_path(), derive_root);
      EXPECT_EQ(args, (std::vector<std::string>{"--headless", "--scene", scene.native(), "--script",
                                                (work / "derive.ron").native(), "--shot",
                                                (work / "thumbnail.png").native(), "--shot-size", "1024x1024"}));
      EXPECT_EQ(assets->qrn.path, scene.native());
      EXPECT_EQ(testing::glb_problem(slurp(assets->glb.path)), "") << "the tool found the path the script named";
      testing::PngInfo png;
      EXPECT_EQ(testing::png_problem(slurp(assets->thumbnail.path), png), "");
    } else {
      ASSERT_FALSE(assets);
      const std::string start =
          "derive.ron cannot name the model's path, which is not valid UTF-8: " + home.root().string() +
          "/cach\uFFFD/studio.brassmoor.launcher/showcase-derive/.derive-";
      EXPECT_TRUE(assets.error().starts_with(start)) << assets.error();
      EXPECT_TRUE(assets.error().ends_with("/model.glb")) << assets.error();
      EXPECT_FALSE(fs::exists(recorded)) << "the scene tool ran";
      EXPECT_EQ(testing::names_in(derive_root), std::vector<std::string>{}) << "no work folder stays";
    }
  }
}

// A scene tool gone wrong must not hold the call or the memory: a shell script stands in for
// it, so it can hang or flood its standard error.
TEST(DeriveBounds, AHangingOrFloodingSceneToolEndsTheCall) {
  testing::TempHome home;
  const fs::path scene = home.root() / "harbour.qrn";
  ASSERT_TRUE(write_file_in_place(scene, "scene"));
  RunLimits limits = scene_tool_run_limits();
  limits.time_limit = std::chrono::milliseconds(500);
  struct Case {
    const char* name;
    std::string script;
    std::string error;
  };
  const Case cases[] = {
      {"never ends", "sleep 1000 & exec sleep 1000", "Quarn did not finish within 0.5 seconds and was stopped"},
      {"never ends and says nothing", "exec >/dev/null 2>&1; sleep 1000",
       "Quarn did not finish within 0.5 seconds and was stopped"},
      // 256 MiB on standard error: only the tail is kept, its last line is the reason.
      {"floods its standard error",
       "head -c 268435456 /dev/zero | tr '\\0' x >&2; echo >&2; echo 'out of texture memory' >&2; exit 1",
       "Quarn could not export this scene: out of texture memory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::install_script_tool(home, "quarn", "9.0", "quarn", c.script);
    if (std::string_view(c.name) == "floods its standard error") limits.time_limit = std::chrono::minutes(10);
    auto assets = derive_showcase_assets(home.app(), scene.string(), limits);
    ASSERT_FALSE(assets);
    EXPECT_EQ(assets.error(), c.error);
  }
}

// GTK sets the process locale at start; a German one must not turn the limit's point into a comma.
TEST(DeriveBounds, TheTimeLimitIsQuotedWithAPointInAGermanLocale) {
  BRASSMOOR_IN_LOCALE("de_DE.UTF-8");
  RunLimits limits = scene_tool_run_limits();
  limits.time_limit = std::chrono::milliseconds(1500);
  EXPECT_EQ(scene_tool_timeout_text(limits), "Quarn did not finish within 1.5 seconds and was stopped");
  limits.time_limit = std::chrono::minutes(10);
  EXPECT_EQ(scene_tool_timeout_text(limits), "Quarn did not finish within 600 seconds and was stopped");
}

}  // namespace
}  // namespace brassmoor
