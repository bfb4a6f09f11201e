/*
 * Exercises run_install end to end against a local bundle server: each test serves zip bytes,
 * installs them into a temporary home, then checks the returned record, the registry in
 * installs.json, the tools/<slug>/<version> folders, the downloads folder and the recorded
 * progress messages. Each Install test gets a fresh TempHome, BundleServer and RecordingChannel.
 * The expected message run is one or more downloading messages, then a single extracting message
 * once the digest has matched. Failure tests check the exact error text, and also check that no
 * downloaded zip and no half-made folder remain.
 */
#include "installer/install_tool.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <regex>
#include <thread>

#include "installer/support/bundle_server.hpp"
#include "support/ipc_fakes.hpp"
#include "installer/support/zip_builder.hpp"
#include "support/files.hpp"
#include "support/temp_home.hpp"
#include "common/time_text.hpp"
#include "tools/registry.hpp"

namespace brassmoor {
namespace {

namespace fs = std::filesystem;
using testing::BundleServer;
using testing::ChannelMode;
using testing::RecordingChannel;
using testing::sha256_hex;
using testing::slurp;
using testing::tool_bundle;
using testing::ZipBuilder;
using testing::ZipMethod;

// Builds the exact message the installer sends, so tests compare whole Json objects; an absent
// total becomes JSON null, as unsized downloads report it.
Json progress(const char* phase, std::uint64_t received, std::optional<std::uint64_t> total) {
  Json out = Json::object();
  out["phase"] = phase;
  out["receivedBytes"] = received;
  if (total) {
    out["totalBytes"] = *total;
  } else {
    out["totalBytes"] = nullptr;
  }
  return out;
}

class Install : public ::testing::Test {
 protected:
  // Forwards to run_install with the fixture's home and channel, so every message of these calls
  // lands in one recorder.
  Result<InstalledTool> install(const std::string& slug, const std::string& version, const std::string& url,
                                const std::string& sha256) {
    return run_install(home.app(), slug, version, url, sha256, channel);
  }
  // Serves `bundle` at /<slug>-<version>.zip and installs it with its true digest.
  Result<InstalledTool> install_served(const std::string& slug, const std::string& version, const std::string& bundle) {
    // For slug painter and version 1.9 this gives /painter-1.9.zip; the digest passed is computed
    // from the very bytes served, so the checksum step always passes.
    const std::string path = "/" + slug + "-" + version + ".zip";
    server.serve(path, bundle);
    return install(slug, version, server.url(path), sha256_hex(bundle));
  }

  // Where the downloaded zip sits while installing; tests expect it gone after success and after
  // every failure shown.
  fs::path zip_path(const std::string& slug, const std::string& version) const {
    return home.data_dir() / "downloads" / (slug + "-" + version + ".zip");
  }
  // The folder is named by the version argument, not by the manifest's version.
  fs::path install_dir(const std::string& slug, const std::string& version) const {
    return home.data_dir() / "tools" / slug / version;
  }
  // Only the phase field, for checks that no extracting message followed a failed download.
  std::vector<std::string> phases() const {
    std::vector<std::string> out;
    for (const auto& message : channel.messages()) out.push_back(message["phase"]);
    return out;
  }
  // Names in tools/<slug>, sorted.
  std::vector<std::string> tool_folder(const std::string& slug) const {
    std::vector<std::string> names;
    // The error_code overloads turn a missing tools/<slug> into an empty list instead of an
    // exception, and the loop stops at the first error.
    std::error_code ec;
    for (fs::directory_iterator it(home.data_dir() / "tools" / slug, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
      names.push_back(it->path().filename().string());
    }
    // directory_iterator order is unspecified, so the result is sorted before it is compared.
    std::sort(names.begin(), names.end());
    return names;
  }
  InstallRegistry registry() const {
    // A failed load is reported as a non-fatal failure and yields an empty registry, so the
    // calling test goes on and its lookups fail there.
    auto loaded = load_registry(home.app());
    EXPECT_TRUE(loaded) << loaded.error();
    return loaded ? *loaded : InstallRegistry{};
  }

  testing::TempHome home;
  BundleServer server;
  RecordingChannel channel;
};

TEST_F(Install, RecordsTheArgumentVersionAndCleansUp) {
  // The manifest says 2.0; the argument, which names the folder and the record, says 1.9.
  const std::string bundle = tool_bundle("bin/tool", "2.0");
  // Taken before the install, so the recorded time can be compared as text: equal-width UTC
  // timestamps sort as text in time order.
  const auto before = std::chrono::system_clock::now();
  auto installed = install_served("painter", "1.9", bundle);
  ASSERT_TRUE(installed) << installed.error();

  EXPECT_EQ(installed->slug, "painter");
  EXPECT_EQ(installed->version, "1.9");
  EXPECT_EQ(installed->entry, "bin/tool");
  // Whole seconds with a trailing Z and no fraction; this fixed shape is what makes the text
  // comparison below valid.
  EXPECT_TRUE(std::regex_match(installed->installed_at, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
      << installed->installed_at;
  EXPECT_GE(installed->installed_at, format_rfc3339_utc(before));
  // Position 1 is just after the opening brace, so slug must be the first key and version must
  // come right after it.
  EXPECT_EQ(to_json(*installed).dump().find("\"slug\":\"painter\",\"version\":\"1.9\""), 1u);

  const auto stored = registry().tools.at("painter");
  EXPECT_EQ(stored.version, "1.9");
  EXPECT_EQ(stored.entry, "bin/tool");
  EXPECT_EQ(stored.installed_at, installed->installed_at);

  EXPECT_TRUE(fs::is_regular_file(install_dir("painter", "1.9") / "bin/tool"));
  // The manifest's 2.0 never names a folder.
  EXPECT_FALSE(fs::exists(install_dir("painter", "2.0")));
  EXPECT_FALSE(fs::exists(zip_path("painter", "1.9")));

  const auto messages = channel.messages();
  ASSERT_GE(messages.size(), 3u);
  // First a zero count with the announced total, then a message for the full body, then exactly
  // one extracting message with the final counts.
  EXPECT_EQ(messages.front(), progress("downloading", 0, bundle.size()));
  EXPECT_EQ(messages[messages.size() - 2], progress("downloading", bundle.size(), bundle.size()));
  EXPECT_EQ(messages.back(), progress("extracting", bundle.size(), bundle.size()));
}

TEST_F(Install, UpdateRemovesOtherVersionsOnlyAfterTheRecordIsSaved) {
  ASSERT_TRUE(install_served("painter", "1.0", tool_bundle()));
  // Neither entry is a recorded version; the successful update must remove them as well.
  fs::create_directories(home.data_dir() / "tools/painter/stray-folder");
  std::ofstream(home.data_dir() / "tools/painter/stray-file") << "x";

  // The registry cannot be written: the update fails and 1.0 stays as it was.
  const std::string registry_file = (home.data_dir() / "installs.json").string();
  const std::string saved = slurp(registry_file);
  fs::remove(registry_file);
  fs::create_directory(registry_file);
  auto blocked = install_served("painter", "2.0", tool_bundle("bin/tool", "2.0"));
  ASSERT_FALSE(blocked);
  // The operating system's error text comes back unchanged.
  EXPECT_EQ(blocked.error(), "Is a directory (os error 21)");
  EXPECT_TRUE(fs::exists(install_dir("painter", "1.0") / "bin/tool"));
  // Unpacking happens before the save, and cleanup of other versions waits for a successful save,
  // so both versions stay after the failure.
  EXPECT_TRUE(fs::exists(install_dir("painter", "2.0") / "bin/tool"));  // unpacked, not recorded
  EXPECT_FALSE(fs::exists(zip_path("painter", "2.0")));

  fs::remove(registry_file);
  std::ofstream(registry_file) << saved;
  // With the registry restored, the same update succeeds, and 1.0, the stray folder and the stray
  // file are all removed.
  auto updated = install_served("painter", "2.0", tool_bundle("bin/tool", "2.0"));
  ASSERT_TRUE(updated) << updated.error();
  EXPECT_EQ(registry().tools.at("painter").version, "2.0");
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(home.data_dir() / "tools/painter")) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"2.0"});
}

TEST_F(Install, FailedUpdateLeavesTheRegisteredVersion) {
  ASSERT_TRUE(install_served("painter", "1.0", tool_bundle()));
  const auto record = registry().tools.at("painter");
  // Cut to 40 bytes and digested as cut, so download and checksum pass and the failure comes from
  // extraction.
  auto failed = install_served("painter", "2.0", tool_bundle("bin/missing-here", "2.0", "x").substr(0, 40));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().rfind("invalid bundle zip: ", 0), 0u) << failed.error();
  // The last phase being extracting shows the failure came after the digest check.
  EXPECT_EQ(phases().back(), "extracting");
  EXPECT_TRUE(fs::exists(install_dir("painter", "1.0") / "bin/tool"));
  // An unchanged timestamp shows the 1.0 record was not rewritten.
  EXPECT_EQ(registry().tools.at("painter").installed_at, record.installed_at);
  EXPECT_FALSE(fs::exists(zip_path("painter", "2.0")));
  EXPECT_EQ(tool_folder("painter"), std::vector<std::string>{"1.0"});  // no work folder left
}

TEST_F(Install, ReinstallOfTheSameVersionRefillsItsFolder) {
  ASSERT_TRUE(install_served("painter", "1.0", tool_bundle()));
  // A file not from the bundle and an unrecorded sibling version, both expected to disappear.
  std::ofstream(install_dir("painter", "1.0") / "user-added.txt") << "x";
  fs::create_directories(home.data_dir() / "tools/painter/0.5");
  auto again = install_served("painter", "1.0", tool_bundle());
  ASSERT_TRUE(again) << again.error();
  // The reinstall replaces the version folder as a whole instead of unpacking over it.
  EXPECT_FALSE(fs::exists(install_dir("painter", "1.0") / "user-added.txt"));
  EXPECT_FALSE(fs::exists(install_dir("painter", "0.5")));
  EXPECT_TRUE(fs::exists(install_dir("painter", "1.0") / "bin/tool"));
}

TEST_F(Install, OtherToolsRecordsAreKept) {
  ASSERT_TRUE(install_served("painter", "1.0", tool_bundle()));
  ASSERT_TRUE(install_served("sculptor", "3.1", tool_bundle("run.sh")));
  ASSERT_TRUE(install_served("painter", "1.1", tool_bundle()));
  const auto tools = registry().tools;
  // Updating painter rewrites only its own entry; sculptor's record stays beside it.
  ASSERT_EQ(tools.size(), 2u);
  EXPECT_EQ(tools.at("painter").version, "1.1");
  EXPECT_EQ(tools.at("sculptor").entry, "run.sh");
  EXPECT_TRUE(fs::exists(install_dir("sculptor", "3.1") / "run.sh"));
}

TEST_F(Install, UpperCaseDigestMatches) {
  const std::string bundle = tool_bundle();
  server.serve("/b.zip", bundle);
  std::string upper = sha256_hex(bundle);
  // Upper-casing the hex digest must still match, so the comparison ignores case.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto installed = install("painter", "1.0", server.url("/b.zip"), upper);
  ASSERT_TRUE(installed) << installed.error();
}

TEST_F(Install, WrongDigestDownloadsEverythingThenFails) {
  const std::string bundle = tool_bundle();
  const std::string digest = sha256_hex(bundle);
  server.serve("/b.zip", bundle);
  // One digest a character short and one with non-hex characters; both are reported only after the
  // full body arrived.
  for (const std::string& wrong : {digest.substr(0, 63), "zz" + digest.substr(2)}) {
    auto installed = install("painter", "1.0", server.url("/b.zip"), wrong);
    ASSERT_FALSE(installed);
    // The expected value is echoed as given, the actual one as computed from the bytes.
    EXPECT_EQ(installed.error(), "checksum mismatch: expected " + wrong + ", got " + digest);
    EXPECT_FALSE(fs::exists(zip_path("painter", "1.0")));
    EXPECT_FALSE(fs::exists(install_dir("painter", "1.0")));
    EXPECT_EQ(channel.messages().back(), progress("downloading", bundle.size(), bundle.size()));
    for (const auto& phase : phases()) EXPECT_EQ(phase, "downloading");
  }
  // No failed attempt creates the registry file.
  EXPECT_FALSE(fs::exists(home.data_dir() / "installs.json"));
}

TEST_F(Install, FailedExtractionAndNotFoundLeaveNoZip) {
  server.serve("/b.zip", "not a zip");
  // The digest matches the served text, so download passes and the zip reader rejects it.
  auto first = install("painter", "1.0", server.url("/b.zip"), sha256_hex("not a zip"));
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), "invalid bundle zip: Not a zip archive");
  EXPECT_FALSE(fs::exists(zip_path("painter", "1.0")));

  server.serve_status("/b.zip", 404);
  // The 404 stops the install at download, before any digest check.
  auto second = install("painter", "1.0", server.url("/b.zip"), sha256_hex("not a zip"));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "download failed: HTTP 404 Not Found");
  EXPECT_FALSE(fs::exists(zip_path("painter", "1.0")));
}

TEST_F(Install, CutOffBodyIsAnInterruption) {
  // The 500,000-byte padding makes the body large enough for a cut halfway to fall inside the
  // data.
  const std::string bundle = tool_bundle("bin/tool", "1.0", std::string(500'000, 'p'));
  // The server stops sending after half the bytes, so the body ends early.
  server.serve_cut("/b.zip", bundle, bundle.size() / 2);
  auto installed = install("painter", "1.0", server.url("/b.zip"), sha256_hex(bundle));
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().rfind("download interrupted: ", 0), 0u) << installed.error();
  EXPECT_FALSE(fs::exists(zip_path("painter", "1.0")));
  for (const auto& phase : phases()) EXPECT_EQ(phase, "downloading");
}

TEST_F(Install, UnannouncedSizeIsNullThroughout) {
  // Incompressible, so the bundle is a few MiB and crosses several 1 MiB steps.
  std::string noise(3'500'000, '\0');
  // A fixed seed and linear congruential steps give the same bytes on every run; each byte takes
  // the state's top byte.
  std::uint32_t state = 12345;
  for (char& c : noise) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  const std::string bundle = ZipBuilder()
                                 .file("manifest.json", R"({"name":"T","version":"1","entry":"tool"})")
                                 .file("tool", noise, ZipMethod::store, 0755)
                                 .bytes();
  // Served without an announced length.
  server.serve_unsized("/u.zip", bundle);
  auto installed = install("painter", "1.0", server.url("/u.zip"), sha256_hex(bundle));
  ASSERT_TRUE(installed) << installed.error();
  const auto messages = channel.messages();
  ASSERT_GE(messages.size(), 4u);
  // Every message except the extracting one has a null total.
  for (std::size_t i = 0; i + 1 < messages.size(); ++i) EXPECT_TRUE(messages[i]["totalBytes"].is_null()) << i;
  // With a bundle of about 3.5 MB, the checks below place the last downloading count above about
  // 2.45 MB but below the full size: unsized downloads report in 1 MiB steps and send no closing
  // message.
  const auto last_download = messages[messages.size() - 2]["receivedBytes"].get<std::uint64_t>();
  EXPECT_EQ(messages.front(), progress("downloading", 0, std::nullopt));
  EXPECT_LT(last_download, bundle.size());  // no closing message at the end
  EXPECT_GT(last_download + 1'048'576, bundle.size());
  // The extracting message then repeats that last count as both received and total.
  EXPECT_EQ(messages.back(), progress("extracting", last_download, last_download));
}

TEST_F(Install, EmptyBodyOfAnnouncedSizeZero) {
  // An empty body with an announced size of zero.
  server.serve("/empty.zip", "");
  auto installed = install("painter", "1.0", server.url("/empty.zip"), sha256_hex(""));
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "invalid bundle zip: Not a zip archive");
  // Exactly two messages: the empty body matches the empty digest, so extraction runs and fails.
  EXPECT_EQ(channel.messages(), (std::vector<Json>{progress("downloading", 0, 0), progress("extracting", 0, 0)}));
  EXPECT_FALSE(fs::exists(zip_path("painter", "1.0")));
  EXPECT_FALSE(fs::exists(install_dir("painter", "1.0")));
}

TEST_F(Install, ProgressStepsFollowTheAnnouncedSize) {
  // Announced sizes of 6,553,600 and 13,107,200 bytes; in both cases the expected step is one
  // hundredth of the size.
  for (std::uint64_t multiple : {100u, 200u}) {
    const std::uint64_t size = multiple * 65'536;
    std::string body(size, 'z');
    server.serve("/big.zip", body);
    // A separate recorder per pass, so the two runs' messages do not mix.
    RecordingChannel recorder;
    auto installed = run_install(home.app(), "painter", "1.0", server.url("/big.zip"), sha256_hex(body), recorder);
    // All 'z' bytes, so extraction fails; only the download messages matter.
    ASSERT_FALSE(installed);  // not a zip; the download is what counts here
    const auto messages = recorder.messages();
    const std::uint64_t step = multiple == 100 ? 65'536 : 131'072;
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages.front(), progress("downloading", 0, size));
    EXPECT_EQ(messages[messages.size() - 2], progress("downloading", size, size));
    EXPECT_EQ(messages.back(), progress("extracting", size, size));
    // Start, at most one message per hundredth, the full-body message and the extracting message
    // stay within 102.
    EXPECT_LE(messages.size(), 102u);
    // Gaps are checked up to, but not including, the full-body message, since the last step before
    // it may be shorter.
    for (std::size_t i = 1; i + 2 < messages.size(); ++i) {
      const auto gap =
          messages[i]["receivedBytes"].get<std::uint64_t>() - messages[i - 1]["receivedBytes"].get<std::uint64_t>();
      EXPECT_GE(gap, step) << "message " << i;
    }
  }
}

TEST_F(Install, RefusedChannelDoesNotDisturbTheInstall) {
  // A channel that refuses every message.
  RecordingChannel refusing(ChannelMode::refuses);
  const std::string bundle = tool_bundle();
  server.serve("/b.zip", bundle);
  auto installed = run_install(home.app(), "painter", "1.0", server.url("/b.zip"), sha256_hex(bundle), refusing);
  ASSERT_TRUE(installed) << installed.error();
  // At least three attempts show the installer kept sending after refusals and still finished.
  EXPECT_GE(refusing.attempts(), 3);
}

TEST_F(Install, NamesAndAddressAreCheckedBeforeAnything) {
  struct Case {
    const char* slug;
    const char* version;
    std::string url;
    std::string message;
  };
  const std::string good_url = server.url("/b.zip");
  // The first case has both a bad slug and a bad address, and only the slug is reported, so the
  // slug is checked first. The upper-case HTTPS case shows the scheme check is case-sensitive, and
  // leading spaces are rejected in slugs and addresses.
  const Case cases[] = {
      {"bad/slug", "1.0", "ftp://x", "invalid tool slug: bad/slug"},  // the slug's message alone
      {" painter", "1.0", good_url, "invalid tool slug:  painter"},
      {"painter", ".1", good_url, "invalid tool version: .1"},
      {"painter", "1.0", "HTTPS://example.test/b.zip", "unsupported download url: HTTPS://example.test/b.zip"},
      {"painter", "1.0", " http://127.0.0.1/b.zip", "unsupported download url:  http://127.0.0.1/b.zip"},
      {"painter", "1.0", "file:///etc/passwd", "unsupported download url: file:///etc/passwd"},
  };
  for (const auto& c : cases) {
    // The empty digest never matters: every case fails before download.
    auto installed = install(c.slug, c.version, c.url, "");
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), c.message);
  }
  // Rejected input creates no data directory, sends no message and makes no request.
  EXPECT_FALSE(fs::exists(home.data_dir()));
  EXPECT_TRUE(channel.messages().empty());
  EXPECT_EQ(server.request_count("/b.zip"), 0);

  testing::TempHome homeless;
  // With no environment variables the installer has no way to find a data directory.
  homeless.vars.clear();
  auto nowhere = run_install(homeless.app(), "painter", "1.0", good_url, "", channel);
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error(), "no app data directory: unknown path");
}

TEST_F(Install, ParallelInstallsOfDifferentToolsKeepEveryRecord) {
  constexpr int k_tools = 8;
  std::vector<std::string> bundles;
  for (int i = 0; i < k_tools; ++i) {
    // Distinct lengths and fill letters give each bundle its own bytes and digest.
    bundles.push_back(tool_bundle("bin/tool" + std::to_string(i), "1.0", std::string(200'000 + i, 'a' + i)));
    server.serve("/t" + std::to_string(i) + ".zip", bundles.back());
  }
  // Prefilled with failures, so a thread that never stored its result shows up as "not run".
  std::vector<Result<InstalledTool>> results(k_tools, fail("not run"));
  std::vector<std::thread> threads;
  for (int i = 0; i < k_tools; ++i) {
    // Each thread gets its own channel, because the fixture's recorder is shared.
    threads.emplace_back([&, i] {
      RecordingChannel own;
      results[i] = run_install(home.app(), "tool" + std::to_string(i), "1.0",
                               server.url("/t" + std::to_string(i) + ".zip"), sha256_hex(bundles[i]), own);
    });
  }
  for (auto& thread : threads) thread.join();
  for (int i = 0; i < k_tools; ++i) ASSERT_TRUE(results[i]) << i << ": " << results[i].error();
  const auto tools = registry().tools;
  // All eight records present means concurrent saves of installs.json did not drop each other's
  // entries.
  ASSERT_EQ(tools.size(), static_cast<std::size_t>(k_tools));
  for (int i = 0; i < k_tools; ++i) EXPECT_EQ(tools.at("tool" + std::to_string(i)).entry, "bin/tool" + std::to_string(i));
}

// Poisoning the process-wide lock would break every later test of this binary, so it
// happens in a death-test child.
TEST_F(Install, PoisonedLockLeavesTheUnpackedFolderUnrecorded) {
  // The threadsafe style starts the child as a fresh run of the binary that reaches this statement
  // itself, instead of forking the running process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string bundle = tool_bundle();
  server.serve("/b.zip", bundle);
  EXPECT_EXIT(
      {
        try {
          (void)with_install_registry_lock([]() -> Status { throw std::runtime_error("holder failed"); });
        } catch (const std::runtime_error&) {
        }
        auto installed = install("painter", "1.0", server.url("/b.zip"), sha256_hex(bundle));
        const bool as_expected = !installed && installed.error() == "install registry lock poisoned" &&
                                 !fs::exists(zip_path("painter", "1.0")) &&
                                 fs::exists(install_dir("painter", "1.0") / "bin/tool") &&
                                 !fs::exists(home.data_dir() / "installs.json");
        // std::exit skips the fixture's destructor, which would remove the home.
        std::error_code ignored;
        fs::remove_all(home.root(), ignored);
        std::exit(as_expected ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Install, InstallToolIsTheCommandEntry) {
  const std::string bundle = tool_bundle();
  server.serve("/b.zip", bundle);
  // The command entry takes the same arguments as run_install and returns the same record.
  auto installed = install_tool(home.app(), "painter", "1.0", server.url("/b.zip"), sha256_hex(bundle), channel);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(installed->entry, "bin/tool");
}

}  // namespace
}  // namespace brassmoor
