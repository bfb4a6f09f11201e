// The update check against a real HTTPS release endpoint on loopback, with a CA of the
// test's own: certificates are verified, so the check only succeeds where that CA is trusted.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "shell/services/release_check.hpp"
#include "shell/services/updater_service.hpp"
#include "support/ipc_fakes.hpp"
#include "support/trickling_body.hpp"

namespace {

using namespace brassmoor;
using namespace brassmoor::shell;
namespace fs = std::filesystem;

config::SemVer current_version() { return config::parse_semver("0.1.9").value(); }

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_tls = fs::temp_directory_path() / ("brassmoor-updater-test-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::string command =
        "sh '" BRASSMOOR_SOURCE_DIR "/tests/shell/services/support/make-test-tls.sh' '" + m_tls.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    m_server =
        std::make_unique<httplib::SSLServer>((m_tls / "localhost.pem").c_str(), (m_tls / "localhost-key.pem").c_str());
    ASSERT_TRUE(m_server->is_valid());
    m_server->Get("/hub/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(m_manifest, "application/json");
    });
    m_server->Get("/missing/latest.json", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    // The same manifest without a length announced, in pieces of 64 KiB.
    m_server->Get("/chunked/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/json", [this](size_t offset, httplib::DataSink& sink) {
        if (offset >= m_manifest.size()) {
          sink.done();
          return true;
        }
        return sink.write(m_manifest.data() + offset, std::min<size_t>(65536, m_manifest.size() - offset));
      });
    });
    m_server->Get("/moved/latest.json",
                  [this](const httplib::Request&, httplib::Response& res) { res.set_redirect(endpoint(), 301); });
    m_server->Get("/down/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("http://localhost:" + std::to_string(m_port) + "/hub/latest.json", 302);
    });
    m_server->Get("/trickle/latest.json",
                  [this](const httplib::Request&, httplib::Response& res) { m_trickle.serve(res, 4096); });
    m_port = m_server->bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    while (!m_server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  void TearDown() override {
    m_trickle.stop();
    if (m_server) m_server->stop();
    if (m_thread.joinable()) m_thread.join();
    fs::remove_all(m_tls);
  }

  std::string endpoint(const std::string& path = "/hub/latest.json") const {
    return "https://localhost:" + std::to_string(m_port) + path;
  }
  ReleaseFetchOptions trusting() const { return {.extra_ca_file = (m_tls / "ca.pem").string()}; }
  void offer(const std::string& version, const std::string& target = "linux-x86_64") {
    m_manifest = R"({"version":")" + version + R"(","notes":"n","pub_date":"2026-02-01T10:00:00Z","platforms":{")" +
                 target + R"(":{"url":"https://localhost/p.tar.gz","signature":"c2ln"}}})";
  }
  Result<Json> check(const std::string& url, const ReleaseFetchOptions& options) {
    return check_for_update({.endpoints = {url}, .pubkey = "unused"}, current_version(), options);
  }

  fs::path m_tls;
  std::string m_manifest;
  brassmoor::testing::TricklingBody m_trickle;  // a byte every 100 ms
  std::unique_ptr<httplib::SSLServer> m_server;
  std::thread m_thread;
  int m_port = 0;
};

TEST_F(UpdaterTest, UpToDateAvailableAndAnotherTargetOnly) {
  offer("0.1.9");
  auto same = check(endpoint(), trusting());
  ASSERT_TRUE(same.has_value()) << same.error();
  EXPECT_TRUE(same->is_null());

  offer("0.1.10");
  auto newer = check(endpoint(), trusting());
  ASSERT_TRUE(newer.has_value()) << newer.error();
  EXPECT_EQ((*newer)["version"], "0.1.10");
  EXPECT_EQ((*newer)["currentVersion"], "0.1.9");

  offer("0.1.10", "windows-x86_64");
  auto elsewhere = check(endpoint(), trusting());
  ASSERT_FALSE(elsewhere.has_value());
  EXPECT_EQ(elsewhere.error(), "the platform `linux-x86_64` was not found in the response `platforms` object");
}

TEST_F(UpdaterTest, AnUntrustedCertificateFailsTheCheck) {
  offer("0.1.10");
  auto answer = check(endpoint(), {});
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(answer.error().starts_with("could not fetch the release manifest from " + endpoint() + ": "))
      << answer.error();
  EXPECT_NE(answer.error().find("certificate"), std::string::npos) << answer.error();
}

TEST_F(UpdaterTest, FailuresOfTheEndpointAreReported) {
  auto missing = check(endpoint("/missing/latest.json"), trusting());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "the release endpoint " + endpoint("/missing/latest.json") + " answered 404 Not Found");

  auto plain = check("http://localhost:" + std::to_string(m_port) + "/hub/latest.json", trusting());
  ASSERT_FALSE(plain.has_value());
  EXPECT_EQ(plain.error(),
            "the update endpoint is not an HTTPS URL: http://localhost:" + std::to_string(m_port) + "/hub/latest.json");

  auto unreachable = check("https://127.0.0.1:1/hub/latest.json", trusting());
  ASSERT_FALSE(unreachable.has_value());
  EXPECT_TRUE(
      unreachable.error().starts_with("could not fetch the release manifest from https://127.0.0.1:1/hub/latest.json: "))
      << unreachable.error();

  m_manifest = "<html>maintenance</html>";
  auto garbage = check(endpoint(), trusting());
  ASSERT_FALSE(garbage.has_value());
  EXPECT_EQ(garbage.error(), "the release manifest is not valid JSON: unexpected '<' at byte 0");
}

TEST_F(UpdaterTest, TheAnswerIsBoundedAndFollowedOnHttpsOnly) {
  // A manifest of exactly `size` bytes offering 0.1.10: the notes fill it up.
  const auto manifest_of = [](std::size_t size) {
    const std::string head = R"({"version":"0.1.10","notes":")";
    const std::string tail = R"(","url":"https://localhost/p.tar.gz","signature":"c2ln"})";
    return head + std::string(size - head.size() - tail.size(), 'n') + tail;
  };
  const std::string too_large = ": the release manifest is larger than 1048576 bytes";
  struct Case {
    const char* name;
    std::string manifest;
    std::string path;
    std::string error;  // empty: 0.1.10 is offered
  };
  const Case cases[] = {
      {"the bound itself is accepted", manifest_of(k_release_manifest_max_bytes), "/hub/latest.json", ""},
      {"one byte past an announced length", manifest_of(k_release_manifest_max_bytes + 1), "/hub/latest.json", too_large},
      {"past the bound with no length announced", manifest_of(4 * k_release_manifest_max_bytes), "/chunked/latest.json",
       too_large},
      {"a redirect on https is followed", manifest_of(1000), "/moved/latest.json", ""},
      {"a redirect down to http is refused", manifest_of(1000), "/down/latest.json",
       ": redirect from https to http refused: http://localhost:" + std::to_string(m_port) + "/hub/latest.json"},
  };
  for (const auto& c : cases) {
    m_manifest = c.manifest;
    auto answer = check(endpoint(c.path), trusting());
    if (c.error.empty()) {
      ASSERT_TRUE(answer.has_value()) << c.name << ": " << answer.error();
      EXPECT_EQ((*answer)["version"], "0.1.10") << c.name;
    } else {
      ASSERT_FALSE(answer.has_value()) << c.name;
      EXPECT_EQ(answer.error(), "could not fetch the release manifest from " + endpoint(c.path) + c.error) << c.name;
    }
  }
}

TEST_F(UpdaterTest, TheServiceChecksOnAWorker) {
  offer("0.2.0");
  brassmoor::testing::ThreadRunner runner;
  ServiceEnv env{runner, nullptr, nullptr};
  UpdaterService service({.endpoints = {endpoint()}, .pubkey = "unused"}, current_version(), trusting());
  auto reply = brassmoor::testing::recording_reply();
  ASSERT_TRUE(service.handle("check", Json::object(), reply, env));
  auto answer = reply->wait();
  ASSERT_TRUE(answer && answer->has_value());
  EXPECT_EQ((**answer)["version"], "0.2.0");
  // Downloading and installing are not this program's: the shell answers not found.
  for (std::string_view command : {"download", "install", "download_and_install"})
    EXPECT_FALSE(service.handle(command, Json::object(), brassmoor::testing::recording_reply(), env)) << command;
}


// An endpoint that keeps sending a byte at a time would hold "Checking..." for an hour: the
// check ends with libcurl's time-out, by the client's floor over the stall window or by the
// check's total bound, whichever comes first (both shortened here).
TEST_F(UpdaterTest, ATricklingEndpointEndsTheCheckWithTheTimeOut) {
  using namespace std::chrono_literals;
  const std::string failed = "could not fetch the release manifest from " + endpoint("/trickle/latest.json") + ": ";
  struct Case {
    const char* name;
    TransferLimits limits;
    std::string error_start;
  };
  const Case cases[] = {
      {"under the floor for the window",
       {.connect_timeout = 5s, .stall_timeout = 2s},
       failed + "Operation too slow. Less than 1024 bytes/sec transferred the last 2 seconds"},
      {"past the total bound",
       {.connect_timeout = 5s, .stall_timeout = 300s, .total_timeout = 2s},
       failed + "Operation timed out after "},
  };
  for (const auto& c : cases) {
    ReleaseFetchOptions options = trusting();
    options.limits = c.limits;
    auto answer = check(endpoint("/trickle/latest.json"), options);
    ASSERT_FALSE(answer.has_value()) << c.name;
    EXPECT_TRUE(answer.error().starts_with(c.error_start)) << c.name << ": " << answer.error();
  }
}

}  // namespace
