// Where a redirect may send the backend's transfers: the rule itself, and an upload that a
// server tries to send on to another origin, against real loopback servers.
#include "common/redirect_rule.hpp"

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

// Each case gives the current URL, the Location value and the scope, with either the resolved
// target or the refusal text. Relative locations resolve against the current URL: "/z" replaces
// the whole path, while "z?q=1" replaces only the last segment, turning /x/y into /x/z?q=1. An
// explicit :443 stays in the answer yet counts as the same origin, and an upper-case scheme is
// reported lower-case. Under same_origin a different port or an http to https move is refused;
// any_origin allows the move to https but never https to http.
TEST(RedirectRule, WhereEachKindOfTransferMayGo) {
  using enum RedirectScope;
  struct Case {
    const char* from;
    const char* location;
    RedirectScope scope;
    // The expected resolved URL when allowed, or the exact error text when refused.
    std::string answer;  // the target, or the refusal
    bool refused;
  };
  const Case cases[] = {
      {"https://a.example/x/y", "/z", same_origin, "https://a.example/z", false},
      {"https://a.example/x/y", "z?q=1", same_origin, "https://a.example/x/z?q=1", false},
      {"https://a.example/x", "https://a.example:443/w", same_origin, "https://a.example:443/w", false},
      {"http://a.example/x", "https://a.example/w", any_origin, "https://a.example/w", false},
      {"https://a.example/x", "https://cdn.example/w", any_origin, "https://cdn.example/w", false},
      {"https://a.example/x", "http://a.example/w", any_origin, "redirect from https to http refused: http://a.example/w", true},
      {"https://a.example/x", "HTTP://a.example/w", same_origin, "redirect from https to http refused: http://a.example/w", true},
      {"https://a.example/x", "https://b.example/w", same_origin, "redirect to another origin refused: https://b.example/w", true},
      {"http://127.0.0.1:8000/x", "http://127.0.0.1:8001/x", same_origin,
       "redirect to another origin refused: http://127.0.0.1:8001/x", true},
      {"http://a.example/x", "https://a.example/x", same_origin, "redirect to another origin refused: https://a.example/x", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.location);
    auto checked = check_redirect(c.from, c.location, c.scope);
    // Stops the case when the refusal state differs, printing whichever side check_redirect
    // actually returned.
    ASSERT_EQ(!checked, c.refused) << (checked ? *checked : checked.error());
    // One field is compared against the value or the error, whichever the result holds.
    EXPECT_EQ(checked ? *checked : checked.error(), c.answer);
  }
}

// The origin's /up answers 307 to a server on another loopback port, which counts as another
// origin, so the upload must fail with the prefixed refusal and the other server must see no PUT.
TEST(RedirectRule, AnUploadIsNeverSentToAnotherOrigin) {
  testing::TempHome home;
  const fs::path file = home.root() / "model.glb";
  // 200,000 bytes lets /ok tell that the whole body arrived again after the redirect.
  std::ofstream(file) << std::string(200'000, 'g');

  // Atomic because the handler runs on the server's thread while the test reads the count.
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
    // Any shortened or empty body after the 308 gives 400 and fails the second upload.
    res.status = req.body.size() == 200'000 ? 200 : 400;
  });
  origin.start();
  const std::string base = "http://127.0.0.1:" + std::to_string(origin.port());

  testing::RecordingChannel refused_progress;
  auto refused = upload_file(file.string(), base + "/up", "model/gltf-binary", refused_progress);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "upload failed: redirect to another origin refused: " + target);
  EXPECT_EQ(elsewhere_puts.load(), 0);

  // Within the origin a redirect is followed and the whole body sent again.
  testing::RecordingChannel progress;
  auto moved = upload_file(file.string(), base + "/moved", "model/gltf-binary", progress);
  EXPECT_TRUE(moved) << moved.error();
}

}  // namespace
}  // namespace brassmoor
