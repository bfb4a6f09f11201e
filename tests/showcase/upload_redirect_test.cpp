// An upload that a server tries to send on to another origin, against real loopback servers.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "showcase/transfer.hpp"
#include "support/ipc_fakes.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_home.hpp"

namespace brassmoor {
namespace {

namespace fs = std::filesystem;

// Two loopback servers on different ports are different origins: /up on origin answers 307 to
// elsewhere's /take, which must be refused before any PUT reaches it, while /moved answers a
// relative 308 to /ok on the same origin.
TEST(RedirectRule, AnUploadIsNeverSentToAnotherOrigin) {
  testing::TempHome home;
  const fs::path file = home.root() / "model.glb";
  std::ofstream(file) << std::string(200'000, 'g');

  std::atomic<int> elsewhere_puts{0};
  testing::LoopbackServer elsewhere;
  elsewhere.server().Put("/take", [&](const httplib::Request&, httplib::Response& res) {
    ++elsewhere_puts;
    res.status = 200;
  });
  elsewhere.start();
  const std::string target = "http://127.0.0.1:" + std::to_string(elsewhere.port()) + "/take";

  testing::LoopbackServer origin;
  origin.server().Put("/up", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(target, 307); });
  origin.server().Put("/moved", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect("/ok", 308); });
  origin.server().Put("/ok", [&](const httplib::Request& req, httplib::Response& res) {
    // Answers 200 only when all 200000 bytes arrived, so a success shows the redirected PUT
    // carried the whole file again.
    res.status = req.body.size() == 200'000 ? 200 : 400;
  });
  origin.start();
  const std::string base = "http://127.0.0.1:" + std::to_string(origin.port());

  testing::RecordingChannel refused_progress;
  auto refused = upload_file(file.string(), base + "/up", "model/gltf-binary", refused_progress);
  ASSERT_FALSE(refused);
  // The refusal names the target of the redirect it would not follow.
  EXPECT_EQ(refused.error(), "upload failed: redirect to another origin refused: " + target);
  EXPECT_EQ(elsewhere_puts.load(), 0);

  // Within the origin a redirect is followed and the whole body sent again.
  testing::RecordingChannel progress;
  auto moved = upload_file(file.string(), base + "/moved", "model/gltf-binary", progress);
  EXPECT_TRUE(moved) << moved.error();
}

}  // namespace
}  // namespace brassmoor
