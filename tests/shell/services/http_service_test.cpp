// The page's HTTP service through its five commands, as the bridge calls them.
#include <gtest/gtest.h>

#include "common/encoding.hpp"
#include "shell/services/http_service.hpp"
#include "support/loopback_server.hpp"
#include "support/ipc_fakes.hpp"

namespace {

using namespace brassmoor;
using namespace brassmoor::shell;
using brassmoor::testing::recording_reply;

// Builds a scope from allow patterns only, with no deny patterns. A pattern that does not parse is
// reported through EXPECT_TRUE before the value is taken.
UrlScope scope_of(std::vector<std::string_view> allow) {
  auto scope = UrlScope::from_patterns(allow, {});
  EXPECT_TRUE(scope.has_value());
  return std::move(scope).value();
}

TEST(FetchArgs, RefusesUrlsOutsideTheScopeWithTheUrlAsGiven) {
  auto scope = std::make_shared<const UrlScope>(scope_of({"http://localhost:3001/*"}));
  // The refused URLs include another port, another scheme, a file URL, text that is no URL at all,
  // and a host given as an address instead of a name. The error echoes each one exactly as it was
  // passed.
  for (std::string url : {"http://localhost:5173/", "https://localhost:3001/x", "file:///etc/passwd", "not a url",
                          "http://127.0.0.1:3001/"}) {
    auto request =
        read_fetch_args(Json{{"method", "GET"}, {"url", url}, {"headers", Json::array()}, {"body", nullptr}}, scope);
    ASSERT_FALSE(request.has_value()) << url;
    EXPECT_EQ(request.error(), "url not allowed on the configured scope: " + url);
  }
  // An accepted URL comes back normalised: the host is lower-cased and "/api/../api" collapses to
  // "/api".
  auto inside = read_fetch_args(Json{{"method", "GET"}, {"url", "http://LOCALHOST:3001/api/../api/me"}}, scope);
  ASSERT_TRUE(inside.has_value()) << inside.error();
  EXPECT_EQ(inside->url, "http://localhost:3001/api/me");
}

TEST(FetchArgs, RefusesMalformedArguments) {
  auto scope = std::make_shared<const UrlScope>(scope_of({"http://localhost:3001/*"}));
  const Json ok_url = "http://localhost:3001/";
  // Type errors start with the argument and the command. The last case is a rule between
  // arguments, checked after the types are read, so its text has no such prefix.
  const std::pair<Json, std::string> cases[] = {
      {Json{{"url", ok_url}}, "invalid args `method` for command `fetch`: command fetch missing required key method"},
      {Json{{"method", 1}, {"url", ok_url}},
       "invalid args `method` for command `fetch`: invalid type: integer `1`, expected a string"},
      {Json{{"method", "GET"}}, "invalid args `url` for command `fetch`: command fetch missing required key url"},
      {Json{{"method", "GET"}, {"url", ok_url}, {"headers", Json::array({Json::array({"a"})})}},
       "invalid args `headers` for command `fetch`: invalid type: sequence, expected a [name, value] pair of strings"},
      {Json{{"method", "POST"}, {"url", ok_url}, {"body", Json::array({1, 256})}},
       "invalid args `body` for command `fetch`: invalid type: integer `256`, expected a byte"},
      {Json{{"method", "POST"}, {"url", ok_url}, {"body", "text"}},
       "invalid args `body` for command `fetch`: invalid type: string \"text\", expected a sequence of bytes"},
      {Json{{"method", "GET"}, {"url", ok_url}, {"body", Json::array({65})}}, "a GET or HEAD request cannot have a body"},
  };
  for (const auto& [args, text] : cases) {
    auto request = read_fetch_args(args, scope);
    ASSERT_FALSE(request.has_value()) << args.dump();
    EXPECT_EQ(request.error(), text);
  }
}

class HttpServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This route answers 401 and echoes the Authorization header it received back as X-Seen-Token,
    // which lets a test see what was actually sent.
    m_server.server().Get("/api/auth/me", [](const httplib::Request& req, httplib::Response& res) {
      res.status = 401;
      res.set_header("X-Seen-Token", req.get_header_value("Authorization"));
      res.set_content(R"({"error":{"code":"unauthorized"}})", "application/json");
    });
    m_server.server().Post("/api/echo", [](const httplib::Request& req, httplib::Response& res) {
      // The echo route returns the request body unchanged, so the bytes sent can be compared with
      // the bytes received.
      res.set_content(req.body, "application/octet-stream");
    });
    m_server.start();
  }

  // Sends one command. handle must accept it by returning true, and then the call blocks on the
  // recorded reply. A command that is never answered turns into a "no answer" failure, so the test
  // can go on.
  Result<Json> call(std::string_view command, const Json& args) {
    auto reply = recording_reply();
    EXPECT_TRUE(m_service.handle(command, args, reply, m_env)) << command;
    auto answer = reply->wait();
    EXPECT_TRUE(answer.has_value()) << command << " was never answered";
    return answer ? *answer : Result<Json>(fail("no answer"));
  }

  brassmoor::testing::LoopbackServer m_server;
  brassmoor::testing::ThreadRunner m_runner;
  // m_runner is declared before m_env, so it is built first and can be handed to it.
  ServiceEnv m_env{m_runner, nullptr, nullptr};
  HttpService m_service{scope_of({"http://127.0.0.1:*/api/*"})};
};

TEST_F(HttpServiceTest, AnErrorStatusResolvesWithItsHeadersAndBody) {
  // fetch only registers the request and answers with an unsigned request id. Nothing reaches the
  // server until fetch_send is called with that id.
  auto rid = call("fetch", Json{{"method", "GET"},
                                {"url", m_server.url("/api/auth/me")},
                                {"headers", Json::array({Json::array({"Authorization", "Bearer abc"})})},
                                {"body", nullptr}});
  ASSERT_TRUE(rid.has_value()) << rid.error();
  ASSERT_TRUE(rid->is_number_unsigned());

  // fetch_send answers with the status, its reason text, the final URL, the header pairs and a new
  // id for reading the body.
  auto head = call("fetch_send", Json{{"rid", *rid}});
  ASSERT_TRUE(head.has_value()) << head.error();
  EXPECT_EQ((*head)["status"], 401);
  EXPECT_EQ((*head)["statusText"], "Unauthorized");
  EXPECT_EQ((*head)["url"], m_server.url("/api/auth/me"));
  EXPECT_NE((*head)["rid"], *rid) << "the body has an id of its own";
  bool saw_token = false;
  for (const Json& pair : (*head)["headers"]) {
    ASSERT_TRUE(pair.is_array() && pair.size() == 2);
    if (pair[0] == "X-Seen-Token") saw_token = pair[1] == "Bearer abc";
  }
  EXPECT_TRUE(saw_token);

  // The body is read chunk by chunk until one says done. The concatenated chunk texts are compared
  // with the base64 of the whole body.
  std::string body;
  for (;;) {
    auto chunk = call("fetch_read_body", Json{{"rid", (*head)["rid"]}});
    ASSERT_TRUE(chunk.has_value()) << chunk.error();
    body += (*chunk)["chunk"].get<std::string>();
    if ((*chunk)["done"] == true) break;
  }
  EXPECT_EQ(body, base64_encode(R"({"error":{"code":"unauthorized"}})"));
}

TEST_F(HttpServiceTest, BodyBytesGoOutAndComeBackAsBase64) {
  // The explicit length of 10 keeps the leading NUL byte and everything after it, which a
  // constructor from a plain char pointer would stop at.
  const std::string bytes("\x00\xff\x10 binary", 10);
  Json body = Json::array();
  // Each byte goes out as a JSON number from 0 to 255, taken through unsigned char so that 0xff is
  // 255 and not negative.
  for (unsigned char c : bytes) body.push_back(c);
  auto rid =
      call("fetch",
           Json{{"method", "POST"}, {"url", m_server.url("/api/echo")}, {"headers", Json::array()}, {"body", body}});
  ASSERT_TRUE(rid.has_value()) << rid.error();
  auto head = call("fetch_send", Json{{"rid", *rid}});
  ASSERT_TRUE(head.has_value()) << head.error();
  std::string received;
  for (;;) {
    auto chunk = call("fetch_read_body", Json{{"rid", (*head)["rid"]}});
    ASSERT_TRUE(chunk.has_value()) << chunk.error();
    received += (*chunk)["chunk"].get<std::string>();
    if ((*chunk)["done"] == true) break;
  }
  EXPECT_EQ(received, base64_encode(bytes));
}

TEST_F(HttpServiceTest, CancelsAnswerNullAndASendAfterCancelIsRefused) {
  auto rid = call("fetch", Json{{"method", "GET"}, {"url", m_server.url("/api/auth/me")}});
  ASSERT_TRUE(rid.has_value());
  // Cancelling a live id answers null, and afterwards that id can no longer be sent. Cancelling an
  // id that was never issued also answers null.
  EXPECT_TRUE(call("fetch_cancel", Json{{"rid", *rid}})->is_null());
  EXPECT_FALSE(call("fetch_send", Json{{"rid", *rid}}).has_value());
  EXPECT_TRUE(call("fetch_cancel", Json{{"rid", 987654}})->is_null());
  EXPECT_TRUE(call("fetch_cancel_body", Json{{"rid", 987654}})->is_null());
  // A rid that is not a number is refused with a type error that names fetch_send.
  auto bad = call("fetch_send", Json{{"rid", "one"}});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(),
            "invalid args `rid` for command `fetch_send`: invalid type: string \"one\", expected a request id");
}

TEST_F(HttpServiceTest, AnswersNotFoundForOtherCommands) {
  // handle returns false for a command it does not own, and no reply is then expected.
  EXPECT_FALSE(m_service.handle("fetch_all", Json::object(), recording_reply(), m_env));
}

}  // namespace
