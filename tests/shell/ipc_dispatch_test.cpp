// Where a call goes and the refusal texts the page sees.
#include "shell/ipc_dispatch.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <stdexcept>

#include "support/ipc_fakes.hpp"

namespace brassmoor::shell {
namespace {

using Recorded = brassmoor::testing::RecordingReply;
using brassmoor::testing::InlineTasks;

// A service named "app" whose commands cover each outcome a handler can have: a value, its
// arguments handed back, a thrown std::exception and a thrown value that is no exception.
class EchoService : public TableService<EchoService> {
 public:
  std::string_view name() const override { return "app"; }

  static std::span<const ServiceCommand<EchoService>> commands() {
    using Handler = CommandHandler<EchoService, ServiceEnv>;
    using Row = ServiceCommand<EchoService>;
    // Dispatch looks up the part after "plugin:app|" among these names, so "plugin:app|version"
    // reaches the version row; the table is static, so the returned span stays valid after
    // commands() returns.
    static constexpr std::array table{
        Row{"throws", Handler::at_once([](EchoService&, ServiceEnv&, ArgReader&) -> Result<Json> {
              throw std::runtime_error("boom");
            })},
        Row{"throws_int", Handler::at_once([](EchoService&, ServiceEnv&, ArgReader&) -> Result<Json> { throw 42; })},
        Row{"version",
            Handler::at_once([](EchoService&, ServiceEnv&, ArgReader&) -> Result<Json> { return Json("0.1.9"); })},
        Row{"echo",
            Handler::at_once([](EchoService&, ServiceEnv&, ArgReader& args) -> Result<Json> { return args.args(); })},
    };
    return table;
  }
};

// Grants only the main window, and only commands starting with "plugin:app|" including the bar, so
// a bare "plugin:app" is never granted; commands without a plugin prefix are not granted here
// either, yet still reach the backend, as ApplicationCommandsGoToTheBackendWithoutAnyGrant shows.
bool allow_app_in_main(std::string_view command, std::string_view label) {
  return label == "main" && command.starts_with("plugin:app|");
}

class Dispatch : public ::testing::Test {
 protected:
  Dispatch() { services.push_back(std::make_unique<EchoService>()); }

  DispatchRoutes routes(std::string_view label = "main") {
    return DispatchRoutes{
        .window_label = label,
        .permissions = allow_app_in_main,
        .services = services,
        .env = env,
        .test_commands = {},
        .backend =
            [this](IpcCall call) {
              // Every command the backend is offered is recorded, so tests can show which calls
              // got past the earlier routes and which never reached it.
              backend_calls.push_back(call.command);
              // Returning false tells dispatch the backend did not take the call; only cache_get
              // is answered, with null.
              if (call.command != "cache_get") return false;
              call.reply->resolve(nullptr);
              return true;
            },
    };
  }

  // Each call gets its own reply, so answers() counts only what that one call received.
  std::shared_ptr<Recorded> call(const DispatchRoutes& r, std::string command, Json payload = Json::object(),
                                 CallerOrigin origin = CallerOrigin::trusted) {
    auto reply = std::make_shared<Recorded>();
    dispatch_ipc_call(r, origin, IpcCall{std::move(command), std::move(payload), reply});
    return reply;
  }

  // Declared before env, which is built from it: members are constructed in declaration order, so
  // moving this below env would hand env an object not yet built.
  InlineTasks tasks;
  ServiceEnv env{tasks};
  std::vector<std::unique_ptr<Service>> services;
  std::vector<std::string> backend_calls;
};

TEST_F(Dispatch, RefusalsCarryTheNameAsSent) {
  const auto r = routes();
  const std::pair<const char*, const char*> cases[] = {
      {"nope", "Command nope not found"},                               // no handler
      {"Cache_get", "Command Cache_get not found"},                     // case matters
      {"cache_get ", "Command cache_get  not found"},                   // no trimming
      {"plugin:app|nothing", "Command plugin:app|nothing not found"},   // granted, service has no such command
      {"plugin:log|log", "Command plugin:log|log not allowed by ACL"},  // not granted
      {"plugin:app", "Command plugin:app not allowed by ACL"},          // no command part: never granted
      {"plugin:window|title", "Command plugin:window|title not allowed by ACL"},
  };
  for (const auto& [command, text] : cases) {
    auto reply = call(r, command);
    EXPECT_EQ(reply->rejected(), text) << command;
    EXPECT_EQ(reply->answers(), 1) << command;
  }
}

TEST_F(Dispatch, GrantedPluginCommandsReachTheirServiceWithTheirArguments) {
  const auto r = routes();
  EXPECT_EQ(call(r, "plugin:app|version")->resolved(), Json("0.1.9"));
  EXPECT_EQ(call(r, "plugin:app|echo", Json{{"a", 1}})->resolved(), (Json{{"a", 1}}));
  // A null payload reaches the handler as an empty object.
  EXPECT_EQ(call(r, "plugin:app|echo", Json(nullptr))->resolved(), Json::object());
  EXPECT_TRUE(backend_calls.empty());
}

TEST_F(Dispatch, PermissionsFollowTheCallingWindow) {
  EXPECT_EQ(call(routes("other"), "plugin:app|version")->rejected(), "Command plugin:app|version not allowed by ACL");
}

TEST_F(Dispatch, PagesOffTheApplicationOriginAreRefusedEverything) {
  const auto r = routes();
  for (const char* command : {"cache_get", "plugin:app|version", "nope"}) {
    // An untrusted caller gets the ACL refusal even for unknown and backend commands, and the
    // backend is never offered them.
    auto reply = call(r, command, Json::object(), CallerOrigin::untrusted);
    EXPECT_EQ(reply->rejected(), std::string("Command ") + command + " not allowed by ACL");
  }
  EXPECT_TRUE(backend_calls.empty());
}

TEST_F(Dispatch, ApplicationCommandsGoToTheBackendWithoutAnyGrant) {
  auto reply = call(routes(), "cache_get", Json{{"key", "k"}});
  EXPECT_EQ(reply->resolved(), Json(nullptr));
  EXPECT_EQ(reply->answers(), 1);
  EXPECT_EQ(backend_calls, std::vector<std::string>{"cache_get"});
}

TEST_F(Dispatch, TestCommandsAreAskedBeforeTheBackend) {
  auto r = routes();
  r.test_commands = [](IpcCall& call) {
    // Returning false passes the call on to the backend, which is why cache_get still resolves and
    // is recorded while __test_x is not.
    if (call.command != "__test_x") return false;
    call.reply->resolve("from test");
    return true;
  };
  EXPECT_EQ(call(r, "__test_x")->resolved(), Json("from test"));
  EXPECT_EQ(call(r, "cache_get")->resolved(), Json(nullptr));
  EXPECT_EQ(backend_calls, std::vector<std::string>{"cache_get"});
}

TEST_F(Dispatch, AThrowingServiceStillAnswersOnce) {
  auto reply = call(routes(), "plugin:app|throws");
  EXPECT_EQ(reply->rejected(), "internal error: boom");
  EXPECT_EQ(reply->answers(), 1);
}

TEST_F(Dispatch, AnyThrownValueBecomesTheAnswer) {
  auto reply = call(routes(), "plugin:app|throws_int");
  EXPECT_EQ(reply->rejected(), std::string(k_unknown_failure_text));
  EXPECT_EQ(reply->answers(), 1);
}

}  // namespace
}  // namespace brassmoor::shell
