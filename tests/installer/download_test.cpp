/*
 * Tests download_bundle against a local BundleServer. The body is streamed into the zip path, each
 * chunk is reported to a progress callback along with the total when the server sends one, and the
 * SHA-256 of the body is compared with the expected hex digest, ignoring case. Most failure cases
 * also check that no zip is left, and each error text is checked exactly. The Download fixture
 * gives each test a fresh temporary root, and its fetch helper records the progress calls of one
 * download at a time. A last test runs a whole install against a server that trickles its body, to
 * check the stall time-out.
 */
#include "installer/download.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>

#include "installer/install_tool.hpp"
#include "installer/support/bundle_server.hpp"
#include "installer/support/zip_builder.hpp"
#include "support/files.hpp"
#include "support/ipc_fakes.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_home.hpp"
#include "support/trickling_body.hpp"

namespace brassmoor {
namespace {

namespace fs = std::filesystem;
using testing::BundleServer;
using testing::sha256_hex;
using testing::slurp;

// One progress callback: the bytes received so far and the size announced, if any.
struct Progress {
  std::uint64_t received;
  std::optional<std::uint64_t> total;
};

class Download : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "brassmoor-download-XXXXXX").string();
    m_root = ::mkdtemp(pattern.data());
    // The downloads folder is not created here, so download_bundle has to create it.
    zip_path = m_root / "downloads/t-1.zip";
  }
  void TearDown() override { fs::remove_all(m_root); }

  Status fetch(const std::string& url, std::string_view expected) {
    // Cleared so each fetch records only its own progress calls.
    calls.clear();
    return download_bundle(url, zip_path, expected, [this](std::uint64_t received, std::optional<std::uint64_t> total) {
      calls.push_back({received, total});
      // The zip file exists from the first call on.
      EXPECT_TRUE(fs::exists(zip_path));
    });
  }

  BundleServer server;
  fs::path zip_path;
  std::vector<Progress> calls;

 private:
  fs::path m_root;
};

std::string bytes_of(std::size_t size) {
  std::string out(size, '\0');
  // A fixed, varied byte pattern: the low 8 bits of (i * 7919) >> 3, so i = 1 gives 989, stored as
  // 221.
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 7919) >> 3);
  return out;
}

TEST_F(Download, StreamsTheBodyIntoTheZipAndCountsEveryChunk) {
  const std::string body = bytes_of(300'000);
  server.serve("/b.zip", body);
  auto fetched = fetch(server.url("/b.zip"), sha256_hex(body));
  ASSERT_TRUE(fetched) << fetched.error();
  EXPECT_EQ(slurp(zip_path), body);
  // A 300000-byte body must produce at least the first call at zero and one more.
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls.front().received, 0u);
  EXPECT_EQ(calls.back().received, body.size());
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].total, std::optional<std::uint64_t>(body.size()));
    if (i > 0) {
      // Received counts must grow strictly, so no chunk is reported twice or empty.
      EXPECT_GT(calls[i].received, calls[i - 1].received);
    }
  }
}

// Whether each of this process's connections to `port` is close-on-exec.
std::vector<bool> close_on_exec_of_connections_to(int port) {
  std::vector<bool> found;
  DIR* fds = opendir("/proc/self/fd");
  // Without /proc the result is empty, and the caller's check for one entry then fails.
  if (fds == nullptr) return found;
  while (dirent* entry = readdir(fds)) {
    // The names "." and ".." parse as 0 and, like the standard streams, fall under the fd <= 2
    // skip; only IPv4 sockets whose peer port is `port` are kept.
    const int fd = std::atoi(entry->d_name);
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (fd <= 2 || getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET ||
        ntohs(peer.sin_port) != port)
      continue;
    found.push_back((fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0);
  }
  closedir(fds);
  return found;
}

// A tool launched while a bundle downloads must not inherit the download's connection.
TEST_F(Download, TheConnectionIsNotInheritedByProgramsStartedMeanwhile) {
  const std::string body = bytes_of(300'000);
  server.serve("/b.zip", body);
  const std::string url = server.url("/b.zip");
  const int port = std::stoi(url.substr(url.rfind(':') + 1));
  std::vector<bool> seen;
  auto fetched = download_bundle(url, zip_path, sha256_hex(body), [&](std::uint64_t, std::optional<std::uint64_t>) {
    // Captured on the first callback only, while the connection is open.
    if (seen.empty()) seen = close_on_exec_of_connections_to(port);
  });
  ASSERT_TRUE(fetched) << fetched.error();
  EXPECT_EQ(seen, std::vector<bool>{true}) << "one connection to the server, close-on-exec";
}

TEST_F(Download, SendsNoHeadersOfItsOwnAndAsksForNoEncoding) {
  server.serve("/b.zip", "abc");
  ASSERT_TRUE(fetch(server.url("/b.zip"), sha256_hex("abc")));
  auto headers = server.last_request_headers("/b.zip");
  ASSERT_TRUE(headers);
  EXPECT_EQ(headers->count("Accept-Encoding"), 0u);
  EXPECT_EQ(headers->count("Authorization"), 0u);
  EXPECT_EQ(headers->count("User-Agent"), 0u);
}

TEST_F(Download, RedirectToAnotherSchemeIsNotFollowed) {
  // A redirect to a file URL must fail as a download error and create no zip.
  server.serve_redirect("/to-file", "file:///etc/passwd");
  auto fetched = fetch(server.url("/to-file"), "");
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error().rfind("download failed: ", 0), 0u) << fetched.error();
  EXPECT_FALSE(fs::exists(zip_path));
}

TEST_F(Download, FailedStatusesAreTestedBeforeAnyBodyByte) {
  struct Case {
    int status;
    const char* message;
  };
  const Case cases[] = {
      {404, "download failed: HTTP 404 Not Found"},
      {500, "download failed: HTTP 500 Internal Server Error"},
      {304, "download failed: HTTP 304 Not Modified"},
      {599, "download failed: HTTP 599 <unknown status code>"},
  };
  for (const auto& c : cases) {
    // A zip that an earlier failed extraction left behind goes too.
    fs::create_directories(zip_path.parent_path());
    std::ofstream(zip_path) << "left over";
    server.serve_status("/s.zip", c.status);
    auto fetched = fetch(server.url("/s.zip"), "");
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error(), c.message);
    EXPECT_FALSE(fs::exists(zip_path));
    // There is no progress call at all, because the status is refused before the body is read.
    EXPECT_TRUE(calls.empty()) << c.status;
  }
}

TEST_F(Download, RequestsThatGetNoResponseFailWithTheClientsText) {
  // A port that nothing listens on: bind one, then let it go.
  int free_port = 0;
  {
    BundleServer gone;
    free_port = gone.port();
  }
  auto refused = fetch("http://127.0.0.1:" + std::to_string(free_port) + "/b.zip", "");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().rfind("download failed: ", 0), 0u) << refused.error();
  EXPECT_NE(refused.error().find("127.0.0.1"), std::string::npos) << refused.error();

  // An IPv6 address with no closing bracket makes the URL malformed.
  auto malformed = fetch("http://[::1", "");
  ASSERT_FALSE(malformed);
  EXPECT_EQ(malformed.error().rfind("download failed: ", 0), 0u) << malformed.error();
  EXPECT_FALSE(fs::exists(zip_path));
}

// curl would read the URL only up to the NUL and fetch another address.
TEST_F(Download, AUrlHoldingANulIsRefusedBeforeAnyRequest) {
  server.serve("/b.zip", "abc");
  auto fetched = fetch(server.url("/b.zip") + std::string(1, '\0') + "/elsewhere", sha256_hex("abc"));
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error(), "download failed: URL using bad/illegal format or missing URL");
  EXPECT_EQ(server.request_count("/b.zip"), 0);
  EXPECT_FALSE(fs::exists(zip_path));
}

TEST_F(Download, DigestComparison) {
  const std::string body = "bundle bytes";
  const std::string digest = sha256_hex(body);
  std::string upper = digest;
  // An upper-case copy of the digest must be accepted.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  server.serve("/b.zip", body);

  ASSERT_TRUE(fetch(server.url("/b.zip"), upper));
  EXPECT_EQ(slurp(zip_path), body);

  // The wrong digests are one character short, one character too long, non-hex characters and an
  // empty string; each fails only after the whole body has arrived, and the zip is removed.
  for (const std::string& wrong : {digest.substr(1), digest + "0", std::string(64, 'g'), std::string()}) {
    auto fetched = fetch(server.url("/b.zip"), wrong);
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error(), "checksum mismatch: expected " + wrong + ", got " + digest);
    EXPECT_FALSE(fs::exists(zip_path));
    EXPECT_EQ(calls.back().received, body.size());  // the whole body came first
  }
  // digests_match ignores case but not length.
  EXPECT_TRUE(digests_match("aBc", "abc"));
  EXPECT_FALSE(digests_match("abd", "abc"));
  EXPECT_FALSE(digests_match("ab", "abc"));
}

TEST_F(Download, UnsizedAndEmptyBodies) {
  const std::string body = bytes_of(3'000'000);
  server.serve_unsized("/u.zip", body);
  ASSERT_TRUE(fetch(server.url("/u.zip"), sha256_hex(body)));
  EXPECT_EQ(slurp(zip_path), body);
  // With no announced size, every call reports no total.
  for (const auto& call : calls) EXPECT_FALSE(call.total);
  EXPECT_EQ(calls.back().received, body.size());

  server.serve("/empty.zip", "");
  ASSERT_TRUE(fetch(server.url("/empty.zip"), sha256_hex("")));
  EXPECT_TRUE(fs::exists(zip_path));
  EXPECT_EQ(fs::file_size(zip_path), 0u);
  // An empty body gives a single call reporting 0 of 0 and a zip file of zero bytes.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].received, 0u);
  EXPECT_EQ(calls[0].total, std::optional<std::uint64_t>(0));
}

TEST_F(Download, DownloadsFolderThatCannotBeCreated) {
  fs::create_directories(zip_path.parent_path().parent_path());
  // A plain file where the downloads folder belongs makes creating the folder fail.
  std::ofstream(zip_path.parent_path()) << "a file where the folder should be";
  server.serve("/b.zip", "abc");
  auto fetched = fetch(server.url("/b.zip"), sha256_hex("abc"));
  ASSERT_FALSE(fetched);
  // The text comes from the OS with errno 20, and no request was made, so the folder is created
  // before anything is fetched.
  EXPECT_EQ(fetched.error(), "Not a directory (os error 20)");
  EXPECT_EQ(server.request_count("/b.zip"), 0);
}


// A server that keeps sending, but so slowly that the bundle would take hours: the install
// ends with libcurl's time-out once the body has moved under the client's floor for the stall
// window (2 s here instead of 60 s), and leaves nothing behind. A body ten times above the
// floor still arrives whole, though it takes longer than the window.
TEST(SlowServer, ATricklingBundleEndsTheInstallWithTheTimeOut) {
  using namespace std::chrono_literals;
  testing::TempHome home;
  testing::TricklingBody trickle;                  // a byte every 100 ms
  testing::TricklingBody above_floor(100ms, 40s);  // 2 KiB every 100 ms
  testing::LoopbackServer server;
  // 72000 bytes at one byte per 100 ms would take two hours, so only the stall time-out can end
  // this transfer.
  server.server().Get("/slow.zip", [&](const httplib::Request&, httplib::Response& res) { trickle.serve(res, 72'000); });
  server.server().Get("/steady.zip", [&](const httplib::Request&, httplib::Response& res) {
    // 60 KiB in 2 KiB pieces every 100 ms is 20 KiB a second and about 3 seconds in all, longer
    // than the 2-second window.
    above_floor.serve(res, 60 * 1024, 2 * 1024);
  });
  server.start();
  // The same transfer options go to the install and to the direct download below.
  const InstallOptions options{.transfer = {.connect_timeout = 5s, .stall_timeout = 2s}};

  testing::RecordingChannel channel;
  // The all-zero digest is never compared, because the transfer stalls first.
  auto installed =
      run_install(home.app(), "painter", "1.0", server.url("/slow.zip"), std::string(64, '0'), channel, options);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(),
            "download interrupted: Operation too slow. Less than 1024 bytes/sec transferred the last 2 seconds");
  // The failed install leaves no partial download and no tool folder.
  EXPECT_TRUE(testing::names_in(home.data_dir() / "downloads").empty());
  EXPECT_FALSE(fs::exists(home.data_dir() / "tools" / "painter" / "1.0"));

  const fs::path zip = home.root() / "steady.zip";
  auto steady = download_bundle(
      server.url("/steady.zip"), zip, sha256_hex(std::string(60 * 1024, 'x')),
      [](std::uint64_t, std::optional<std::uint64_t>) {}, options.transfer);
  EXPECT_TRUE(steady) << steady.error();
  trickle.stop();
  above_floor.stop();
}

}  // namespace
}  // namespace brassmoor
