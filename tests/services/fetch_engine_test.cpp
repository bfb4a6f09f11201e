// The HTTP service's engine against a real loopback server.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>

#include "shell/services/fetch_engine.hpp"
#include "support/ipc_fakes.hpp"
#include "support/loopback_server.hpp"

namespace {

using namespace brassmoor;
using namespace brassmoor::shell;
using namespace std::chrono_literals;

std::string header_value(const HeaderPairs& headers, std::string_view name) {
  for (const auto& [key, value] : headers)
    if (key == name) return value;
  return "<none>";
}

// Each test gets a fresh loopback server with fixed routes and a FetchEngine driven by a
// ThreadRunner. The engine answers through callbacks, so send and read wrap each callback in a
// promise and block until it fires.
class FetchEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& server = m_server.server();
    server.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("X-Greeting", "hi");
      res.set_content("hello world", "text/plain");
    });
    server.Get("/private", [](const httplib::Request&, httplib::Response& res) {
      res.status = 401;
      res.set_content(R"({"error":"unauthorized"})", "application/json");
    });
    server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_header("X-Method", req.method);
      res.set_header("X-Content-Type", req.get_header_value("Content-Type"));
      res.set_header("X-Token", req.get_header_value("Authorization"));
      res.set_header("X-Cookie", req.has_header("Cookie") ? "sent" : "none");
      res.set_content(req.body, "application/octet-stream");
    });
    server.Put("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_header("X-Method", req.method);
      res.set_content(req.body, "application/octet-stream");
    });
    server.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hello"); });
    // /redirect/<status>/<path...>: answers <status> with Location /<path...>.
    server.Post(R"(/redirect/(\d+)/(.*))", [](const httplib::Request& req, httplib::Response& res) {
      res.set_redirect("/" + req.matches[2].str(), std::stoi(req.matches[1].str()));
    });
    server.Get(R"(/redirect/(\d+)/(.*))", [](const httplib::Request& req, httplib::Response& res) {
      res.set_redirect("/" + req.matches[2].str(), std::stoi(req.matches[1].str()));
    });
    server.Get("/moved-with-body", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/hello");
      res.set_content("moved", "text/plain");
    });
    // /loop redirects to itself, so only a client's redirect limit stops it.
    server.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
    server.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_header("X-Method", req.method);
      res.set_header("X-Content-Type", req.has_header("Content-Type") ? req.get_header_value("Content-Type") : "none");
      res.set_content(req.body, "application/octet-stream");
    });
    server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      std::string body;
      // The body is 300000 bytes cycling a to z, so byte 299999 must be 'a' + 299999 % 26. A lost
      // or reordered piece shows in the size or in that byte.
      for (int i = 0; i < 300000; ++i) body += static_cast<char>('a' + i % 26);
      res.set_content(body, "text/plain");
    });
    server.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      // Headers and a first piece now, the rest only when the test lets it go (a type the
      // server does not compress, or it would hold everything back until the end).
      res.set_chunked_content_provider("application/octet-stream", [this](std::size_t offset, httplib::DataSink& sink) {
        // The first call writes five bytes and returns at once, so the head and "first" go out.
        // The next call blocks until release() runs.
        if (offset == 0) {
          sink.write("first", 5);
          return true;
        }
        std::unique_lock lock(m_mutex);
        // With its predicate and a 5 s bound, the wait ends even if a test never releases, so the
        // server can still stop.
        m_release.wait_for(lock, 5s, [this] { return m_released; });
        sink.done();
        return true;
      });
    });
    server.Get("/slow-head", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(m_mutex);
      // The whole response, head included, is held back until release, so a send stays pending
      // long enough to be cancelled.
      m_release.wait_for(lock, 5s, [this] { return m_released; });
      res.set_content("late", "text/plain");
    });
    m_server.start();
  }

  void TearDown() override {
    // Releasing on teardown ends any handler still waiting in /stall or /slow-head before the
    // members are destroyed.
    release();
  }

  void release() {
    {
      std::lock_guard lock(m_mutex);
      // m_released is set under the mutex before the notify, so a handler that is testing the
      // predicate cannot miss the change.
      m_released = true;
    }
    m_release.notify_all();
  }

  // The callback captures this frame's promise by reference, and future.get() keeps the frame
  // alive until the callback has run. A send whose callback never fires blocks here.
  Result<FetchHead> send(std::uint64_t rid) {
    std::promise<Result<FetchHead>> promise;
    auto future = promise.get_future();
    m_engine.send(rid, [&](Result<FetchHead> head) { promise.set_value(std::move(head)); });
    return future.get();
  }

  Result<BodyChunk> read(std::uint64_t body_id) {
    std::promise<Result<BodyChunk>> promise;
    auto future = promise.get_future();
    m_engine.read_body(body_id, [&](Result<BodyChunk> chunk) { promise.set_value(std::move(chunk)); });
    return future.get();
  }

  // Reads until done; the text of every chunk joined.
  Result<std::string> read_all(std::uint64_t body_id, int* chunks = nullptr) {
    std::string out;
    for (int count = 1;; ++count) {
      auto chunk = read(body_id);
      if (!chunk) return fail(chunk.error());
      out += chunk->bytes;
      if (chunk->done) {
        if (chunks) *chunks = count;
        return out;
      }
    }
  }

  // Registers a request for a path on this loopback server and returns its id. The tests send it
  // later by passing that id to send.
  std::uint64_t open(std::string method, const std::string& path, HeaderPairs headers = {},
                     std::optional<std::string> body = std::nullopt) {
    return m_engine.open({std::move(method), m_server.url(path), std::move(headers), std::move(body)});
  }

  // Declared first so the server's handlers can still use them while it stops.
  std::mutex m_mutex;
  std::condition_variable m_release;
  // Stays true once set, so every later wait in the handlers returns at once.
  bool m_released = false;
  brassmoor::testing::LoopbackServer m_server;
  brassmoor::testing::ThreadRunner m_runner;  // joined before the server stops
  // Members are destroyed in reverse order, so the engine goes first, then the runner it
  // references, and then the server.
  FetchEngine m_engine{m_runner};
};

// A plain GET: the head carries the status, reason text, final URL and headers, and the body is
// fetched separately through body_id.
TEST_F(FetchEngineTest, GetAnswersStatusHeadersAndBody) {
  auto head = send(open("GET", "/hello"));
  ASSERT_TRUE(head.has_value()) << head.error();
  EXPECT_EQ(head->status, 200u);
  EXPECT_EQ(head->status_text, "OK");
  EXPECT_EQ(head->url, m_server.url("/hello"));
  EXPECT_EQ(header_value(head->headers, "X-Greeting"), "hi");
  EXPECT_EQ(header_value(head->headers, "Content-Type"), "text/plain");
  auto body = read_all(head->body_id);
  ASSERT_TRUE(body.has_value()) << body.error();
  EXPECT_EQ(*body, "hello world");
  // The body is gone once read to its end.
  EXPECT_FALSE(read(head->body_id).has_value());
}

// A 401 still yields a head and a readable body. The status alone does not make send fail.
TEST_F(FetchEngineTest, AnErrorStatusIsAnOrdinaryResponse) {
  auto head = send(open("GET", "/private"));
  ASSERT_TRUE(head.has_value()) << head.error();
  EXPECT_EQ(head->status, 401u);
  EXPECT_EQ(head->status_text, "Unauthorized");
  EXPECT_EQ(read_all(head->body_id).value(), R"({"error":"unauthorized"})");
}

TEST_F(FetchEngineTest, SendsMethodHeadersAndBodyAsGiven) {
  // The echo route reflects the method, Content-Type, Authorization and the presence of Cookie
  // back as X- headers, so each can be checked from the response. No Cookie header is added.
  auto head = send(open("POST", "/echo", {{"Authorization", "Bearer t0k"}, {"Content-Type", "application/json"}},
                        std::string(R"({"a":1})")));
  ASSERT_TRUE(head.has_value()) << head.error();
  EXPECT_EQ(header_value(head->headers, "X-Method"), "POST");
  EXPECT_EQ(header_value(head->headers, "X-Content-Type"), "application/json");
  EXPECT_EQ(header_value(head->headers, "X-Token"), "Bearer t0k");
  EXPECT_EQ(header_value(head->headers, "X-Cookie"), "none");
  EXPECT_EQ(read_all(head->body_id).value(), R"({"a":1})");

  // A string body without a Content-Type header is labelled "text/plain;charset=UTF-8".
  auto untyped = send(open("POST", "/echo", {}, std::string("plain")));
  ASSERT_TRUE(untyped.has_value());
  EXPECT_EQ(header_value(untyped->headers, "X-Content-Type"), "text/plain;charset=UTF-8");
  (void)read_all(untyped->body_id);

  // A body of 8 bytes, two of them control bytes, must come back byte for byte over PUT.
  auto put = send(open("PUT", "/echo", {}, std::string("\x01\x02 bytes", 8)));
  ASSERT_TRUE(put.has_value());
  EXPECT_EQ(header_value(put->headers, "X-Method"), "PUT");
  EXPECT_EQ(read_all(put->body_id).value(), std::string("\x01\x02 bytes", 8));
}

TEST_F(FetchEngineTest, FollowsRedirectsAndReportsTheFinalUrl) {
  // The redirect's own "moved" body is dropped, and the URL and body reported are those of /hello.
  auto with_body = send(open("GET", "/moved-with-body"));
  ASSERT_TRUE(with_body.has_value()) << with_body.error();
  EXPECT_EQ(with_body->url, m_server.url("/hello"));
  EXPECT_EQ(read_all(with_body->body_id).value(), "hello world");

  auto head = send(open("GET", "/moved"));
  ASSERT_TRUE(head.has_value()) << head.error();
  EXPECT_EQ(head->status, 200u);
  EXPECT_EQ(head->url, m_server.url("/hello"));
  EXPECT_EQ(header_value(head->headers, "X-Greeting"), "hi");
  EXPECT_EQ(read_all(head->body_id).value(), "hello world");
}

// A RedirectRule is asked about each redirect target before the engine follows it, and a refusal
// becomes the send's error. Three paths are covered: a 302 on GET, a 307 on a POST with a body and
// an API key, and a 301 onto /away that then leaves the server.
TEST_F(FetchEngineTest, EachRedirectIsAskedForBeforeItIsFollowed) {
  brassmoor::testing::LoopbackServer elsewhere;
  elsewhere.server().Get("/.*", [](const httplib::Request&, httplib::Response& res) { res.set_content("taken", "text/plain"); });
  elsewhere.server().Post("/.*", [](const httplib::Request&, httplib::Response& res) { res.set_content("taken", "text/plain"); });
  elsewhere.start();
  m_server.server().Get("/away", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(elsewhere.url("/stolen"), 302);
  });
  m_server.server().Post("/away", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(elsewhere.url("/stolen"), 307);
  });
  const std::string own = m_server.url("/");
  std::vector<std::string> asked;
  // Accepts a URL only when it starts with this server's root, and records every URL it is asked
  // about.
  RedirectRule only_own = [&](const std::string& url) -> Result<std::string> {
    asked.push_back(url);
    if (!url.starts_with(own)) return fail("url not allowed on the configured scope: " + url);
    return url;
  };
  for (const auto& [method, path] : {std::pair{"GET", "/away"}, {"POST", "/away"}, {"GET", "/redirect/301/away"}}) {
    asked.clear();
    FetchRequest request{method, m_server.url(path), {{"X-Api-Key", "k"}}, std::nullopt, only_own};
    if (std::string_view(method) == "POST") request.body = "password=brass";
    auto head = send(m_engine.open(std::move(request)));
    ASSERT_FALSE(head.has_value()) << path;
    EXPECT_EQ(head.error(), "url not allowed on the configured scope: " + elsewhere.url("/stolen")) << path;
    EXPECT_EQ(asked.back(), elsewhere.url("/stolen"));
  }
  // A count of zero shows that each refusal came before any connection to the other server.
  EXPECT_EQ(elsewhere.request_count(), 0u) << "nothing reaches a refused address";

  // A redirect that stays on this server passes the same rule and completes normally.
  auto inside = send(m_engine.open({"GET", m_server.url("/moved"), {}, std::nullopt, only_own}));
  ASSERT_TRUE(inside.has_value()) << inside.error();
  EXPECT_EQ(inside->url, m_server.url("/hello"));
  EXPECT_EQ(read_all(inside->body_id).value(), "hello world");
}

TEST_F(FetchEngineTest, RedirectsRewriteTheRequestAsFetchDoes) {
  struct Case {
    const char* path;
    const char* method;
    const char* body;
    const char* content_type;
  };
  // 307 and 308 repeat method and body; 301 and 302 turn POST into GET; 303 turns anything
  // but GET and HEAD into GET, without the body and its headers.
  const Case cases[] = {
      {"/redirect/307/echo", "POST", "name=quarn", "text/plain;charset=UTF-8"},
      {"/redirect/308/echo", "POST", "name=quarn", "text/plain;charset=UTF-8"},
      {"/redirect/302/echo", "GET", "", "none"},
      {"/redirect/301/echo", "GET", "", "none"},
      {"/redirect/303/echo", "GET", "", "none"},
  };
  for (const auto& c : cases) {
    // Every case sends the same POST with a body. The echo route's X-Method, X-Content-Type and
    // body then show what the final request carried.
    auto head = send(open("POST", c.path, {}, std::string("name=quarn")));
    ASSERT_TRUE(head.has_value()) << c.path << ": " << head.error();
    EXPECT_EQ(head->status, 200u) << c.path;
    EXPECT_EQ(head->url, m_server.url("/echo")) << c.path;
    EXPECT_EQ(header_value(head->headers, "X-Method"), c.method) << c.path;
    EXPECT_EQ(header_value(head->headers, "X-Content-Type"), c.content_type) << c.path;
    EXPECT_EQ(read_all(head->body_id).value(), c.body) << c.path;
  }
}

// The first request and 20 followed hops reach the server, 21 in all. The reason for failing on
// the 21st redirect follows the "request to <url> failed: " prefix.
TEST_F(FetchEngineTest, TwentyRedirectsInARowAreTheLimit) {
  auto head = send(open("GET", "/loop"));
  ASSERT_FALSE(head.has_value());
  EXPECT_EQ(head.error(), "request to " + m_server.url("/loop") + " failed: Maximum (20) redirects followed");
  EXPECT_EQ(m_server.request_count(), 21u);
}

// The size and the last byte of the a-to-z cycle show that every piece arrived and was joined in
// order.
TEST_F(FetchEngineTest, ABodyArrivesWholeOverSeveralChunks) {
  auto head = send(open("GET", "/big"));
  ASSERT_TRUE(head.has_value()) << head.error();
  int chunks = 0;
  auto body = read_all(head->body_id, &chunks);
  ASSERT_TRUE(body.has_value()) << body.error();
  ASSERT_EQ(body->size(), 300000u);
  EXPECT_EQ((*body)[299999], static_cast<char>('a' + 299999 % 26));
}

TEST_F(FetchEngineTest, ARefusedConnectionGivesNoResponse) {
  // No server is expected on loopback port 1. The error must start with the request's URL, and the
  // rest of the text is not checked.
  std::uint64_t rid = m_engine.open({"GET", "http://127.0.0.1:1/none", {}, std::nullopt});
  auto head = send(rid);
  ASSERT_FALSE(head.has_value());
  EXPECT_TRUE(head.error().starts_with("request to http://127.0.0.1:1/none failed: ")) << head.error();
}

// The 50 ms sleep lets the request reach /slow-head, whose handler holds the head back. After
// cancel, the pending send callback must fire within 3 s with "request cancelled", and the id must
// be retired.
TEST_F(FetchEngineTest, CancelBeforeTheHeadRejectsTheSend) {
  std::uint64_t rid = open("GET", "/slow-head");
  std::promise<Result<FetchHead>> promise;
  m_engine.send(rid, [&](Result<FetchHead> head) { promise.set_value(std::move(head)); });
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(m_engine.cancel(rid).has_value());
  auto future = promise.get_future();
  ASSERT_EQ(future.wait_for(3s), std::future_status::ready);
  auto head = future.get();
  ASSERT_FALSE(head.has_value());
  EXPECT_EQ(head.error(), "request cancelled");
  EXPECT_FALSE(m_engine.cancel(rid).has_value());  // nothing left to cancel
}

// After the first piece of /stall, a second read waits on a body the server keeps open.
// cancel_body must answer that waiting read with an error and retire the body id.
TEST_F(FetchEngineTest, CancelBodyAnswersAWaitingRead) {
  auto head = send(open("GET", "/stall"));
  ASSERT_TRUE(head.has_value()) << head.error();
  auto first = read(head->body_id);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->bytes, "first");
  EXPECT_FALSE(first->done);

  std::promise<Result<BodyChunk>> promise;
  m_engine.read_body(head->body_id, [&](Result<BodyChunk> chunk) { promise.set_value(std::move(chunk)); });
  EXPECT_TRUE(m_engine.cancel_body(head->body_id).has_value());
  auto future = promise.get_future();
  ASSERT_EQ(future.wait_for(3s), std::future_status::ready);
  EXPECT_FALSE(future.get().has_value());
  EXPECT_FALSE(read(head->body_id).has_value());
}

// No id 999 has been issued, so every entry point refuses it. A request id is also used up by its
// first send.
TEST_F(FetchEngineTest, UnknownIdsAreRefused) {
  EXPECT_FALSE(send(999).has_value());
  EXPECT_FALSE(read(999).has_value());
  EXPECT_FALSE(m_engine.cancel(999).has_value());
  EXPECT_FALSE(m_engine.cancel_body(999).has_value());
  std::uint64_t rid = open("GET", "/hello");
  auto head = send(rid);
  ASSERT_TRUE(head.has_value());
  EXPECT_FALSE(send(rid).has_value()) << "a request goes out once";
  (void)read_all(head->body_id);
}

// validate_fetch_request is checked on its own, with nothing sent. A method with a space or an
// empty method is malformed, and the forbidden list matches regardless of case, as "connect"
// shows. An empty body string on HEAD still counts as a body.
TEST(FetchRequestRules, RefusesWhatFetchRefuses) {
  const std::pair<FetchRequest, std::string> cases[] = {
      {{"G ET", "http://localhost:3001/", {}, std::nullopt}, "invalid HTTP method: G ET"},
      {{"", "http://localhost:3001/", {}, std::nullopt}, "invalid HTTP method: "},
      {{"connect", "http://localhost:3001/", {}, std::nullopt}, "HTTP method connect is not allowed"},
      {{"TRACE", "http://localhost:3001/", {}, std::nullopt}, "HTTP method TRACE is not allowed"},
      {{"GET", "http://localhost:3001/", {}, std::string("x")}, "a GET or HEAD request cannot have a body"},
      {{"head", "http://localhost:3001/", {}, std::string()}, "a GET or HEAD request cannot have a body"},
      // Header splitting: a name or value that would smuggle another header line.
      {{"GET", "http://localhost:3001/", {{"X-A\r\nX-B", "1"}}, std::nullopt}, "invalid header name: X-A\r\nX-B"},
      {{"GET", "http://localhost:3001/", {{"X-A", "1\r\nX-B: 2"}}, std::nullopt}, "invalid value for header X-A"},
      {{"GET", "http://localhost:3001/", {{"", "1"}}, std::nullopt}, "invalid header name: "},
  };
  for (const auto& [request, text] : cases) {
    Status status = validate_fetch_request(request);
    ASSERT_FALSE(status.has_value()) << text;
    EXPECT_EQ(status.error(), text);
  }
  // PATCH with a body and a header whose value is empty passes.
  EXPECT_TRUE(validate_fetch_request({"PATCH", "http://localhost:3001/", {{"X-Empty", ""}}, std::string("{}")}).has_value());
}

}  // namespace
