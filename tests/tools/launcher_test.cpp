/*
 * Installs small shell-script tools in a temporary home, starts them through launch_tool and
 * checks what they leave behind: the per-tool launch log under the data folder, files the scripts
 * write beside themselves, and their process state. launch_tool returns once the tool has been
 * started, so the tests poll with eventually until the script's output shows up. write_old_log
 * puts known text in a log first, so a test can tell whether a launch emptied the log or never
 * touched it. The TempHome fixture gives each test its own data folder.
 */
#include "tools/launcher.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "support/eventually.hpp"
#include "support/files.hpp"
#include "support/installed_tool.hpp"
#include "support/temp_home.hpp"

namespace brassmoor {
namespace {

namespace fs = std::filesystem;
using testing::eventually;
using testing::install_script_tool;
using testing::slurp;
using testing::TempHome;

// Splits the file's text at newlines; a last line with no newline still counts, and an empty text
// gives no lines.
std::vector<std::string> lines_of(const fs::path& path) {
  std::vector<std::string> lines;
  std::istringstream in(slurp(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class Launcher : public ::testing::Test {
 protected:
  // For example, slug "brush" maps to <data_dir>/launch-logs/brush.log.
  fs::path log_of(const std::string& slug) const { return home.data_dir() / "launch-logs" / (slug + ".log"); }
  void write_old_log(const std::string& slug) {
    fs::create_directories(log_of(slug).parent_path());
    std::ofstream(log_of(slug)) << "output of an earlier launch\n";
  }

  TempHome home;
};

// The expected text has no "to-stdout" line and no old-log line, and args=0 because a nullopt file
// passes no argument; cwd is the version's install folder tools/brush/1.0.
TEST_F(Launcher, StandardErrorGoesToTheLogAndStdoutNowhere) {
  install_script_tool(
      home, "brush", "1.0", "bin/run.sh",
      "echo to-stdout; printf 'args=%s cwd=%s\\n' \"$#\" \"$(pwd)\" >&2; echo 'failed to open canvas' >&2");
  write_old_log("brush");
  ASSERT_TRUE(launch_tool(home.app(), "brush", std::nullopt));
  const std::string expected =
      "args=0 cwd=" + (home.data_dir() / "tools/brush/1.0").string() + "\nfailed to open canvas\n";
  EXPECT_TRUE(eventually([&] { return slurp(log_of("brush")) == expected; })) << slurp(log_of("brush"));
}

// "1|" shows the path with blanks reached the script as a single argument rather than being split.
TEST_F(Launcher, FilePathWithBlanksArrivesAsOneArgument) {
  install_script_tool(home, "quarn", "2.4.1", "quarn", "printf '%s|%s\\n' \"$#\" \"$1\" >&2");
  const fs::path scene = home.root() / "my scenes" / "week 12 final.qrn";
  fs::create_directories(scene.parent_path());
  std::ofstream(scene) << "scene";
  ASSERT_TRUE(launch_tool(home.app(), "quarn", scene.string()));
  EXPECT_TRUE(eventually([&] { return slurp(log_of("quarn")) == "1|" + scene.string() + "\n"; }))
      << slurp(log_of("quarn"));
}

TEST_F(Launcher, RefusedFilePathStillEmptiesTheLogAndStartsNothing) {
  // Each start of the tool adds a line with its arguments.
  const auto dir = install_script_tool(home, "brush", "1.0", "run.sh", "echo \"$# $1\" >> starts");
  const std::string folder = home.root().string();
  const std::string missing = (home.root() / "nope.qrn").string();
  // A folder, an empty string and a missing file are each refused, yet the log still exists and is
  // emptied, so it is truncated before the path is checked.
  for (const std::string& path : {folder, std::string(), missing}) {
    write_old_log("brush");
    EXPECT_EQ(launch_tool(home.app(), "brush", path).error(), "no such file: " + path);
    EXPECT_TRUE(fs::exists(log_of("brush")));
    EXPECT_EQ(slurp(log_of("brush")), "") << path;
  }
  // A start without a file comes after the refused ones: once it has run, only it has.
  ASSERT_TRUE(launch_tool(home.app(), "brush", std::nullopt));
  // "0 \n" is one start with no arguments and an empty $1, so none of the refused launches ran the
  // script.
  EXPECT_TRUE(eventually([&] { return !slurp(dir / "starts").empty(); }));
  EXPECT_EQ(slurp(dir / "starts"), "0 \n");
}

// The tool starts in its install folder; a relative path must name the same file for the
// check and for the tool, so it is resolved against the launcher's working directory.
TEST_F(Launcher, RelativeFilePathMeansTheLaunchersWorkingDirectory) {
  const auto dir = install_script_tool(home, "quarn", "2.4.1", "quarn",
                                       "if [ -f \"$1\" ]; then echo \"opens $1\" >&2; else echo \"missing $1\" >&2; fi");
  const fs::path work = home.root() / "work";
  fs::create_directories(work / "sub");
  std::ofstream(work / "sub/scene.qrn") << "scene";
  // This decoy exists only beside the tool; it is refused, so the check did not look in the tool's
  // folder.
  std::ofstream(dir / "only-beside-the-tool.qrn") << "not the user's";
  const fs::path before = fs::current_path();
  // The launcher's working directory becomes work, so relative paths resolve there; the last line
  // of the test puts the old one back.
  fs::current_path(work);
  struct Case {
    std::string given;
    std::string logged;  // empty: refused
  };
  // The tool is given the path joined to the working directory, not normalized: "./sub/../sub"
  // stays in the logged path.
  const Case cases[] = {
      {"sub/scene.qrn", "opens " + (work / "sub/scene.qrn").string() + "\n"},
      {"./sub/../sub/scene.qrn", "opens " + (work / "./sub/../sub/scene.qrn").string() + "\n"},
      {"only-beside-the-tool.qrn", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    auto launched = launch_tool(home.app(), "quarn", c.given);
    if (c.logged.empty()) {
      EXPECT_EQ(launched.error(), "no such file: " + c.given);
      continue;
    }
    ASSERT_TRUE(launched) << launched.error();
    EXPECT_TRUE(eventually([&] { return slurp(log_of("quarn")) == c.logged; })) << slurp(log_of("quarn"));
  }
  fs::current_path(before);
}

// Once the install folder is gone, launch_tool makes no launch-logs folder, and an existing log
// keeps its text, so the install check comes before the log is touched.
TEST_F(Launcher, DeletedInstallFolderTouchesNoLog) {
  const auto dir = install_script_tool(home, "brush", "1.0", "run.sh", "exit 0");
  fs::remove_all(dir);
  EXPECT_EQ(launch_tool(home.app(), "brush", std::nullopt).error(),
            "brush 1.0 is registered but its files are missing; reinstall it");
  EXPECT_FALSE(fs::exists(home.data_dir() / "launch-logs"));

  write_old_log("brush");
  EXPECT_FALSE(launch_tool(home.app(), "brush", std::nullopt));
  EXPECT_EQ(slurp(log_of("brush")), "output of an earlier launch\n");
}

// Both lookup failures happen before the data folder is created.
TEST_F(Launcher, LookupFailuresComeFirst) {
  EXPECT_EQ(launch_tool(home.app(), "brush", std::nullopt).error(), "brush is not installed");
  EXPECT_EQ(launch_tool(home.app(), "../brush", std::nullopt).error(), "invalid tool slug: ../brush");
  EXPECT_FALSE(fs::exists(home.data_dir()));
}

// Without the execute bit the exec fails with EACCES (13), but the log has already been emptied.
TEST_F(Launcher, ProgramThatCannotStart) {
  const auto dir = install_script_tool(home, "brush", "1.0", "run.sh", "exit 0");
  ::chmod((dir / "run.sh").c_str(), 0644);
  write_old_log("brush");
  EXPECT_EQ(launch_tool(home.app(), "brush", std::nullopt).error(),
            "could not launch brush: Permission denied (os error 13)");
  EXPECT_EQ(slurp(log_of("brush")), "");
}

// A file in place of the log folder makes creating the folder fail with ENOTDIR (20), and only the
// OS text is reported.
TEST_F(Launcher, LaunchLogFolderThatCannotBeMade) {
  install_script_tool(home, "brush", "1.0", "run.sh", "exit 0");
  std::ofstream(home.data_dir() / "launch-logs") << "a file in the folder's place";
  EXPECT_EQ(launch_tool(home.app(), "brush", std::nullopt).error(), "Not a directory (os error 20)");
}

// Each instance blocks until the release file appears, so both are running when the second launch
// empties the log.
TEST_F(Launcher, SecondLaunchStartsASecondProcessSharingTheLog) {
  // Each instance writes to stderr and notes its pid, waits to be released, then writes again.
  const auto dir = install_script_tool(
      home, "brush", "1.0", "run.sh",
      "echo \"begin $$\" >&2; echo $$ >> pids; while [ ! -e release ]; do sleep 0.02; done; echo \"end $$\" >&2");
  ASSERT_TRUE(launch_tool(home.app(), "brush", std::nullopt));
  ASSERT_TRUE(eventually([&] { return lines_of(dir / "pids").size() == 1; }));
  ASSERT_TRUE(launch_tool(home.app(), "brush", std::nullopt));
  ASSERT_TRUE(eventually([&] { return lines_of(dir / "pids").size() == 2; }));
  const auto pids = lines_of(dir / "pids");
  EXPECT_NE(pids[0], pids[1]);

  // The second launch emptied the log; the first instance's later output follows, not overlaps.
  std::ofstream(dir / "release") << "";
  // Expect three lines: "begin" from the second instance (the first one's was wiped), then both
  // "end" lines in either order.
  EXPECT_TRUE(eventually([&] { return lines_of(log_of("brush")).size() == 3; })) << slurp(log_of("brush"));
  const auto lines = lines_of(log_of("brush"));
  EXPECT_EQ(lines.front(), "begin " + pids[1]);
  EXPECT_EQ(std::set<std::string>(lines.begin() + 1, lines.end()),
            (std::set<std::string>{"end " + pids[0], "end " + pids[1]}));
  // Had the first instance kept writing at its old offset past the truncated end, the gap would
  // read back as zero bytes.
  EXPECT_EQ(slurp(log_of("brush")).find('\0'), std::string::npos);
}

TEST_F(Launcher, ToolRunsInItsOwnSessionAndIsReaped) {
  // Writing to pid.tmp and then renaming it means the test never reads a half-written pid; the
  // sleep keeps the process alive while its session is checked.
  const auto dir = install_script_tool(home, "brush", "1.0", "run.sh", "echo $$ > pid.tmp; mv pid.tmp pid; sleep 0.3");
  ASSERT_TRUE(launch_tool(home.app(), "brush", std::nullopt));
  ASSERT_TRUE(eventually([&] { return fs::exists(dir / "pid"); }));
  const pid_t pid = std::stoi(slurp(dir / "pid"));
  // getsid(pid) equal to pid means the tool leads a new session, separate from the test's.
  EXPECT_EQ(::getsid(pid), pid);
  EXPECT_NE(::getsid(pid), ::getsid(0));
  // A zombie keeps its /proc entry until someone waits for it.
  EXPECT_TRUE(eventually([&] { return !fs::exists("/proc/" + std::to_string(pid)); }))
      << "state: " << slurp("/proc/" + std::to_string(pid) + "/stat");
}

}  // namespace
}  // namespace brassmoor
