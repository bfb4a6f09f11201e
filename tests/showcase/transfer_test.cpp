// Showcase downloads and uploads against real loopback servers.
#include "showcase/transfer.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include "common/file_io.hpp"
#include "showcase/support/raw_http_server.hpp"
#include "support/files.hpp"
#include "support/ipc_fakes.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_home.hpp"

namespace brassmoor {
namespace {

namespace fs = std::filesystem;
using testing::slurp;

using testing::RecordingChannel;

// Fixture whose loopback server answers three routes and whose TempHome gives each test its own
// folders; downloads are expected under cache_dir()/showcase-downloads/<name>.
class ShowcaseDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    server.server().Get("/files/scene.qrn", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("REMOTE-SCENE", "application/octet-stream");
    });
    // Fetching /moved costs this server two requests, the redirect answer and then the file it
    // points to, which the request count in the first test relies on.
    server.server().Get("/moved", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(server.url("/files/scene.qrn"));
    });
    // Serves a five-byte body, so any expected size other than 5 produces a size mismatch.
    server.server().Get("/files/truncated", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("12345", "application/octet-stream");
    });
    server.start();
  }

  fs::path target(const std::string& name) const { return home.cache_dir() / "showcase-downloads" / name; }
  // Plants a file as if left by an earlier download; the parent folder is made first because a
  // fresh TempHome has no cache folder yet. ASSERT_TRUE here returns only from this helper, not
  // from the calling test.
  void put_earlier(const std::string& name, const std::string& bytes) {
    fs::create_directories(target(name).parent_path());
    ASSERT_TRUE(write_file_in_place(target(name), bytes));
  }

  testing::TempHome home;
  testing::LoopbackServer server;
};

TEST_F(ShowcaseDownload, WritesTheBodyAndAnswersTheLocalPath) {
  // The last argument is the expected size in bytes; "REMOTE-SCENE" is 12 bytes, so this one
  // matches.
  auto path = download_showcase_file(home.app(), server.url("/files/scene.qrn"), "scene.qrn", 12);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, target("scene.qrn").string());
  EXPECT_EQ(slurp(target("scene.qrn")), "REMOTE-SCENE");

  // A redirect is followed; without a size the file is always fetched again and replaced.
  put_earlier("moved.qrn", "an older file of any size");
  auto moved = download_showcase_file(home.app(), server.url("/moved"), "moved.qrn", std::nullopt);
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(slurp(target("moved.qrn")), "REMOTE-SCENE");
  // Three requests in all: one for the first download, then two for /moved and the file it
  // redirects to; the planted moved.qrn did not prevent the fetch.
  EXPECT_EQ(server.request_count(), 3u);
}

TEST_F(ShowcaseDownload, ReusesAFileOfTheExpectedSizeWithoutARequest) {
  put_earlier("scene.qrn", "local-scene!");  // 12 bytes, other content than the remote file
  auto path = download_showcase_file(home.app(), server.url("/files/scene.qrn"), "scene.qrn", 12);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, target("scene.qrn").string());
  EXPECT_EQ(slurp(target("scene.qrn")), "local-scene!");
  // Size alone decides reuse: the planted file has the remote file's 12 bytes but other content,
  // and no request is made.
  EXPECT_EQ(server.request_count(), 0u);

  // Another size means a new download that replaces it.
  put_earlier("scene.qrn", "short");
  ASSERT_TRUE(download_showcase_file(home.app(), server.url("/files/scene.qrn"), "scene.qrn", 12));
  EXPECT_EQ(slurp(target("scene.qrn")), "REMOTE-SCENE");
  // The server's count is cumulative within the test, so 1 means exactly one new request replaced
  // the 5-byte file.
  EXPECT_EQ(server.request_count(), 1u);
}

TEST_F(ShowcaseDownload, SizeMismatchLeavesTheEarlierFileUntouched) {
  put_earlier("scene.qrn", "an earlier file");
  // The route serves 5 bytes against an expected 7; the error names both numbers, and the earlier
  // file of that name keeps its content.
  auto path = download_showcase_file(home.app(), server.url("/files/truncated"), "scene.qrn", 7);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error(), "download is 5 bytes, expected 7");
  EXPECT_EQ(slurp(target("scene.qrn")), "an earlier file");

  auto fresh = download_showcase_file(home.app(), server.url("/files/truncated"), "fresh.qrn", 4);
  ASSERT_FALSE(fresh);
  EXPECT_EQ(fresh.error(), "download is 5 bytes, expected 4");
  // With no earlier file, a mismatched download leaves nothing at the target path.
  EXPECT_FALSE(fs::exists(target("fresh.qrn")));
}

TEST_F(ShowcaseDownload, HttpErrorStatusIsNamedWithItsReason) {
  // No route is registered for this path, so the loopback server answers 404 and its reason phrase
  // appears in the error.
  auto path = download_showcase_file(home.app(), server.url("/files/absent.qrn"), "absent.qrn", std::nullopt);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error(), "download failed: HTTP 404 Not Found");
  EXPECT_FALSE(fs::exists(target("absent.qrn")));
}

TEST_F(ShowcaseDownload, RefusesBadUrlsAndNamesBeforeAnyEffect) {
  struct Case {
    std::string url;
    std::string name;
    std::string message;
  };
  const std::string good = server.url("/files/scene.qrn");
  // Same host and path as the good URL but with the scheme in capitals; its refusal shows the
  // scheme comparison is case-sensitive.
  const std::string upper = "HTTP://127.0.0.1:" + std::to_string(server.port()) + "/files/scene.qrn";
  const std::string long_name(65, 'a');
  // URL cases cover capitalised schemes, another scheme, a leading space and the empty string;
  // name cases cover a leading dot, either slash, a space, "..", empty and 65 characters. Each
  // message repeats the input verbatim.
  const Case cases[] = {
      {upper, "scene.qrn", "unsupported download url: " + upper},
      {"Https://x/y", "scene.qrn", "unsupported download url: Https://x/y"},
      {"ftp://127.0.0.1/x", "scene.qrn", "unsupported download url: ftp://127.0.0.1/x"},
      {" http://x/y", "scene.qrn", "unsupported download url:  http://x/y"},
      {"", "scene.qrn", "unsupported download url: "},
      {good, ".scene.qrn", "invalid file name: .scene.qrn"},
      {good, "a/b.qrn", "invalid file name: a/b.qrn"},
      {good, "a\\b.qrn", "invalid file name: a\\b.qrn"},
      {good, "my scene.qrn", "invalid file name: my scene.qrn"},
      {good, "..", "invalid file name: .."},
      {good, "", "invalid file name: "},
      {good, long_name, "invalid file name: " + long_name},
  };
  for (const auto& c : cases) {
    auto path = download_showcase_file(home.app(), c.url, c.name, std::nullopt);
    ASSERT_FALSE(path) << c.url << " " << c.name;
    EXPECT_EQ(path.error(), c.message);
  }
  // None of the twelve refusals reached the server.
  EXPECT_EQ(server.request_count(), 0u);
  EXPECT_FALSE(fs::exists(home.cache_dir())) << "nothing is created before the checks pass";

  // 64 characters is accepted while 65 was refused, so the name length limit is 64, inclusive.
  const std::string longest(64, 'b');
  ASSERT_TRUE(download_showcase_file(home.app(), good, longest, std::nullopt));
  EXPECT_EQ(slurp(target(longest)), "REMOTE-SCENE");
}

TEST_F(ShowcaseDownload, RequestFailuresCarryTheClientText) {
  // "http://" alone passes the scheme rule and fails as a request.
  auto bare = download_showcase_file(home.app(), "http://", "scene.qrn", std::nullopt);
  ASSERT_FALSE(bare);
  EXPECT_TRUE(bare.error().starts_with("download failed: ")) << bare.error();
  EXPECT_FALSE(bare.error().starts_with("download failed: HTTP")) << bare.error();

  // A server started and stopped at once leaves a loopback port with nothing listening, so the
  // connect fails and the client's text, which names the host, is carried into the error.
  testing::LoopbackServer closed;
  closed.start();
  const auto url = closed.url("/x");
  closed.stop();
  auto refused = download_showcase_file(home.app(), url, "scene.qrn", std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("download failed: ")) << refused.error();
  EXPECT_NE(refused.error().find("127.0.0.1"), std::string::npos) << refused.error();

  // A NUL would otherwise cut the address short and fetch another file.
  auto cut = download_showcase_file(home.app(), server.url("/files/scene.qrn") + std::string(1, '\0') + "x", "scene.qrn",
                                    std::nullopt);
  ASSERT_FALSE(cut);
  EXPECT_TRUE(cut.error().starts_with("download failed: ")) << cut.error();
  // The NUL-bearing URL is refused without any request reaching the server.
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(ShowcaseDownloadRaw, BodyCutShortIsAnInterruption) {
  // RawHttpServer sends this fixed reply verbatim: the head promises 100 bytes but the body is
  // only ten, so the client sees the body end early.
  testing::RawHttpServer server("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b");
  testing::TempHome home;
  auto path = download_showcase_file(home.app(), server.url("/cut"), "cut.qrn", std::nullopt);
  ASSERT_FALSE(path);
  // A short body gets the "download interrupted" prefix, distinct from request and status
  // failures, and no partial file is kept.
  EXPECT_TRUE(path.error().starts_with("download interrupted: ")) << path.error();
  EXPECT_FALSE(fs::exists(home.cache_dir() / "showcase-downloads" / "cut.qrn"));
}

// Fixture recording what /upload/ok received; the mutex guards the two received fields because the
// handlers run on the server's thread while the test reads them.
class ShowcaseUpload : public ::testing::Test {
 protected:
  void SetUp() override {
    server.server().Put("/upload/ok", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      received_body = req.body;
      received_type = req.get_header_value("content-type");
      res.status = 200;
    });
    server.server().Put("/upload/moved", [this](const httplib::Request&, httplib::Response& res) {
      // A 307 keeps the PUT method, so the client is expected to send the body again to
      // /upload/ok.
      res.set_redirect(server.url("/upload/ok"), 307);
    });
    // Answers with whatever status number ends the path, e.g. /upload/status/403 answers 403.
    server.server().Put(R"(/upload/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
    });
    server.start();
    file = home.root() / "model.glb";
    // The literal contains NUL bytes, so its length 15 is passed explicitly; without it the string
    // would stop at the first NUL.
    ASSERT_TRUE(write_file_in_place(file, std::string("glTF\x02\0\0\0payload", 15)));
  }

  testing::TempHome home;
  testing::LoopbackServer server;
  fs::path file;
  std::mutex mutex;
  std::string received_body;
  std::string received_type;
};

TEST_F(ShowcaseUpload, PutsTheWholeFileAndReportsBothEnds) {
  RecordingChannel progress;
  auto sent = upload_file(file.string(), server.url("/upload/ok"), "model/gltf-binary", progress);
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_EQ(received_body, std::string("glTF\x02\0\0\0payload", 15));
  EXPECT_EQ(received_type, "model/gltf-binary");
  // Progress goes to the channel as two JSON messages: 0 of 15 before the request and 15 of 15
  // once it succeeded.
  EXPECT_EQ(progress.texts(),
            (std::vector<std::string>{R"({"sentBytes":0,"totalBytes":15})", R"({"sentBytes":15,"totalBytes":15})"}));
}

TEST_F(ShowcaseUpload, RedirectThatKeepsTheMethodSendsTheBodyAgain) {
  RecordingChannel progress;
  auto sent = upload_file(file.string(), server.url("/upload/moved"), "model/gltf-binary", progress);
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_EQ(received_body, std::string("glTF\x02\0\0\0payload", 15));
  // Two requests, the redirect answer and the PUT sent again to /upload/ok, yet still only two
  // progress messages rather than two per request.
  EXPECT_EQ(server.request_count(), 2u);
  EXPECT_EQ(progress.texts().size(), 2u);
}

TEST_F(ShowcaseUpload, NonSuccessStatusSendsOnlyTheFirstMessage) {
  struct Case {
    int status;
    std::string message;
  };
  const Case cases[] = {
      {500, "upload failed: HTTP 500 Internal Server Error"},
      {403, "upload failed: HTTP 403 Forbidden"},
      {302, "upload failed: HTTP 302 Found"},  // no Location: this is the final answer
      {304, "upload failed: HTTP 304 Not Modified"},
  };
  for (const auto& c : cases) {
    RecordingChannel progress;
    auto sent =
        upload_file(file.string(), server.url("/upload/status/" + std::to_string(c.status)), "image/png", progress);
    ASSERT_FALSE(sent) << c.status;
    EXPECT_EQ(sent.error(), c.message);
    // The start message goes out before the request; a non-success status sends no final message.
    EXPECT_EQ(progress.texts(), (std::vector<std::string>{R"({"sentBytes":0,"totalBytes":15})"}));
  }
}

TEST_F(ShowcaseUpload, FailuresBeforeTheRequestSendNoMessage) {
  const auto missing = (home.root() / "gone.png").string();
  // A FIFO nobody writes to once held the call for ever; a link to one must not either.
  const auto fifo = (home.root() / "pipe.png").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto fifo_link = (home.root() / "link.png").string();
  // A link whose target is a FIFO, so the type check has to look through the link rather than at
  // the link itself.
  fs::create_symlink(fifo, fifo_link);
  struct Case {
    std::string path;
    std::string url;
    std::string message;
  };
  const Case cases[] = {
      {file.string(), "HTTPS://example.invalid/u", "unsupported upload url: HTTPS://example.invalid/u"},
      {file.string(), "file:///etc/passwd", "unsupported upload url: file:///etc/passwd"},
      {missing, server.url("/upload/ok"), "cannot read " + missing + ": No such file or directory (os error 2)"},
      {home.root().string(), server.url("/upload/ok"),
       "cannot read " + home.root().string() + ": Is a directory (os error 21)"},
      {fifo, server.url("/upload/ok"), "cannot read " + fifo + ": not a regular file"},
      {fifo_link, server.url("/upload/ok"), "cannot read " + fifo_link + ": not a regular file"},
      {"/dev/zero", server.url("/upload/ok"), "cannot read /dev/zero: not a regular file"},
  };
  for (const auto& c : cases) {
    RecordingChannel progress;
    // Runs on its own thread so that a call that blocks can be caught with a timeout.
    auto sent_call = std::async(std::launch::async, [&] { return upload_file(c.path, c.url, "image/png", progress); });
    // A held call would hang the suite; it fails here instead (and the FIFO is opened to free it).
    if (sent_call.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      std::ofstream(c.path) << "";
      FAIL() << c.path << " held the call";
    }
    auto sent = sent_call.get();
    ASSERT_FALSE(sent) << c.url;
    EXPECT_EQ(sent.error(), c.message);
    // No case emits progress: the scheme, the file's existence and its type are all checked before
    // the start message.
    EXPECT_TRUE(progress.texts().empty()) << c.url;
  }
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(ShowcaseUpload, RequestFailuresFollowTheFirstMessage) {
  struct Case {
    std::string url;
    std::string content_type;
    std::string message_start;
  };
  const Case cases[] = {
      {"http://", "image/png", "upload failed: "},
      // A line break would end the header line and start a header of the caller's choosing.
      {server.url("/upload/ok"), "image/png\r\nX-Injected: 1", "upload failed: invalid header value for content-type"},
      {server.url("/upload/ok"), std::string("image/png\0x", 11), "upload failed: invalid header value for content-type"},
  };
  for (const auto& c : cases) {
    RecordingChannel progress;
    auto sent = upload_file(file.string(), c.url, c.content_type, progress);
    ASSERT_FALSE(sent) << c.url;
    EXPECT_TRUE(sent.error().starts_with(c.message_start)) << sent.error();
    EXPECT_FALSE(sent.error().starts_with("upload failed: HTTP")) << sent.error();
    EXPECT_EQ(progress.texts(), (std::vector<std::string>{R"({"sentBytes":0,"totalBytes":15})"}));
  }
  // The invalid header values are caught before any bytes reach the server.
  EXPECT_EQ(server.request_count(), 0u);
}

// The raw server shows the request exactly as it went over the wire.
TEST(ShowcaseUploadWire, ExactlyOurTwoHeadersInOrderBesidesHost) {
  // The raw server answers every request with this fixed 201 and records each request's head lines
  // and body.
  testing::RawHttpServer server("HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n");
  testing::TempHome home;
  const auto big = home.root() / "scene.qrn";
  const std::string payload(300000, 'q');  // big enough that a client would ask for 100-continue
  ASSERT_TRUE(write_file_in_place(big, payload));
  const auto empty = home.root() / "empty.png";
  ASSERT_TRUE(write_file_in_place(empty, ""));

  RecordingChannel big_progress;
  // The query string goes out as given, with %2F not decoded, as the request line below shows.
  ASSERT_TRUE(upload_file(big.string(), server.url("/u/scene?sig=a%2Fb"), "application/octet-stream", big_progress));
  RecordingChannel empty_progress;
  ASSERT_TRUE(upload_file(empty.string(), server.url("/u/empty"), "image/png", empty_progress));
  RecordingChannel blank_progress;
  ASSERT_TRUE(upload_file(empty.string(), server.url("/u/blank"), "", blank_progress));

  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port());
  // The head is exactly request line, Host, content-type and content-length in that order: no
  // Expect: 100-continue even for 300000 bytes, and no other client header.
  EXPECT_EQ(seen[0].head_lines,
            (std::vector<std::string>{"PUT /u/scene?sig=a%2Fb HTTP/1.1", host, "content-type: application/octet-stream",
                                      "content-length: 300000"}));
  EXPECT_EQ(seen[0].body, payload);
  EXPECT_EQ(big_progress.texts(), (std::vector<std::string>{R"({"sentBytes":0,"totalBytes":300000})",
                                                            R"({"sentBytes":300000,"totalBytes":300000})"}));

  EXPECT_EQ(seen[1].head_lines,
            (std::vector<std::string>{"PUT /u/empty HTTP/1.1", host, "content-type: image/png", "content-length: 0"}));
  EXPECT_EQ(seen[1].body, "");
  EXPECT_EQ(empty_progress.texts(),
            (std::vector<std::string>{R"({"sentBytes":0,"totalBytes":0})", R"({"sentBytes":0,"totalBytes":0})"}));

  // An empty content type is still sent, with an empty value.
  ASSERT_EQ(seen[2].head_lines.size(), 4u);
  // The empty value leaves no space after the colon.
  EXPECT_EQ(seen[2].head_lines[2], "content-type:");
  EXPECT_EQ(seen[2].head_lines[3], "content-length: 0");
}

}  // namespace
}  // namespace brassmoor
