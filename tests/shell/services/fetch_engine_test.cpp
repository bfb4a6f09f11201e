// The HTTP service's engine against a real loopback server.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <iterator>
#include <mutex>
#include <set>

#include "common/ascii_case.hpp"
#include "shell/services/fetch_engine.hpp"
#include "support/eventually.hpp"
#include "support/loopback_server.hpp"
#include "support/scoped_locale.hpp"
#include "support/stalling_server.hpp"
#include "support/wire_recorder.hpp"

namespace {

using namespace brassmoor;
using namespace brassmoor::shell;
using namespace std::chrono_literals;

// The byte counts below are expressed in this unit, as in 128 * k_mib for the /huge body.
constexpr std::size_t k_mib = 1024 * 1024;

// `text` percent-encoded for a query value.
std::string query_value(std::string_view text) {
  // Unreserved characters are kept. Every other byte becomes '%' followed by its high and low
  // nibble in upper-case hex, so ':' (0x3A) gives "%3A" and a space gives "%20".
  static constexpr char k_hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (ascii_is_alnum(static_cast<char>(c)) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(k_hex[c >> 4]);
      out.push_back(k_hex[c & 0xF]);
    }
  }
  return out;
}

// The byte at `offset` of the /huge body.
char huge_byte(std::size_t offset) { return static_cast<char>('a' + (offset / 4096) % 26); }

std::string header_value(const HeaderPairs& headers, std::string_view name) {
  for (const auto& [key, value] : headers)
    if (key == name) return value;
  return "<none>";
}


// One request as it arrived on the wire.
struct WireRequest {
  std::string request_line;
  HeaderPairs headers;
  std::string rest;  // everything after the head: the body, and whatever else was sent
};

// Splits the request at its first blank line. If there is none, the whole text is the head and
// rest is empty. A header line without a colon keeps the whole line as its name and gets an empty
// value.
WireRequest parse_wire(const std::string& raw) {
  WireRequest request;
  const std::size_t end = raw.find("\r\n\r\n");
  const std::string head = raw.substr(0, end);
  request.rest = end == std::string::npos ? "" : raw.substr(end + 4);
  std::size_t at = 0;
  // Stops once `at` passes the end of the head. For "A\r\nB" the first line ends at 1 and `at`
  // becomes 3; the second ends at 4 and `at` becomes 6, ending the loop.
  for (bool first = true; at <= head.size(); first = false) {
    std::size_t next = head.find("\r\n", at);
    if (next == std::string::npos) next = head.size();
    const std::string line = head.substr(at, next - at);
    at = next + 2;
    if (first) {
      request.request_line = line;
      continue;
    }
    const std::size_t colon = line.find(':');
    std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    request.headers.emplace_back(line.substr(0, colon), value);
  }
  return request;
}

// Names are matched ignoring case and every match is kept in order. The wire tests can therefore
// see a duplicated header or a value sent next to the client's own.
std::vector<std::string> values_named(const HeaderPairs& headers, std::string_view name) {
  std::vector<std::string> out;
  for (const auto& [key, value] : headers)
    if (equals_ignoring_case(key, name)) out.push_back(value);
  return out;
}

// The ids of this process's threads.
std::set<std::string> thread_ids() {
  std::set<std::string> ids;
  // Each entry in /proc/self/task is named by a thread id; the "." and ".." entries are skipped.
  DIR* tasks = opendir("/proc/self/task");
  while (dirent* entry = readdir(tasks))
    if (entry->d_name[0] != '.') ids.insert(entry->d_name);
  closedir(tasks);
  return ids;
}

// Sends a request with `engine` and reads its body to the end: the head, or why there is none.
Result<FetchHead> fetch_through(FetchEngine& engine, FetchRequest request) {
  // Each callback fills a promise that this thread then blocks on. Capturing by reference works
  // because get() returns only after the callback has run. Chunks are read and dropped until one
  // is marked done, and the first read error is returned in place of the head.
  std::promise<Result<FetchHead>> sent;
  engine.send(engine.open(std::move(request)), [&](Result<FetchHead> head) { sent.set_value(std::move(head)); });
  Result<FetchHead> head = sent.get_future().get();
  if (!head) return head;
  for (;;) {
    std::promise<Result<BodyChunk>> read;
    engine.read_body(head->body_id, [&](Result<BodyChunk> chunk) { read.set_value(std::move(chunk)); });
    Result<BodyChunk> chunk = read.get_future().get();
    if (!chunk) return fail(chunk.error());
    if (chunk->done) return head;
  }
}

class FetchEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& server = m_server.server();
    // Each route below serves one behaviour that the tests rely on: plain responses, echoes of
    // what was received, redirects, and responses held back until release().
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
    // Redirects to itself without end, which is what the redirect limit test counts.
    server.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
    server.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_header("X-Method", req.method);
      res.set_header("X-Content-Type", req.has_header("Content-Type") ? req.get_header_value("Content-Type") : "none");
      res.set_content(req.body, "application/octet-stream");
    });
    server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      std::string body;
      for (int i = 0; i < 300000; ++i) body += static_cast<char>('a' + i % 26);
      res.set_content(body, "text/plain");
    });
    server.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      // Headers and a first piece now, the rest only when the test lets it go (a type the
      // server does not compress, or it would hold everything back until the end).
      res.set_chunked_content_provider("application/octet-stream", [this](std::size_t offset, httplib::DataSink& sink) {
        if (offset == 0) {
          sink.write("first", 5);
          return true;
        }
        // Waits for release() or 5 seconds, whichever comes first, and then ends the body.
        std::unique_lock lock(m_mutex);
        m_release.wait_for(lock, 5s, [this] { return m_released; });
        sink.done();
        return true;
      });
    });
    // Holds the request before any response is written, so the head stays pending until release()
    // or 5 seconds.
    server.Get("/slow-head", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(m_mutex);
      m_release.wait_for(lock, 5s, [this] { return m_released; });
      res.set_content("late", "text/plain");
    });
    // /to?status=N&target=T: answers N with Location T, as given.
    server.Get("/to", [](const httplib::Request& req, httplib::Response& res) {
      // std::stoi throws if "status" is missing; every caller in this file passes it.
      res.status = std::stoi(req.get_param_value("status"));
      if (req.has_param("target")) res.set_header("Location", req.get_param_value("target"));
    });
    // The credentials that reached this server, as a header each.
    server.Get("/headers", [](const httplib::Request& req, httplib::Response& res) {
      for (const char* name : {"Authorization", "Cookie", "Proxy-Authorization", "X-Api-Key"})
        res.set_header(std::string("X-Got-") + name, req.has_header(name) ? req.get_header_value(name) : "<none>");
    });
    // /huge: m_huge_size bytes, counted as the server hands them to the socket.
    server.Get("/huge", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(m_huge_size, "application/octet-stream",
                               [this](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 // Writes blocks of at most 64 KiB. Only the blocks the sink
                                 // accepted are added to m_huge_sent, and a refused write ends the
                                 // transfer.
                                 std::string block(std::min<std::size_t>(length, 64 * 1024), '\0');
                                 for (std::size_t i = 0; i < block.size(); ++i) block[i] = huge_byte(offset + i);
                                 if (!sink.write(block.data(), block.size())) return false;
                                 m_huge_sent += block.size();
                                 return true;
                               });
    });
    // A paused transfer leaves the server blocked in a write for as long as the test waits.
    server.set_write_timeout(60, 0);
    // Runs after every route is registered.
    m_server.start();
  }

  // Waits until the server has not sent a byte of /huge for a while (or gives up after 30 s);
  // what it sent by then.
  std::size_t huge_sent_once_still() {
    // Samples every 100 ms. It stops after 10 unchanged samples in a row (about a second of
    // stillness) or after 300 samples (30 seconds).
    std::size_t last = m_huge_sent;
    int still = 0;
    for (int i = 0; i < 300 && still < 10; ++i) {
      std::this_thread::sleep_for(100ms);
      const std::size_t now = m_huge_sent;
      still = now == last ? still + 1 : 0;
      last = now;
    }
    return last;
  }

  // Releases any handler blocked on m_release, so that stopping the server does not wait out its 5
  // second timeout.
  void TearDown() override { release(); }

  void release() {
    {
      // The flag is set under the mutex before notifying, so a waiter's predicate cannot miss it.
      std::lock_guard lock(m_mutex);
      m_released = true;
    }
    m_release.notify_all();
  }

  // Blocks the test thread until the engine reports the response head or an error.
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

  // Builds a request for the fixture's server with no redirect rule.
  std::uint64_t open(std::string method, const std::string& path, HeaderPairs headers = {},
                     std::optional<std::string> body = std::nullopt) {
    return m_engine.open({std::move(method), m_server.url(path), std::move(headers), std::move(body)});
  }

  // Declared first so the server's handlers can still use them while it stops.
  std::size_t m_huge_size = 128 * k_mib;
  // Written by the server's thread while the test thread reads it.
  std::atomic<std::size_t> m_huge_sent{0};
  std::mutex m_mutex;
  std::condition_variable m_release;
  bool m_released = false;
  // Members are destroyed in reverse order, so the engine goes first and the server stops before
  // the fields its handlers use.
  brassmoor::testing::LoopbackServer m_server;
  FetchEngine m_engine;
};

TEST_F(FetchEngineTest, GetAnswersStatusHeadersAndBody) {
  auto head = send(open("GET", "/hello"));
  ASSERT_TRUE(head.has_value()) << head.error();
  EXPECT_EQ(head->status, 200u);
  EXPECT_EQ(head->status_text, "OK");
  EXPECT_EQ(head->url, m_server.url("/hello"));
  EXPECT_EQ(header_value(head->headers, "X-Greeting"), "hi");
  EXPECT_EQ(header_value(head->headers, "Content-Type"), "text/plain");
  // The body is read only after the head has been checked.
  auto body = read_all(head->body_id);
  ASSERT_TRUE(body.has_value()) << body.error();
  EXPECT_EQ(*body, "hello world");
  // The body is gone once read to its end.
  EXPECT_FALSE(read(head->body_id).has_value());
}

TEST_F(FetchEngineTest, AnErrorStatusIsAnOrdinaryResponse) {
  auto head = send(open("GET", "/private"));
  ASSERT_TRUE(head.has_value()) << head.error();
  EXPECT_EQ(head->status, 401u);
  EXPECT_EQ(head->status_text, "Unauthorized");
  EXPECT_EQ(read_all(head->body_id).value(), R"({"error":"unauthorized"})");
}

TEST_F(FetchEngineTest, SendsMethodHeadersAndBodyAsGiven) {
  // The server echoes what it received as response headers. X-Cookie reports "none" because no
  // Cookie was set.
  auto head = send(open("POST", "/echo", {{"Authorization", "Bearer t0k"}, {"Content-Type", "application/json"}},
                        std::string(R"({"a":1})")));
  ASSERT_TRUE(head.has_value()) << head.error();
  EXPECT_EQ(header_value(head->headers, "X-Method"), "POST");
  EXPECT_EQ(header_value(head->headers, "X-Content-Type"), "application/json");
  EXPECT_EQ(header_value(head->headers, "X-Token"), "Bearer t0k");
  EXPECT_EQ(header_value(head->headers, "X-Cookie"), "none");
  EXPECT_EQ(read_all(head->body_id).value(), R"({"a":1})");

  auto untyped = send(open("POST", "/echo", {}, std::string("plain")));
  ASSERT_TRUE(untyped.has_value());
  // With no Content-Type given, the engine sends text/plain;charset=UTF-8 for a string body, as
  // the echo shows.
  EXPECT_EQ(header_value(untyped->headers, "X-Content-Type"), "text/plain;charset=UTF-8");
  (void)read_all(untyped->body_id);

  // The explicit length of 8 keeps the control bytes in the body.
  auto put = send(open("PUT", "/echo", {}, std::string("\x01\x02 bytes", 8)));
  ASSERT_TRUE(put.has_value());
  EXPECT_EQ(header_value(put->headers, "X-Method"), "PUT");
  EXPECT_EQ(read_all(put->body_id).value(), std::string("\x01\x02 bytes", 8));
}

TEST_F(FetchEngineTest, FollowsRedirectsAndReportsTheFinalUrl) {
  // The redirect carries its own body "moved". What is read is the final page's body instead.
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

TEST_F(FetchEngineTest, EachRedirectIsAskedForBeforeItIsFollowed) {
  // A second server at another address; its request count shows whether anything reached it.
  brassmoor::testing::LoopbackServer elsewhere;
  elsewhere.server().Get("/.*",
                         [](const httplib::Request&, httplib::Response& res) { res.set_content("taken", "text/plain"); });
  elsewhere.server().Post("/.*", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("taken", "text/plain");
  });
  elsewhere.start();
  m_server.server().Get("/away", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(elsewhere.url("/stolen"), 302);
  });
  m_server.server().Post("/away", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(elsewhere.url("/stolen"), 307);
  });
  const std::string own = m_server.url("/");
  std::vector<std::string> asked;
  // Records each URL it is asked about. It returns the URL unchanged to allow it, or an error
  // whose text becomes the send's error.
  RedirectRule only_own = [&](const std::string& url) -> Result<std::string> {
    asked.push_back(url);
    if (!url.starts_with(own)) return fail("url not allowed on the configured scope: " + url);
    return url;
  };
  // The cases are a 302 for GET, a 307 for a POST that keeps its body, and a two-hop chain:
  // /redirect/301/away is allowed, and /away then points elsewhere. That is why only the last URL
  // asked is checked.
  for (const auto& [method, path] : {std::pair{"GET", "/away"}, {"POST", "/away"}, {"GET", "/redirect/301/away"}}) {
    asked.clear();
    FetchRequest request{method, m_server.url(path), {{"X-Api-Key", "k"}}, std::nullopt, only_own};
    if (std::string_view(method) == "POST") request.body = "password=brass";
    auto head = send(m_engine.open(std::move(request)));
    ASSERT_FALSE(head.has_value()) << path;
    EXPECT_EQ(head.error(), "url not allowed on the configured scope: " + elsewhere.url("/stolen")) << path;
    EXPECT_EQ(asked.back(), elsewhere.url("/stolen"));
  }
  EXPECT_EQ(elsewhere.request_count(), 0u) << "nothing reaches a refused address";

  // A redirect that stays on the own server passes the rule and is followed.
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
    // Every case posts the same body. The GET /echo handler reports "none" when no Content-Type
    // arrived, which shows that the body's header was dropped.
    auto head = send(open("POST", c.path, {}, std::string("name=quarn")));
    ASSERT_TRUE(head.has_value()) << c.path << ": " << head.error();
    EXPECT_EQ(head->status, 200u) << c.path;
    EXPECT_EQ(head->url, m_server.url("/echo")) << c.path;
    EXPECT_EQ(header_value(head->headers, "X-Method"), c.method) << c.path;
    EXPECT_EQ(header_value(head->headers, "X-Content-Type"), c.content_type) << c.path;
    EXPECT_EQ(read_all(head->body_id).value(), c.body) << c.path;
  }
}

TEST_F(FetchEngineTest, TwentyRedirectsInARowAreTheLimit) {
  auto head = send(open("GET", "/loop"));
  ASSERT_FALSE(head.has_value());
  // The original request plus 20 followed redirects makes 21 requests; the next redirect is
  // refused.
  EXPECT_EQ(head.error(), "request to " + m_server.url("/loop") + " failed: Maximum (20) redirects followed");
  EXPECT_EQ(m_server.request_count(), 21u);
}

TEST_F(FetchEngineTest, ABodyArrivesWholeOverSeveralChunks) {
  auto head = send(open("GET", "/big"));
  ASSERT_TRUE(head.has_value()) << head.error();
  // The chunk count is filled in but not checked; only the total size and the last byte are.
  int chunks = 0;
  auto body = read_all(head->body_id, &chunks);
  ASSERT_TRUE(body.has_value()) << body.error();
  ASSERT_EQ(body->size(), 300000u);
  // The last byte follows the server's pattern: 'a' plus 299999 % 26.
  EXPECT_EQ((*body)[299999], static_cast<char>('a' + 299999 % 26));
}

TEST_F(FetchEngineTest, ARefusedConnectionGivesNoResponse) {
  // Port 1 on loopback is expected to have no listener. Only the error's prefix is fixed, and the
  // rest comes from the transport.
  std::uint64_t rid = m_engine.open({"GET", "http://127.0.0.1:1/none", {}, std::nullopt});
  auto head = send(rid);
  ASSERT_FALSE(head.has_value());
  EXPECT_TRUE(head.error().starts_with("request to http://127.0.0.1:1/none failed: ")) << head.error();
}

TEST_F(FetchEngineTest, CancelBeforeTheHeadRejectsTheSend) {
  std::uint64_t rid = open("GET", "/slow-head");
  std::promise<Result<FetchHead>> promise;
  const std::size_t asked_before = m_server.request_count();
  m_engine.send(rid, [&](Result<FetchHead> head) { promise.set_value(std::move(head)); });
  // Cancelled while the server holds the request, its head not yet sent.
  ASSERT_TRUE(brassmoor::testing::eventually([&] { return m_server.request_count() > asked_before; }));
  EXPECT_TRUE(m_engine.cancel(rid).has_value());
  auto future = promise.get_future();
  ASSERT_EQ(future.wait_for(brassmoor::testing::k_event_ceiling), std::future_status::ready);
  auto head = future.get();
  ASSERT_FALSE(head.has_value());
  EXPECT_EQ(head.error(), "request cancelled");
  // The cancel removed the request, so there is nothing left to cancel the second time.
  EXPECT_FALSE(m_engine.cancel(rid).has_value());  // nothing left to cancel
}

TEST_F(FetchEngineTest, CancelBodyAnswersAWaitingRead) {
  auto head = send(open("GET", "/stall"));
  ASSERT_TRUE(head.has_value()) << head.error();
  // The /stall route writes "first" at once and holds the rest.
  auto first = read(head->body_id);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->bytes, "first");
  EXPECT_FALSE(first->done);

  std::promise<Result<BodyChunk>> promise;
  // This read waits, because the server withholds the rest of the body until release().
  m_engine.read_body(head->body_id, [&](Result<BodyChunk> chunk) { promise.set_value(std::move(chunk)); });
  EXPECT_TRUE(m_engine.cancel_body(head->body_id).has_value());
  auto future = promise.get_future();
  ASSERT_EQ(future.wait_for(3s), std::future_status::ready);
  EXPECT_FALSE(future.get().has_value());
  // The cancelled body is also gone for later reads.
  EXPECT_FALSE(read(head->body_id).has_value());
}

TEST_F(FetchEngineTest, UnknownIdsAreRefused) {
  // 999 is never issued by this engine, so every call with it is refused.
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

TEST_F(FetchEngineTest, CredentialsStayWithTheirOrigin) {
  brassmoor::testing::LoopbackServer other;
  other.server().Get("/headers", [](const httplib::Request& req, httplib::Response& res) {
    for (const char* name : {"Authorization", "Cookie", "Proxy-Authorization", "X-Api-Key"})
      res.set_header(std::string("X-Got-") + name, req.has_header(name) ? req.get_header_value(name) : "<none>");
  });
  other.start();
  const HeaderPairs sent{{"Authorization", "Bearer t0k"},
                         {"cookie", "session=s3"},
                         {"Proxy-Authorization", "Basic cHJveHk="},
                         {"X-Api-Key", "k1"}};
  struct Case {
    int status;
    std::string target;
    bool cross_origin;
  };
  const Case cases[] = {
      {302, m_server.url("/headers"), false}, {307, m_server.url("/headers"), false}, {302, other.url("/headers"), true},
      {307, other.url("/headers"), true},     {301, other.url("/headers"), true},
  };
  // A 302 or 307 to the same server keeps Authorization, and any redirect to the other server
  // drops it. Cookie and Proxy-Authorization never arrive, while X-Api-Key always does.
  for (const auto& c : cases) {
    // The target is percent-encoded, so its own ':', '/' and '?' stay inside a single query value.
    const std::string path = "/to?status=" + std::to_string(c.status) + "&target=" + query_value(c.target);
    auto head = send(open("GET", path, sent));
    ASSERT_TRUE(head.has_value()) << c.target << ": " << head.error();
    EXPECT_EQ(head->url, c.target);
    // Another origin gets none of them; a page's own header that is no credential follows
    // the redirect, as it does in a browser.
    const std::string what = std::to_string(c.status) + " to " + c.target;
    EXPECT_EQ(header_value(head->headers, "X-Got-Authorization"), c.cross_origin ? "<none>" : "Bearer t0k") << what;
    // Cookie and Proxy-Authorization are names a page cannot set at all.
    EXPECT_EQ(header_value(head->headers, "X-Got-Cookie"), "<none>") << what;
    EXPECT_EQ(header_value(head->headers, "X-Got-Proxy-Authorization"), "<none>") << what;
    EXPECT_EQ(header_value(head->headers, "X-Got-X-Api-Key"), "k1") << what;
    (void)read_all(head->body_id);
  }
}

TEST_F(FetchEngineTest, ARedirectToAnythingButHttpIsANetworkError) {
  const std::pair<std::string, std::string> cases[] = {
      {"data:text/plain,hello", "the redirect leads to a data: URL, which is not http or https"},
      {"javascript:alert(1)", "the redirect leads to a javascript: URL, which is not http or https"},
      {" JavaScript:alert(1)", "the redirect leads to a javascript: URL, which is not http or https"},
      {"file:///etc/passwd", "the redirect leads to a file: URL, which is not http or https"},
      {"ftp://127.0.0.1/x", "the redirect leads to a ftp: URL, which is not http or https"},
      {"blob:http://127.0.0.1/x", "the redirect leads to a blob: URL, which is not http or https"},
      {"http://[::1", "the redirect's Location is not a valid URL"},
  };
  for (const auto& [target, reason] : cases) {
    const std::string path = "/to?status=302&target=" + query_value(target);
    auto head = send(open("GET", path));
    ASSERT_FALSE(head.has_value()) << target;
    EXPECT_EQ(head.error(), "request to " + m_server.url(path) + " failed: " + reason);
  }
  // A redirect status without a Location is the response itself, as fetch() has it.
  auto bare = send(open("GET", "/to?status=302"));
  ASSERT_TRUE(bare.has_value()) << bare.error();
  EXPECT_EQ(bare->status, 302u);
  (void)read_all(bare->body_id);
}

// A server that stops answering ends the fetch at the backend's limits (shortened here).
TEST_F(FetchEngineTest, AStalledServerEndsTheFetchWithinTheLimits) {
  using brassmoor::testing::Stall;
  using brassmoor::testing::StallingServer;
  // Connect and stall limits of one second keep each case short.
  FetchEngine bounded(FetchLimits{.transfer = {.connect_timeout = 1s, .stall_timeout = 1s}});
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 1000\r\n\r\n";
  const std::pair<Stall, const char*> cases[] = {
      {Stall::never_connects, "no connection"},
      {Stall::before_head, "no response"},
      {Stall::after_head, "a body that stops"},
  };
  for (const auto& [stall, what] : cases) {
    // One server for each kind of stall. Each sends the head and then only "first" of a body that
    // is declared as 1000 bytes.
    StallingServer server(stall, head, "first");
    const std::string url = server.url("/stalled");
    std::promise<Result<FetchHead>> sent;
    bounded.send(bounded.open({"GET", url, {}, std::nullopt}),
                 [&](Result<FetchHead> h) { sent.set_value(std::move(h)); });
    Result<FetchHead> answer = sent.get_future().get();
    // Starts as an error, so that every branch leaves an error to check.
    Result<BodyChunk> failure = fail("no body read");
    if (stall == Stall::after_head) {
      ASSERT_TRUE(answer.has_value()) << what << ": " << answer.error();
      for (;;) {
        std::promise<Result<BodyChunk>> read;
        bounded.read_body(answer->body_id, [&](Result<BodyChunk> c) { read.set_value(std::move(c)); });
        failure = read.get_future().get();
        if (!failure) break;
        // Any chunk that does arrive must not be the end, since the declared 1000 bytes never
        // come.
        ASSERT_FALSE(failure->done) << what;
      }
    } else {
      ASSERT_FALSE(answer.has_value()) << what;
      failure = fail(answer.error());
    }
    // libcurl's own words, after the request's.
    EXPECT_TRUE(failure.error().starts_with("request to " + url + " failed: ")) << what << ": " << failure.error();
    // Any of the three phrasings counts as a timeout.
    EXPECT_TRUE(failure.error().find("timed out") != std::string::npos ||
                failure.error().find("Timeout") != std::string::npos ||
                failure.error().find("too slow") != std::string::npos)
        << what << ": " << failure.error();
  }
}

TEST_F(FetchEngineTest, AnUnreadBodyPausesTheTransferUntilThePageReads) {
  // A stall limit far below the time the body waits: a pause is no stall.
  FetchEngine bounded(
      FetchLimits{.transfer = {.connect_timeout = 5s, .stall_timeout = 1s}, .unread_body_bytes = 256 * 1024});
  std::promise<Result<FetchHead>> sent;
  bounded.send(bounded.open({"GET", m_server.url("/huge"), {}, std::nullopt}),
               [&](Result<FetchHead> h) { sent.set_value(std::move(h)); });
  Result<FetchHead> head = sent.get_future().get();
  ASSERT_TRUE(head.has_value()) << head.error();

  // With nobody reading, the server soon cannot hand over more: what is in flight is the
  // sockets' buffers and the engine's 256 KiB, far from the whole body.
  const std::size_t held = huge_sent_once_still();
  // 48 MiB is well below the 128 MiB body and leaves room for the sockets' buffers.
  EXPECT_LT(held, 48 * k_mib) << "the transfer did not pause";
  // 1.5 seconds is longer than the one second stall limit, so a paused transfer must not be
  // counted as stalled.
  std::this_thread::sleep_for(1500ms);  // paused past the stall limit

  std::size_t read = 0;
  bool intact = true;
  for (;;) {
    std::promise<Result<BodyChunk>> next;
    bounded.read_body(head->body_id, [&](Result<BodyChunk> c) { next.set_value(std::move(c)); });
    Result<BodyChunk> chunk = next.get_future().get();
    ASSERT_TRUE(chunk.has_value()) << "after " << read << " bytes: " << chunk.error();
    // A chunk may exceed the bound by at most one libcurl write, since a single write callback
    // hands over up to CURL_MAX_WRITE_SIZE bytes.
    EXPECT_LE(chunk->bytes.size(), 256 * 1024 + CURL_MAX_WRITE_SIZE);
    // Checks one byte per 4 KiB step against huge_byte, which changes its letter every 4096 bytes
    // of the body.
    for (std::size_t i = 0; i < chunk->bytes.size(); i += 4096) intact = intact && chunk->bytes[i] == huge_byte(read + i);
    read += chunk->bytes.size();
    if (chunk->done) break;
  }
  EXPECT_EQ(read, m_huge_size);
  EXPECT_TRUE(intact);
  // Shown for information only; nothing here is asserted.
  std::printf("      the server had sent %.1f MiB of %zu MiB while nobody read\n", held / double(k_mib),
              m_huge_size / k_mib);
}

// WebKit starts its web processes with the descriptors they inherit; a connection open then
// would outlive its fetch in the new process.
TEST_F(FetchEngineTest, AConnectionIsNotInheritedByProcessesStartedMeanwhile) {
  // /stall keeps the connection open while its descriptor is checked.
  auto head = send(open("GET", "/stall"));
  ASSERT_TRUE(head.has_value()) << head.error();
  int found = 0;
  DIR* fds = opendir("/proc/self/fd");
  ASSERT_NE(fds, nullptr);
  while (dirent* entry = readdir(fds)) {
    // atoi gives 0 for "." and "..", and the fd <= 2 test skips them. getpeername fails for
    // descriptors that are not sockets.
    const int fd = std::atoi(entry->d_name);
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (fd <= 2 || getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET ||
        ntohs(peer.sin_port) != m_server.port())
      continue;
    ++found;
    // FD_CLOEXEC closes the descriptor in any program that the process executes.
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd;
  }
  closedir(fds);
  EXPECT_EQ(found, 1) << "the fetch's connection to the server";
  // Lets /stall finish, so the body can be read to its end.
  release();
  (void)read_all(head->body_id);
}

TEST_F(FetchEngineTest, RequestsOpenedButNotSentAreBounded) {
  // At most 3 requests, or 10,000 body bytes, may wait between open and send.
  FetchEngine bounded(FetchLimits{.unsent_requests = 3, .unsent_bytes = 10'000});
  const auto released_text = [](std::uint64_t rid) {
    return "HTTP request " + std::to_string(rid) +
           " was released before it was sent: too many requests were waiting to be sent";
  };
  // Sends the request, and on success reads once from its body.
  const auto sent = [&](std::uint64_t rid) {
    std::promise<Result<FetchHead>> promise;
    bounded.send(rid, [&](Result<FetchHead> h) { promise.set_value(std::move(h)); });
    auto head = promise.get_future().get();
    if (head) {
      std::promise<Result<BodyChunk>> drained;
      bounded.read_body(head->body_id, [&](Result<BodyChunk> c) { drained.set_value(std::move(c)); });
      (void)drained.get_future().get();
    }
    return head;
  };

  // In number: the fourth and fifth release the two oldest.
  std::vector<std::uint64_t> rids;
  // Opening the fourth request releases rids[0] and opening the fifth releases rids[1], so only
  // the last three remain.
  for (int i = 0; i < 5; ++i) rids.push_back(bounded.open({"GET", m_server.url("/hello"), {}, std::nullopt}));
  for (int i : {0, 1}) {
    auto head = sent(rids[i]);
    ASSERT_FALSE(head.has_value());
    EXPECT_EQ(head.error(), released_text(rids[i]));
  }
  for (int i : {2, 3, 4}) EXPECT_TRUE(sent(rids[i]).has_value()) << i;

  // In bytes: two 4 kB bodies fit, a third releases the first.
  const std::string body(4000, 'x');
  std::vector<std::uint64_t> posts;
  for (int i = 0; i < 3; ++i) posts.push_back(bounded.open({"POST", m_server.url("/echo"), {}, body}));
  EXPECT_EQ(sent(posts[0]).error(), released_text(posts[0]));
  EXPECT_TRUE(sent(posts[1]).has_value());
  EXPECT_TRUE(sent(posts[2]).has_value());

  // A request sent is no longer counted: these never release one another.
  for (int i = 0; i < 6; ++i)
    EXPECT_TRUE(sent(bounded.open({"GET", m_server.url("/hello"), {}, std::nullopt})).has_value());
}

TEST_F(FetchEngineTest, CancelAllEndsEveryTransferAtOnce) {
  using brassmoor::testing::Stall;
  using brassmoor::testing::StallingServer;
  // Sends the head and "first" and then nothing, leaving a read waiting on this server.
  StallingServer stalled(Stall::after_head, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n", "first");
  FetchEngine page(FetchLimits{.unread_body_bytes = 256 * 1024});  // default, long time limits

  // Three states at once: a request never sent, a body read waiting on a stalled server, and a
  // /huge body paused with nobody reading.
  const std::uint64_t unsent = page.open({"GET", m_server.url("/hello"), {}, std::nullopt});
  std::promise<Result<FetchHead>> waiting_head, paused_head;
  page.send(page.open({"GET", stalled.url("/x"), {}, std::nullopt}),
            [&](Result<FetchHead> h) { waiting_head.set_value(std::move(h)); });
  page.send(page.open({"GET", m_server.url("/huge"), {}, std::nullopt}),
            [&](Result<FetchHead> h) { paused_head.set_value(std::move(h)); });
  auto stalled_head = waiting_head.get_future().get();
  auto huge_head = paused_head.get_future().get();
  ASSERT_TRUE(stalled_head.has_value()) << stalled_head.error();
  ASSERT_TRUE(huge_head.has_value()) << huge_head.error();
  std::promise<Result<BodyChunk>> stalled_read;
  // The first read returns "first". The callback then issues a second read, which waits on the
  // stalled server until it is cancelled.
  page.read_body(stalled_head->body_id, [&](Result<BodyChunk> c) {
    if (!c || c->bytes != "first") stalled_read.set_value(std::move(c));
    else
      page.read_body(stalled_head->body_id, [&](Result<BodyChunk> again) { stalled_read.set_value(std::move(again)); });
  });
  (void)huge_sent_once_still();
  const std::size_t before = m_huge_sent;

  page.cancel_all();  // the page went away

  auto future = stalled_read.get_future();
  ASSERT_EQ(future.wait_for(5s), std::future_status::ready) << "a read waiting on a stalled server";
  EXPECT_FALSE(future.get().has_value());
  std::promise<Result<FetchHead>> late;
  page.send(unsent, [&](Result<FetchHead> h) { late.set_value(std::move(h)); });
  // cancel_all also dropped the request that was never sent.
  EXPECT_EQ(late.get_future().get().error(),
            "no HTTP request with id " + std::to_string(unsent) + " is waiting to be sent");
  EXPECT_FALSE(page.cancel_body(huge_head->body_id).has_value()) << "the paused body is gone";
  // The cancelled transfer must not resume. The server sends no more than a buffer's worth past
  // the paused amount.
  EXPECT_LT(huge_sent_once_still(), before + 48 * k_mib);
  // What the released bodies held is counted out once the loop has let them go.
  for (int i = 0; i < 500 && page.unread_bytes() != 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(page.unread_bytes(), 0u);
}

TEST_F(FetchEngineTest, UnreadBodiesAreBoundedInTotalAndCostNoThreadEach) {
  // 8 MiB per body keeps six transfers short.
  m_huge_size = 8 * k_mib;
  constexpr std::size_t k_total = k_mib;
  constexpr int k_transfers = 6;  // each alone would hold 512 KiB: three times the total between them
  // Six bodies at up to 512 KiB each could hold 3 MiB, three times the 1 MiB total, so some
  // transfers must pause before holding a byte.
  FetchEngine page(FetchLimits{.unread_body_bytes = 512 * 1024, .unread_total_bytes = k_total});
  std::set<std::string> threads_before;
  std::vector<std::uint64_t> bodies;
  for (int i = 0; i < k_transfers; ++i) {
    std::promise<Result<FetchHead>> sent;
    page.send(page.open({"GET", m_server.url("/huge"), {}, std::nullopt}),
              [&](Result<FetchHead> h) { sent.set_value(std::move(h)); });
    auto head = sent.get_future().get();
    ASSERT_TRUE(head.has_value()) << head.error();
    bodies.push_back(head->body_id);
    // Taken once the server has answered one: its pool of threads is all there by then.
    if (i == 0) threads_before = thread_ids();
  }
  (void)huge_sent_once_still();
  std::set<std::string> started;
  // Both sets are sorted, so the difference lists the threads started after the first response.
  std::ranges::set_difference(thread_ids(), threads_before, std::inserter(started, started.end()));
  EXPECT_TRUE(started.empty()) << "the transfers run on the engine's one loop, yet " << started.size()
                               << " threads started";
  // Full, and no further than one write of libcurl's past the bound.
  EXPECT_GE(page.unread_bytes(), k_total);
  // A single write may carry the total past its bound by at most CURL_MAX_WRITE_SIZE.
  EXPECT_LE(page.unread_bytes(), k_total + CURL_MAX_WRITE_SIZE);

  // Every body reads to its end, the ones paused before they held a byte included.
  for (std::uint64_t body : bodies) {
    std::size_t read = 0;
    bool intact = true;
    for (;;) {
      std::promise<Result<BodyChunk>> next;
      page.read_body(body, [&](Result<BodyChunk> c) { next.set_value(std::move(c)); });
      auto future = next.get_future();
      // A body paused by the total must resume once others are read, or this wait times out.
      ASSERT_EQ(future.wait_for(10s), std::future_status::ready) << "a read of body " << body << " after " << read;
      Result<BodyChunk> chunk = future.get();
      ASSERT_TRUE(chunk.has_value()) << chunk.error();
      for (std::size_t i = 0; i < chunk->bytes.size(); i += 4096)
        intact = intact && chunk->bytes[i] == huge_byte(read + i);
      read += chunk->bytes.size();
      // The bound must hold throughout the reads, not just at the start.
      EXPECT_LE(page.unread_bytes(), k_total + CURL_MAX_WRITE_SIZE);
      if (chunk->done) break;
    }
    EXPECT_EQ(read, m_huge_size);
    EXPECT_TRUE(intact);
  }
  // Every body was read to its end, so nothing is left counted.
  EXPECT_EQ(page.unread_bytes(), 0u);
}

// Each invalid method, body or header must be refused with the exact text shown. Control bytes are
// written as \r, \n or \x00, so every message stays on one line.
TEST(FetchRequestRules, RefusesWhatFetchRefuses) {
  const std::string url = "http://localhost:3001/";
  const std::pair<FetchRequest, std::string> cases[] = {
      {{"G ET", url, {}, std::nullopt}, "invalid HTTP method: G ET"},
      {{"", url, {}, std::nullopt}, "invalid HTTP method: "},
      {{"GET\r\nX-B:", url, {}, std::nullopt}, "invalid HTTP method: GET\\r\\nX-B:"},  // shown on one line
      {{"connect", url, {}, std::nullopt}, "HTTP method connect is not allowed"},
      {{"TRACE", url, {}, std::nullopt}, "HTTP method TRACE is not allowed"},
      {{"Track", url, {}, std::nullopt}, "HTTP method Track is not allowed"},
      {{"GET", url, {}, std::string("x")}, "a GET or HEAD request cannot have a body"},
      {{"head", url, {}, std::string()}, "a GET or HEAD request cannot have a body"},
      // Header splitting: a name or value that would smuggle another header line, refused in
      // one line that names the header.
      {{"GET", url, {{"X-A\r\nX-B", "1"}}, std::nullopt}, "invalid header name: X-A\\r\\nX-B"},
      {{"GET", url, {{"X-A\n", "1"}}, std::nullopt}, "invalid header name: X-A\\n"},
      {{"GET", url, {{std::string("X-A\0B", 5), "1"}}, std::nullopt}, "invalid header name: X-A\\x00B"},
      {{"GET", url, {{"X-A", "1\r\nX-B: 2"}}, std::nullopt}, "invalid value for header X-A"},
      {{"GET", url, {{"X-A", "1\n"}}, std::nullopt}, "invalid value for header X-A"},
      {{"GET", url, {{"X-A", "1\r"}}, std::nullopt}, "invalid value for header X-A"},
      {{"GET", url, {{"X-A", std::string("1\0", 2)}}, std::nullopt}, "invalid value for header X-A"},
      {{"GET", url, {{"", "1"}}, std::nullopt}, "invalid header name: "},
  };
  for (const auto& [request, text] : cases) {
    Status status = validate_fetch_request(request);
    ASSERT_FALSE(status.has_value()) << text;
    EXPECT_EQ(status.error(), text);
    // No message may contain a CR or LF byte.
    EXPECT_EQ(status.error().find_first_of("\r\n"), std::string::npos) << text;
  }
  // An empty header value is allowed, and so is a body on a method other than GET or HEAD.
  EXPECT_TRUE(validate_fetch_request({"PATCH", url, {{"X-Empty", ""}}, std::string("{}")}).has_value());
  // Forbidden names are dropped on the way out, not refused: a browser's fetch() goes on without them.
  EXPECT_TRUE(validate_fetch_request({"POST", url, {{"Host", "evil.example"}}, std::string("{}")}).has_value());
}

// What the page's request looks like on the wire, whatever headers it set: the client's own
// Host and framing, the body as given and nothing after it.
TEST(FetchOnTheWire, ThePageCannotSetTheClientsFramingOrForbiddenHeaders) {
  // Records the raw bytes of each request it receives, so the checks below see the request exactly
  // as sent.
  brassmoor::testing::WireRecorder server;
  FetchEngine engine;
  // A second request inside the first one's body: it must stay body.
  const std::string body = "GET /smuggled HTTP/1.1\r\nHost: " + server.host() + "\r\n\r\n";
  struct Case {
    const char* name;
    const char* value;
    bool reaches_wire;
  };
  // Headers the page may not set must not reach the wire with the page's value. The client's own
  // Host and framing must appear once each, whatever the page set.
  const Case cases[] = {
      // The client's framing and connection.
      {"Host", "evil.example", false},
      {"hOsT", "evil.example", false},
      {"Content-Length", "0", false},
      {"Transfer-Encoding", "chunked", false},
      {"Connection", "Upgrade", false},
      {"Keep-Alive", "timeout=999", false},
      {"Upgrade", "websocket", false},
      {"TE", "trailers", false},
      {"Trailer", "X-Late", false},
      {"Expect", "100-continue", false},
      // What a browser states itself.
      {"Cookie", "session=s3", false},
      {"Cookie2", "$Version=1", false},
      {"Origin", "https://evil.example", false},
      {"Referer", "https://evil.example/", false},
      {"Accept-Encoding", "identity", false},
      {"Accept-Charset", "latin1", false},
      {"Date", "Thu, 01 Jan 1970 00:00:00 GMT", false},
      {"DNT", "1", false},
      {"Via", "1.1 evil.example", false},
      {"Set-Cookie", "a=b", false},
      {"Access-Control-Request-Headers", "x-a", false},
      {"Access-Control-Request-Method", "PUT", false},
      {"Proxy-Authorization", "Basic cHJveHk=", false},
      {"proxy-connection", "keep-alive", false},
      {"Sec-Fetch-Site", "same-origin", false},
      {"SEC-CH-UA", "evil", false},
      // A method override is forbidden only while it names a forbidden method.
      {"X-HTTP-Method-Override", "TRACE", false},
      {"X-Method-Override", "get, Track", false},
      {"X-HTTP-Method", " connect ", false},
      {"X-HTTP-Method-Override", "PATCH", true},
      // The page's own headers go out as given.
      {"X-Custom", "yes", true},
      {"Authorization", "Bearer t0k", true},
      {"Content-Type", "application/json", true},
      {"Accept", "application/json", true},
      {"Proxyish", "1", true},
      {"Hosts", "many", true},
  };
  for (const auto& c : cases) {
    const std::string what = std::string(c.name) + ": " + c.value;
    // Each case is a separate POST that carries the same body.
    auto head = fetch_through(engine, {"POST", server.url("/submit"), {{c.name, c.value}}, body});
    ASSERT_TRUE(head.has_value()) << what << ": " << head.error();
    const WireRequest wire = parse_wire(server.last().value_or(""));
    EXPECT_EQ(wire.request_line, "POST /submit HTTP/1.1") << what;
    // Exactly one Host header, the server's own address.
    EXPECT_EQ(values_named(wire.headers, "Host"), std::vector<std::string>{server.host()}) << what;
    // A single Content-Length equal to the real body size, and no chunked encoding, so the
    // embedded request stays inside the body.
    EXPECT_EQ(values_named(wire.headers, "Content-Length"), std::vector<std::string>{std::to_string(body.size())})
        << what;
    EXPECT_TRUE(values_named(wire.headers, "Transfer-Encoding").empty()) << what;
    EXPECT_EQ(wire.rest, body) << what << ": the body, and nothing after it";
    const auto sent = values_named(wire.headers, c.name);
    // The check looks for the page's value among all headers of that name, because the client may
    // send its own value under the same name.
    const bool page_value_sent = std::find(sent.begin(), sent.end(), c.value) != sent.end();
    EXPECT_EQ(page_value_sent, c.reaches_wire) << what;
  }
  // The recorder saw one connection per case, so nothing extra was sent on any of them.
  EXPECT_EQ(server.connections().size(), std::size(cases)) << "one request per fetch";
}

TEST(FetchOnTheWire, MethodsGoOutAsFetchSendsThem) {
  brassmoor::testing::WireRecorder server;
  FetchEngine engine;
  // fetch() upper-cases six names and sends every other method as written.
  const std::pair<const char*, const char*> cases[] = {
      {"delete", "DELETE"},   {"Delete", "DELETE"}, {"get", "GET"},     {"head", "HEAD"},
      {"options", "OPTIONS"}, {"post", "POST"},     {"pUt", "PUT"},     {"PUT", "PUT"},
      {"patch", "patch"},     {"PATCH", "PATCH"},   {"mkcol", "mkcol"}, {"Propfind", "Propfind"},
  };
  for (const auto& [given, sent] : cases) {
    auto head = fetch_through(engine, {given, server.url("/m"), {}, std::nullopt});
    ASSERT_TRUE(head.has_value()) << given << ": " << head.error();
    EXPECT_EQ(head->status, 200u) << given;
    EXPECT_EQ(parse_wire(server.last().value_or("")).request_line, std::string(sent) + " /m HTTP/1.1") << given;
  }
}

// GTK sets the process locale from the environment. In Turkish, upper-case I is no i, and in
// ISO-8859-9 some bytes past ASCII are letters: none of that may reach a header or method rule.
class FetchInALocale : public ::testing::TestWithParam<const char*> {};

TEST_P(FetchInALocale, HeaderAndMethodRulesStayAscii) {
  // The whole test runs under the locale named by the parameter.
  BRASSMOOR_IN_LOCALE(GetParam());
  brassmoor::testing::WireRecorder server;
  FetchEngine engine;
  struct Case {
    const char* name;
    const char* value;
    bool reaches_wire;
  };
  // The forbidden names are given in upper case, where a case fold that depends on the locale
  // could differ. X-CLIENT-ID with value "I" must still reach the wire.
  const Case cases[] = {
      {"ORIGIN", "https://evil.example", false},
      {"COOKIE", "session=s3", false},
      {"CONNECTION", "close", false},
      {"KEEP-ALIVE", "timeout=999", false},
      {"VIA", "1.1 evil.example", false},
      {"TRAILER", "X-Late", false},
      {"SET-COOKIE", "a=b", false},
      {"ACCEPT-ENCODING", "identity", false},
      {"X-CLIENT-ID", "I", true},
  };
  for (const auto& c : cases) {
    const std::string what = std::string(c.name) + ": " + c.value;
    auto head = fetch_through(engine, {"POST", server.url("/submit"), {{c.name, c.value}}, std::string("{}")});
    ASSERT_TRUE(head.has_value()) << what << ": " << head.error();
    const auto sent = values_named(parse_wire(server.last().value_or("")).headers, c.name);
    EXPECT_EQ(std::find(sent.begin(), sent.end(), c.value) != sent.end(), c.reaches_wire) << what;
  }
  const std::pair<const char*, const char*> methods[] = {{"options", "OPTIONS"}, {"delete", "DELETE"}, {"get", "GET"}};
  for (const auto& [given, sent] : methods) {
    auto head = fetch_through(engine, {given, server.url("/m"), {}, std::nullopt});
    ASSERT_TRUE(head.has_value()) << given << ": " << head.error();
    EXPECT_EQ(parse_wire(server.last().value_or("")).request_line, std::string(sent) + " /m HTTP/1.1") << given;
  }
  // 0xDD is a letter (İ) in ISO-8859-9, never a token character.
  const Status refused = validate_fetch_request({"GET", server.url("/"), {{"X-\xDD", "1"}}, std::nullopt});
  ASSERT_FALSE(refused.has_value());
  // A byte that is not a token character is reported as \x with upper-case hex.
  EXPECT_EQ(refused.error(), "invalid header name: X-\\xDD");
  EXPECT_FALSE(validate_fetch_request({"G\xDDT", server.url("/"), {}, std::nullopt}).has_value());
}

// Each test name is the locale with its non-alphanumeric characters removed, so "tr_TR.UTF-8"
// becomes "trTRUTF8".
INSTANTIATE_TEST_SUITE_P(Turkish, FetchInALocale, ::testing::Values("tr_TR.UTF-8", "tr_TR.ISO-8859-9"),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::erase_if(name, [](char c) { return !ascii_is_alnum(c); });
                           return name;
                         });

TEST(FetchOnTheWire, AnOversizedResponseHeaderFailsWithItsOwnReason) {
  const auto reply_with_header_of = [](std::size_t size) {
    // Content-Length 2 matches the "ok" body, and Connection: close ends the exchange after it.
    return "HTTP/1.1 200 OK\r\nX-Big: " + std::string(size, 'a') + "\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
  };
  FetchEngine engine;
  {
    // A 50 KiB header is accepted and arrives intact.
    brassmoor::testing::WireRecorder server(reply_with_header_of(50 * 1024));
    auto head = fetch_through(engine, {"GET", server.url("/big-head"), {}, std::nullopt});
    ASSERT_TRUE(head.has_value()) << head.error();
    EXPECT_EQ(header_value(head->headers, "X-Big").size(), 50u * 1024);
  }
  // A 1 MiB header goes past the 102,400 byte limit and fails with that reason.
  brassmoor::testing::WireRecorder server(reply_with_header_of(1024 * 1024));
  auto head = fetch_through(engine, {"GET", server.url("/huge-head"), {}, std::nullopt});
  ASSERT_FALSE(head.has_value());
  EXPECT_EQ(head.error(),
            "request to " + server.url("/huge-head") + " failed: the response header is larger than 102400 bytes");
}

}  // namespace
