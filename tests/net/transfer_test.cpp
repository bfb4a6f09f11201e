// The transfer core under every backend client: where each redirect row lets a transfer go,
// and what a body cut short leaves. Each client keeps one case of its own showing it is wired
// to its row (tests/installer, tests/showcase, tests/shell/services).
#include "net/transfer.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "net/curl_handles.hpp"
#include "support/loopback_server.hpp"

namespace brassmoor {
namespace {

struct Outcome {
  CURLcode code = CURLE_OK;
  std::optional<unsigned> final_status;
  std::optional<std::string> refusal;  // the redirect check said no
  std::string body;                    // of the final response only
  std::string error;                   // the core's text for `code`
};

struct Reader {
  HeadTracker head;
  Outcome& out;
};

// A GET through the core the way its clients make one.
Outcome perform(const std::string& url, RedirectPolicy policy) {
  ensure_curl_initialised();
  CurlEasy easy(curl_easy_init());
  char error_buffer[CURL_ERROR_SIZE] = {};
  Outcome out;
  Reader reader{HeadTracker(easy.get(), policy), out};
  EXPECT_EQ(set_up_transfer(easy.get(), url, policy, TransferLimits{}, error_buffer), CURLE_OK);
  curl_easy_setopt(easy.get(), CURLOPT_HEADERDATA, &reader);
  curl_easy_setopt(
      easy.get(), CURLOPT_HEADERFUNCTION, +[](char* data, size_t size, size_t count, void* user) -> size_t {
        auto& reader = *static_cast<Reader*>(user);
        auto ended = reader.head.on_line(std::string_view(data, size * count));
        if (!ended) {
          reader.out.refusal = std::move(ended).error();
          return 0;
        }
        if (*ended) reader.out.final_status = **ended;
        return size * count;
      });
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &reader);
  curl_easy_setopt(
      easy.get(), CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* user) -> size_t {
        auto& reader = *static_cast<Reader*>(user);
        if (reader.head.final_head_seen()) reader.out.body.append(data, size * count);
        return size * count;
      });
  out.code = curl_easy_perform(easy.get());
  if (out.code != CURLE_OK) out.error = transfer_error_text(out.code, error_buffer);
  return out;
}

class TransferCore : public ::testing::Test {
 protected:
  void SetUp() override {
    // /hop/N redirects N times before the body, by 302 and 307 in turn.
    server.server().Get(R"(/hop/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
      const int left = std::stoi(req.matches[1]);
      if (left == 0) return res.set_content("abc", "application/octet-stream");
      res.set_redirect(server.url("/hop/" + std::to_string(left - 1)), left % 2 ? 302 : 307);
    });
    server.server().Get("/to-file",
                        [](const httplib::Request&, httplib::Response& res) { res.set_redirect("file:///etc/passwd"); });
    server.server().Get("/elsewhere", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("http://localhost:" + std::to_string(server.port()) + "/hop/0");
    });
    server.server().Get("/no-location", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "");
      res.set_content("moved nowhere", "text/plain");
    });
    server.server().Get("/cut", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(100, "application/octet-stream", [](size_t, size_t, httplib::DataSink& sink) {
        sink.write("only ten b", 10);
        return false;  // the connection ends 90 bytes short
      });
    });
    server.start();
  }

  testing::LoopbackServer server;
};

TEST_F(TransferCore, EachRedirectRowTakesATransferWhereItMayGo) {
  const std::string elsewhere = "http://localhost:" + std::to_string(server.port()) + "/hop/0";
  struct Case {
    const char* path;
    RedirectPolicy policy;
    std::optional<unsigned> final_status;
    const char* body;
    const char* refusal;  // the start of the check's text, or nullptr
    const char* error;    // part of libcurl's text, or nullptr for none
    std::size_t requests;
  };
  const Case cases[] = {
      // Up to ten hops in a row, whichever row follows.
      {"/hop/10", RedirectPolicy::anywhere_but_down, 200, "abc", nullptr, nullptr, 11},
      {"/hop/10", RedirectPolicy::same_origin, 200, "abc", nullptr, nullptr, 11},
      {"/hop/11", RedirectPolicy::anywhere_but_down, std::nullopt, "", nullptr, "Maximum (10) redirects followed", 11},
      {"/hop/11", RedirectPolicy::same_origin, std::nullopt, "", nullptr, "Maximum (10) redirects followed", 11},
      // The page's client gets every redirect as the answer and makes the next hop itself.
      {"/hop/3", RedirectPolicy::hop_by_hop, 302, "", nullptr, nullptr, 1},
      // Downloads go to any origin; uploads to none but their own, refused before the hop.
      {"/elsewhere", RedirectPolicy::anywhere_but_down, 200, "abc", nullptr, nullptr, 2},
      {"/elsewhere", RedirectPolicy::same_origin, std::nullopt, "", "redirect to another origin refused: ", nullptr, 1},
      // A redirect naming no target is not followed: it is the answer.
      {"/no-location", RedirectPolicy::anywhere_but_down, 302, "moved nowhere", nullptr, nullptr, 1},
      {"/no-location", RedirectPolicy::same_origin, 302, "moved nowhere", nullptr, nullptr, 1},
      // Only http and https, also along a redirect.
      {"/to-file", RedirectPolicy::anywhere_but_down, std::nullopt, "", nullptr, "file", 1},
      {"/to-file", RedirectPolicy::same_origin, std::nullopt, "", "redirect to another origin refused: ", nullptr, 1},
      // The update check's row speaks https alone: a plain http address is never asked.
      {"/hop/0", RedirectPolicy::https_only, std::nullopt, "", nullptr, "\"http\"", 0},
  };
  for (const auto& c : cases) {
    const std::size_t before = server.request_count();
    const Outcome out = perform(server.url(c.path), c.policy);
    const std::string what = std::string(c.path) + " row " + std::to_string(static_cast<int>(c.policy));
    EXPECT_EQ(out.final_status, c.final_status) << what;
    EXPECT_EQ(out.body, c.body) << what;
    if (c.refusal != nullptr) {
      ASSERT_TRUE(out.refusal) << what;
      EXPECT_TRUE(out.refusal->starts_with(c.refusal)) << what << ": " << *out.refusal;
    } else {
      EXPECT_FALSE(out.refusal) << what << ": " << out.refusal.value_or("");
    }
    if (c.error != nullptr) {
      EXPECT_NE(out.error.find(c.error), std::string::npos) << what << ": " << out.error;
    } else if (!c.refusal) {
      EXPECT_EQ(out.code, CURLE_OK) << what << ": " << out.error;
    }
    EXPECT_EQ(server.request_count() - before, c.requests) << what;
  }
  // The refused hop names where it would have gone.
  const Outcome refused = perform(server.url("/elsewhere"), RedirectPolicy::same_origin);
  EXPECT_EQ(refused.refusal.value_or(""), "redirect to another origin refused: " + elsewhere);
}

TEST_F(TransferCore, ABodyCutShortEndsAfterTheHeadWithLibcurlsText) {
  for (RedirectPolicy policy :
       {RedirectPolicy::anywhere_but_down, RedirectPolicy::same_origin, RedirectPolicy::hop_by_hop}) {
    const Outcome out = perform(server.url("/cut"), policy);
    EXPECT_EQ(out.final_status, 200u);
    EXPECT_EQ(out.code, CURLE_PARTIAL_FILE);
    EXPECT_EQ(out.body, "only ten b");
    // One line of libcurl's own, with nothing trailing that would break the caller's message.
    EXPECT_FALSE(out.error.empty());
    EXPECT_NE(out.error.back(), '\n');
  }
}

}  // namespace
}  // namespace brassmoor
