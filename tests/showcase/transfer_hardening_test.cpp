// Showcase transfers against servers that send too much, stop half-way or go silent.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>

#include "common/file_io.hpp"
#include "showcase/transfer.hpp"
#include "support/files.hpp"
#include "support/loopback_server.hpp"
#include "support/stalled_servers.hpp"
#include "support/stalling_server.hpp"
#include "support/temp_home.hpp"
#include "support/trickling_body.hpp"

namespace brassmoor {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::slurp;
using testing::Stall;
using testing::StallingServer;

const TransferLimits k_short{std::chrono::seconds(1), std::chrono::seconds(1)};

struct QuietChannel : ProgressChannel {
  void send(const Json&) override {}
};

class StreamedDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    // An endless body without an announced length; counts what it managed to send.
    server.server().Get("/endless", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [this](std::size_t, httplib::DataSink& sink) {
        static const std::string piece(64 * 1024, 'e');
        if (!sink.write(piece.data(), piece.size())) return false;
        sent += piece.size();
        return sent < (std::size_t{1} << 30);
      });
    });
    server.server().Get("/scene", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("NEW-SCENE", "application/octet-stream");
    });
    server.start();
  }
  fs::path folder() const { return home.cache_dir() / "showcase-downloads"; }
  void put_earlier(const std::string& name, const std::string& bytes) {
    fs::create_directories(folder());
    ASSERT_TRUE(write_file_in_place(folder() / name, bytes));
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder())) out.push_back(entry.path().filename().string());
    return out;
  }

  testing::TempHome home;
  testing::LoopbackServer server;
  std::atomic<std::size_t> sent{0};
};

TEST_F(StreamedDownload, AnAnnouncedLengthBeyondTheExpectedSizeStopsAtTheHead) {
  // 1 GiB announced; only a few bytes ever come. The answer comes at once, from the head.
  StallingServer huge(Stall::after_head, "HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\n", "GLB");
  put_earlier("model.glb", "a good copy");
  const auto start = Clock::now();
  auto path = download_showcase_file(home.app(), huge.url("/model.glb"), "model.glb", 1000, k_short);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error(), "download is 1073741824 bytes, expected 1000");
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(900));  // no stall limit was needed
  EXPECT_EQ(slurp(folder() / "model.glb"), "a good copy");
  EXPECT_EQ(names(), std::vector<std::string>{"model.glb"});
}

TEST_F(StreamedDownload, AnUnannouncedBodyStopsOnceItPassesTheExpectedSize) {
  put_earlier("scene.qrn", "a good copy");
  auto path = download_showcase_file(home.app(), server.url("/endless"), "scene.qrn", 1000);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error(), "download is more than 1000 bytes, expected 1000");
  EXPECT_LT(sent.load(), std::size_t{64} << 20);  // stopped long before the server ran out
  EXPECT_EQ(slurp(folder() / "scene.qrn"), "a good copy");
  EXPECT_EQ(names(), std::vector<std::string>{"scene.qrn"});
}

TEST_F(StreamedDownload, AFailedRedownloadKeepsTheGoodCopy) {
  StallingServer cut(Stall::after_head, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", "only ten b");
  put_earlier("scene.qrn", "a good copy");
  auto path = download_showcase_file(home.app(), cut.url("/scene.qrn"), "scene.qrn", std::nullopt, k_short);
  ASSERT_FALSE(path);
  EXPECT_TRUE(path.error().starts_with("download interrupted: ")) << path.error();
  EXPECT_EQ(slurp(folder() / "scene.qrn"), "a good copy");
  EXPECT_EQ(names(), std::vector<std::string>{"scene.qrn"});

  // A complete download replaces it, and leaves no temporary file beside it.
  auto fresh = download_showcase_file(home.app(), server.url("/scene"), "scene.qrn", std::nullopt);
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_EQ(slurp(folder() / "scene.qrn"), "NEW-SCENE");
  EXPECT_EQ(names(), std::vector<std::string>{"scene.qrn"});
  struct stat info;
  ASSERT_EQ(::stat((folder() / "scene.qrn").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);  // the user's alone
}

TEST(StalledTransfers, EndTheDownloadAndTheUpload) {
  testing::TempHome home;
  const fs::path file = home.root() / "thumbnail.png";
  ASSERT_TRUE(write_file_in_place(file, std::string(10'000, 'p')));
  const testing::StalledServers stalled(5000, "part");
  const auto cases = stalled.cases("/f");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto start = Clock::now();
    auto path = download_showcase_file(home.app(), c.url, "f.bin", std::nullopt, k_short);
    ASSERT_FALSE(path);
    EXPECT_TRUE(path.error().starts_with(c.download_prefix)) << path.error();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));

    // Upload: the server takes the request and never answers, or never lets it connect.
    if (std::string_view(c.name) == "silent after the head") continue;
    QuietChannel channel;
    start = Clock::now();
    auto sent = upload_file(file.string(), c.url, "image/png", channel, k_short);
    ASSERT_FALSE(sent);
    EXPECT_TRUE(sent.error().starts_with("upload failed: ")) << sent.error();
    EXPECT_FALSE(sent.error().starts_with("upload failed: HTTP")) << sent.error();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  }
  EXPECT_FALSE(fs::exists(home.cache_dir() / "showcase-downloads" / "f.bin"));
}


// A server that keeps the bytes moving, but so slowly that a scene would take hours, ends the
// download with libcurl's time-out once it has moved under the client's floor for the stall
// window (2 s here instead of 60 s), and leaves no file.
TEST(SlowServers, EndTheDownloadWithTheTimeOut) {
  using namespace std::chrono_literals;
  testing::TempHome home;
  testing::TricklingBody trickle;  // a byte every 100 ms
  testing::LoopbackServer server;
  server.server().Get("/scene", [&](const httplib::Request&, httplib::Response& res) { trickle.serve(res, 50'000); });
  server.start();
  auto path = download_showcase_file(home.app(), server.url("/scene"), "scene.qrn", std::nullopt,
                                     {.connect_timeout = 5s, .stall_timeout = 2s});
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error(),
            "download interrupted: Operation too slow. Less than 1024 bytes/sec transferred the last 2 seconds");
  EXPECT_FALSE(fs::exists(home.cache_dir() / "showcase-downloads" / "scene.qrn"));
  trickle.stop();
}

}  // namespace
}  // namespace brassmoor
