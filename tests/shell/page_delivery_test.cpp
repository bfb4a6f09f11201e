// Answers and channel messages on their way to the page: numbering, the end marker, exactly
// one answer per call, and nothing for a page that has gone.
#include <glib.h>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "shell/ipc_endpoint.hpp"
#include "shell/page_link.hpp"
#include "shell/page_messages.hpp"

namespace brassmoor::shell {
namespace {

// Records what would be evaluated in the page, as the parsed message of each delivery.
class PageRecorder : public ::testing::Test {
 protected:
  PageRecorder() {
    link->attach([this](const std::string& script) {
      memory.push_back(script.data());
      const std::string prefix = "window.__BRASSMOOR_IPC_RECEIVE__(";
      ASSERT_EQ(script.rfind(prefix, 0), 0u) << script;
      ASSERT_EQ(script.substr(script.size() - 2), ");");
      delivered.push_back(Json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 2)));
    });
  }

  std::vector<Json> pump() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return std::exchange(delivered, {});
  }

  // Runs `step` as the main loop would run a call's handler: on this thread, inside the loop,
  // ahead of any delivery already queued.
  void on_main_loop(std::function<void()> step) {
    bool done = false;
    auto run = [&] {
      step();
      done = true;
    };
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
          (*static_cast<decltype(run)*>(data))();
          return G_SOURCE_REMOVE;
        },
        &run, nullptr);
    while (!done) g_main_context_iteration(nullptr, TRUE);
  }

  std::shared_ptr<PageLink> link = std::make_shared<PageLink>();
  std::vector<Json> delivered;
  std::vector<const void*> memory;  // where each delivered script was
};

TEST_F(PageRecorder, RepliesAreQueuedAndTheFirstAnswerWins) {
  {
    PageReply reply(link, link->page(), 41);
    reply.resolve(Json{{"x", 1}});
    reply.reject("too late");
    EXPECT_TRUE(delivered.empty());  // outside the main loop: never inside the caller
  }
  {
    PageReply reply(link, link->page(), 42);
    reply.reject("invalid store key: A");
  }
  EXPECT_EQ(pump(), (std::vector<Json>{
                        Json{{"kind", "reply"}, {"id", 41}, {"ok", true}, {"value", {{"x", 1}}}},
                        Json{{"kind", "reply"}, {"id", 42}, {"ok", false}, {"error", "invalid store key: A"}},
                    }));
}

Json reply_with(int id, int value) { return Json{{"kind", "reply"}, {"id", id}, {"ok", true}, {"value", value}}; }

// An answer made inside the main loop goes out before resolve returns, unless deliveries posted
// before it still wait in the queue: then it waits behind them, so nothing overtakes.
TEST_F(PageRecorder, OnTheMainLoopAnAnswerGoesOutAtOnceUnlessEarlierOnesWait) {
  on_main_loop([&] {
    PageReply(link, link->page(), 1).resolve(Json(1));
    EXPECT_EQ(delivered, std::vector<Json>{reply_with(1, 1)});
  });
  delivered.clear();

  std::shared_ptr<ProgressChannel> progress = PageChannels(link, link->page()).open(4);
  on_main_loop([&] {
    // A task's progress and answer from a worker, still queued when the main thread answers.
    std::thread([&] {
      progress->send(Json{{"phase", "downloading"}});
      progress.reset();  // the end marker
      PageReply(link, link->page(), 2).resolve(Json(2));
    }).join();
    PageReply(link, link->page(), 3).resolve(Json(3));
    EXPECT_TRUE(delivered.empty());
  });
  EXPECT_EQ(pump(), (std::vector<Json>{
                        Json{{"kind", "channel"}, {"channel", 4}, {"seq", 0}, {"message", {{"phase", "downloading"}}}},
                        Json{{"kind", "channel"}, {"channel", 4}, {"seq", 1}, {"end", true}},
                        reply_with(2, 2),
                        reply_with(3, 3),
                    }));

  // The queue drained: the next answer goes out at once again.
  on_main_loop([&] {
    PageReply(link, link->page(), 5).resolve(Json(5));
    EXPECT_EQ(delivered, std::vector<Json>{reply_with(5, 5)});
  });
  delivered.clear();

  // A reload while the worker's answer waits: it is dropped, and the new page's answer, queued
  // behind it, still arrives.
  on_main_loop([&] {
    const std::uint64_t old_page = link->page();
    std::thread([&] { PageReply(link, old_page, 6).resolve(Json(6)); }).join();
    link->next_page();
    PageReply(link, link->page(), 7).resolve(Json(7));
    PageReply(link, old_page, 8).resolve(Json(8));  // late answer for the page that went
  });
  EXPECT_EQ(pump(), std::vector<Json>{reply_with(7, 7)});
  on_main_loop([&] { PageReply(link, link->page(), 9).resolve(Json(9)); });
  EXPECT_EQ(delivered, std::vector<Json>{reply_with(9, 9)});
}

// A large reply is written in the memory of the large one delivered before it, never in
// memory the page's text still occupies; a script beyond the largest preview's is not kept.
TEST_F(PageRecorder, ALargeReplyReusesTheMemoryOfTheLastLargeOne) {
  const std::string large = "data:image/png;base64," + std::string(std::size_t{2} << 20, 'A');
  for (int id : {1, 2}) PageReply(link, link->page(), id).resolve(Json(large + std::to_string(id)));
  auto first_two = pump();  // both were written before either was delivered
  PageReply(link, link->page(), 3).resolve(Json(large + "3"));
  PageReply(link, link->page(), 4).resolve(Json(1));  // small: nothing kept to take
  auto next_two = pump();
  ASSERT_EQ(first_two.size(), 2u);
  ASSERT_EQ(next_two.size(), 2u);
  EXPECT_EQ(first_two[1]["value"], large + "2");
  EXPECT_EQ(next_two[0]["value"], large + "3");
  EXPECT_NE(memory[0], memory[1]);
  EXPECT_TRUE(memory[2] == memory[0] || memory[2] == memory[1]);

  const std::string huge(std::size_t{7} << 20, 'B');
  PageReply(link, link->page(), 5).resolve(Json(huge));
  ASSERT_EQ(pump().at(0)["value"], huge);
  EXPECT_LT(link->script_buffer().capacity(), std::size_t{1} << 20);
}

TEST_F(PageRecorder, AHandleDroppedUnansweredRejectsTheCall) {
  { PageReply reply(link, link->page(), 7); }
  auto messages = pump();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]["error"], std::string(k_unanswered_text));
}

TEST_F(PageRecorder, NothingReachesAPageThatHasGone) {
  BoundCall call = link->bind(1);
  std::shared_ptr<ProgressChannel> channel = call.channels->open(3);
  link->next_page();  // the page reloaded
  call.reply->resolve(nullptr);
  channel->send(Json{{"phase", "downloading"}});
  channel.reset();
  EXPECT_TRUE(pump().empty());
}

TEST_F(PageRecorder, ChannelMessagesAreNumberedAndEndWithAMarker) {
  PageChannels channels(link, link->page());
  {
    auto first = channels.open(9);
    auto again = channels.open(9);  // the same channel while it is open: numbering continues
    EXPECT_EQ(first, again);
    first->send(Json{{"n", 0}});
    again->send(Json{{"n", 1}});
  }
  EXPECT_EQ(pump(), (std::vector<Json>{
                        Json{{"kind", "channel"}, {"channel", 9}, {"seq", 0}, {"message", {{"n", 0}}}},
                        Json{{"kind", "channel"}, {"channel", 9}, {"seq", 1}, {"message", {{"n", 1}}}},
                        Json{{"kind", "channel"}, {"channel", 9}, {"seq", 2}, {"end", true}},
                    }));
}

TEST_F(PageRecorder, ChannelsOpenedOnWorkersKeepOneNumberingAcrossThreads) {
  std::shared_ptr<ProgressChannel> channel = PageChannels(link, link->page()).open(1);
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([channel, t] {
      for (int i = 0; i < 250; ++i) channel->send(Json{{"t", t}});
    });
  }
  for (auto& worker : workers) worker.join();
  channel.reset();
  auto messages = pump();
  ASSERT_EQ(messages.size(), 1001u);
  for (std::size_t i = 0; i < messages.size(); ++i) EXPECT_EQ(messages[i]["seq"], i);
  EXPECT_EQ(messages.back()["end"], true);
}

TEST_F(PageRecorder, AChannelOpenedWithoutAPageSendsNothing) {
  auto channel = PageChannels(link, 0).open(5);  // bound to no page
  channel->send(Json(1));
  channel.reset();
  EXPECT_TRUE(pump().empty());
}

TEST(PageMessages, DeliveryScriptCarriesTheAnswerOnceAsAJsonLiteralThatIsValidJavaScript) {
  // A string takes the fast path; the same text inside an object goes through nlohmann.
  for (const Json& value : {Json("line\u2028sep\u2029 \"quoted\" caf\u00e9 </script> \x01\xff"),
                            Json{{"t", "line\u2028sep\u2029 \"quoted\" caf\u00e9 </script> \x01\xff"}}}) {
    const std::string script = delivery_script(reply_resolved(1, value));
    const std::string prefix = "window.__BRASSMOOR_IPC_RECEIVE__(";
    ASSERT_EQ(script.rfind(prefix, 0), 0u);
    ASSERT_EQ(script.substr(script.size() - 2), ");");
    // Raw line separators end a string literal in older engines; everything else stays UTF-8.
    EXPECT_EQ(script.find("\u2028"), std::string::npos);
    EXPECT_EQ(script.find("\u2029"), std::string::npos);
    EXPECT_NE(script.find("\\u2028sep\\u2029"), std::string::npos) << script;
    EXPECT_NE(script.find("caf\u00e9"), std::string::npos) << script;
    const Json parsed = Json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 2));
    const Json expected = "line\u2028sep\u2029 \"quoted\" caf\u00e9 </script> \x01\xef\xbf\xbd";
    EXPECT_EQ(value.is_string() ? parsed["value"] : parsed["value"]["t"], expected);
  }
}

TEST(PageMessages, AStringAnswerIsEncodedAsNlohmannWouldEncodeIt) {
  std::string every_byte;
  for (int c = 1; c < 0x80; ++c) every_byte.push_back(static_cast<char>(c));
  every_byte += "caf\u00e9 \U0001F600";
  const std::string fast = script_json(Json(every_byte));
  EXPECT_EQ(fast, Json(every_byte).dump(-1, ' ', false));
  EXPECT_EQ(reply_resolved(3, Json(every_byte)), R"({"kind":"reply","id":3,"ok":true,"value":)" + fast + "}");
}

// Long plain runs are skipped a block at a time: a character that needs a look must be
// found at every offset within a word, and a non-ASCII one must still be validated.
TEST(PageMessages, ASpecialCharacterIsFoundAtEveryOffsetOfALongRun) {
  for (const std::string special : {"\"", "\\", "\n", "\x1f", "\x7f", "caf\u00e9", "\u2028", "\xff"}) {
    for (std::size_t offset = 0; offset < 19; ++offset) {
      const std::string text = std::string(offset, 'a') + special + std::string(21 - offset, 'b');
      std::string expected = Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
      if (special == "\u2028") expected.replace(expected.find("\u2028"), 3, "\\u2028");
      EXPECT_EQ(script_json(Json(text)), expected) << offset << " " << expected;
    }
  }
}

// Plain runs are skipped sixteen bytes at a time: around every block edge, a text with no
// special character is copied whole and one with a special character anywhere is escaped.
TEST(PageMessages, PlainRunsAreFoundAcrossBlockEdges) {
  for (std::size_t size = 0; size < 50; ++size) {
    const std::string plain(size, 'Q');
    EXPECT_EQ(script_json(Json(plain)), Json(plain).dump()) << size;
    for (const std::string special : {"\"", "\x1f", "\xc3\xa9", "\xff"}) {
      for (std::size_t offset = 0; offset <= size; ++offset) {
        const std::string text = plain.substr(0, offset) + special + plain.substr(offset);
        const std::string expected = Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
        ASSERT_EQ(script_json(Json(text)), expected) << size << " " << offset;
        ASSERT_EQ(reply_resolved(1, Json(text)), R"({"kind":"reply","id":1,"ok":true,"value":)" + expected + "}");
      }
    }
  }
}

// A reply is written in the memory of the buffer it is given when that has the room, whatever
// the buffer held: the same script in every case.
TEST(PageMessages, AReplyIsWrittenInTheBufferItIsGivenWhenItFits) {
  const std::string url = "data:image/png;base64," + std::string(100, 'A');
  const std::string expected = delivery_script(reply_resolved(12345, Json(url)));
  for (std::size_t capacity : {std::size_t{0}, std::size_t{4096}}) {
    std::string buffer(40, 'x');
    buffer.reserve(capacity);
    const char* memory = buffer.data();
    const std::string script = reply_resolved_script(12345, Json(url), std::move(buffer));
    EXPECT_EQ(script, expected) << capacity;
    EXPECT_EQ(script.data() == memory, capacity == 4096) << capacity;
  }
  // Text that needs escaping, into a buffer with room.
  std::string buffer;
  buffer.reserve(256);
  const Json quoted("a \"b\"");
  EXPECT_EQ(reply_resolved_script(1, quoted, std::move(buffer)), delivery_script(reply_resolved(1, quoted)));
}

TEST(PageMessages, ScriptsWrittenInOneGoAreTheDeliveryScriptsOfTheirMessages) {
  for (const Json& value : {Json("data:image/png;base64,AAEC"), Json("caf\u00e9 \"q\" \u2028"), Json("bad \xff byte"),
                            Json(nullptr), Json{{"t", "x"}}, Json::array({1, "2"})}) {
    EXPECT_EQ(reply_resolved_script(7, value), delivery_script(reply_resolved(7, value))) << script_json(value);
    EXPECT_EQ(channel_message_script(3, 9, value), delivery_script(channel_message(3, 9, value))) << script_json(value);
  }
}

TEST(PageCall, ParsesTheBridgeMessage) {
  auto call = parse_page_call(R"({"id":12,"cmd":"cache_get","args":{"key":"a"}})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->id, 12u);
  EXPECT_EQ(call->command, "cache_get");
  EXPECT_EQ(call->args, (Json{{"key", "a"}}));

  auto no_args = parse_page_call(R"({"id":1,"cmd":"list_installed_tools"})");
  ASSERT_TRUE(no_args);
  EXPECT_EQ(no_args->args, Json::object());

  // The bridge sends no other member; one a page adds by hand is ignored.
  auto bytes = parse_page_call(R"({"id":2,"cmd":"upload","bytes":[0,255,7]})");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->args, Json::object());

  auto no_command = parse_page_call(R"({"id":3,"cmd":5})");
  ASSERT_TRUE(no_command);
  EXPECT_EQ(no_command->command, "");

  for (const char* bad :
       {"", "[]", "{}", R"({"id":-1,"cmd":"x"})", R"({"id":1.5,"cmd":"x"})", R"({"id":"1"})", "not json"}) {
    EXPECT_FALSE(parse_page_call(bad)) << bad;
  }
  // A refusal says why, in the reader's words where the text is no JSON.
  auto surrogate = parse_page_call(R"({"id":4,"cmd":"cache_set","args":{"key":"k","value":"x\ud800y"}})");
  ASSERT_FALSE(surrogate);
  EXPECT_EQ(surrogate.error(), R"(lone surrogate \ud800 in a string at byte 54)");
}

// A refused message is answered when its id can still be read; every case here is one the
// page's bridge could send (or a page could post by hand) and the full reader refuses.
TEST(PageCall, ReadsTheIdOfARefusedMessage) {
  const std::string deep = std::string(100000, '[');
  const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
      {R"({"id":7,"cmd":"cache_set","args":{"key":"k","value":"x\ud800y"}})", 7},
      {R"({"id":8,"cmd":"cache_set","args":{"v":)" + deep, 8},  // nesting past the limit, cut short
      {R"({"cmd":"x","args":{"v":"\udc00"},"id":9})", 9},       // the id after the bad part
      {R"({ "id" : 12 , "cmd" : "x\"y", "args" : [1, {"id": 13}, "]}"] , "z": bad})", 12},  // nested ids are not it
      {R"({"id":1,"cmd":"x","id":2,"args":"\ud800"})", 2},  // the last id, as when it reads whole
      {R"({"id":18446744073709551615,"args":"\ud800"})", 18446744073709551615u},
      {"{\"id\":3,\"args\":\"\xff\"}", 3},  // not UTF-8
      // Keys compare as the full reader decodes them.
      {R"({"i\u0064":7,"cmd":"cache_set","args":"\ud800"})", 7},
      {R"({"\u0069\u0044":7,"\u0069\u0064" : 8,"args":"\ud800"})", 8},  // "iD" is not it, "id" is
      {R"({"id":1,"args":"\ud800","i\u0064":9})", 9},                   // the last id, however written
      {R"({"\ud800":1,"id":10,"args":"\ud800"})", 10},                  // a key that does not decode
      {R"({"i\"d":11,"args":"\ud800"})", std::nullopt},
      {R"({"id\u0000":12,"args":"\ud800"})", std::nullopt},
      // no id to answer
      {R"({"id":-1,"args":"\ud800"})", std::nullopt},
      {R"({"id":1.5,"args":"\ud800"})", std::nullopt},
      {R"({"id":"3","args":"\ud800"})", std::nullopt},
      {R"({"id":01,"args":"\ud800"})", std::nullopt},
      {R"({"id":18446744073709551616,"args":"\ud800"})", std::nullopt},
      {R"({"cmd":"x","args":{"id":5,"v":"\ud800"}})", std::nullopt},
      {R"([{"id":5}])", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
      {R"({"id")", std::nullopt},
  };
  for (const auto& [text, id] : cases) EXPECT_EQ(readable_call_id(text), id) << text;
}

TEST(DroppedMessageLog, WritesAFewLinesASecondAndSumsUpTheRest) {
  using namespace std::chrono_literals;
  DroppedMessageLog log;
  const auto start = DroppedMessageLog::Clock::now();
  std::vector<std::string> written;
  for (int i = 0; i < 100000; ++i) {
    for (auto& line : log.note("not valid UTF-8 at byte 3, and no readable id to answer", start + i * 1us))
      written.push_back(std::move(line));
  }
  ASSERT_EQ(written.size(), static_cast<std::size_t>(DroppedMessageLog::k_lines_per_second));
  EXPECT_EQ(written.front(), "IPC message dropped: not valid UTF-8 at byte 3, and no readable id to answer");
  EXPECT_TRUE(log.holds_unwritten());

  // The next second opens with the count of the last one, then its own first lines.
  const auto later = log.note("not a text", start + 1500ms);
  ASSERT_EQ(later.size(), 2u);
  EXPECT_EQ(later[0], "IPC messages dropped: 99995 more without a readable id, not listed");
  EXPECT_EQ(later[1], "IPC message dropped: not a text");
  EXPECT_FALSE(log.summary().has_value()) << "nothing left to sum up";

  for (int i = 0; i < 10; ++i) (void)log.note("not a text", start + 1600ms);
  EXPECT_EQ(log.summary(), "IPC messages dropped: 6 more without a readable id, not listed");
  EXPECT_FALSE(log.holds_unwritten());
}

}  // namespace
}  // namespace brassmoor::shell
