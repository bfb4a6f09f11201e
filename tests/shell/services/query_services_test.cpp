// The application-information and path services.
#include <gtest/gtest.h>

#include <map>

#include "shell/services/app_service.hpp"
#include "shell/services/path_service.hpp"
#include "support/ipc_fakes.hpp"

namespace {

using namespace brassmoor;
using namespace brassmoor::shell;

App app_with(std::map<std::string, std::string> vars) {
  App app;
  // The lookup answers only from the captured map, so path resolution never sees the real
  // environment. An empty map gives an app with no HOME at all.
  app.env = [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  return app;
}

Result<Json> ask(PathService& service, std::string_view command, const Json& args) {
  // Runs the service with InlineTasks in place of a thread runner. A command that handle refuses,
  // or that is never answered, becomes a "no such command" failure.
  brassmoor::testing::InlineTasks tasks;
  ServiceEnv env{tasks, nullptr, nullptr};
  auto reply = brassmoor::testing::recording_reply();
  EXPECT_TRUE(service.handle(command, args, reply, env)) << command;
  auto answer = reply->wait();
  return answer ? *answer : Result<Json>(fail("no such command"));
}

TEST(AppService, AnswersTheApplicationsOwnFacts) {
  AppService service("Brassmoor Launcher", "0.1.9", "studio.brassmoor.launcher");
  brassmoor::testing::ThreadRunner runner;
  ServiceEnv env{runner, nullptr, nullptr};
  const std::pair<std::string_view, Json> cases[] = {
      {"version", "0.1.9"},
      {"shell_version", "0.1.9"},
      {"name", "Brassmoor Launcher"},
      {"identifier", "studio.brassmoor.launcher"},
      {"supports_multiple_windows", false},
  };
  for (const auto& [command, expected] : cases) {
    auto reply = brassmoor::testing::recording_reply();
    // Every fact is asked with an empty args object, since none of these commands take arguments.
    // Both version and shell_version answer the version the service was built with.
    ASSERT_TRUE(service.handle(command, Json::object(), reply, env)) << command;
    auto answer = reply->wait();
    ASSERT_TRUE(answer && answer->has_value()) << command;
    EXPECT_EQ(**answer, expected) << command;
  }
  // These commands are not offered by this service, so handle returns false and no reply is
  // awaited.
  for (std::string_view command : {"bundle_type", "register_listener", "remove_listener", "app_hide"})
    EXPECT_FALSE(service.handle(command, Json::object(), brassmoor::testing::recording_reply(), env)) << command;
}

TEST(PathService, ResolvesTheUsersFolders) {
  // XDG_CACHE_HOME is relative and therefore ignored, so cache falls back to HOME/.cache.
  // XDG_CONFIG_HOME is absent, so config becomes HOME/.config.
  PathService service(app_with({{"HOME", "/home/ada"},
                                {"XDG_DATA_HOME", "/home/ada/data"},
                                {"XDG_CACHE_HOME", "relative/is/ignored"},
                                {"XDG_RUNTIME_DIR", "/run/user/1000"}}));
  // temp answers /tmp without consulting the environment. Each app folder appends the same
  // identifier to its base folder, and a given path is appended after that.
  const std::pair<Json, std::string> cases[] = {
      {Json{{"directory", "home"}}, "/home/ada"},
      {Json{{"directory", "data"}}, "/home/ada/data"},
      {Json{{"directory", "cache"}}, "/home/ada/.cache"},
      {Json{{"directory", "config"}}, "/home/ada/.config"},
      {Json{{"directory", "runtime"}}, "/run/user/1000"},
      {Json{{"directory", "temp"}}, "/tmp"},
      {Json{{"directory", "appData"}}, "/home/ada/data/studio.brassmoor.launcher"},
      {Json{{"directory", "appCache"}}, "/home/ada/.cache/studio.brassmoor.launcher"},
      {Json{{"directory", "appConfig"}}, "/home/ada/.config/studio.brassmoor.launcher"},
      {Json{{"directory", "appCache"}, {"path", "showcase-downloads/x.qrn"}},
       "/home/ada/.cache/studio.brassmoor.launcher/showcase-downloads/x.qrn"},
  };
  for (const auto& [args, expected] : cases) {
    auto answer = ask(service, "resolve_directory", args);
    ASSERT_TRUE(answer.has_value()) << args.dump() << ": " << answer.error();
    EXPECT_EQ(*answer, expected) << args.dump();
  }
  auto unknown = ask(service, "resolve_directory", Json{{"directory", "attic"}});
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error(), "unknown directory: attic");

  // With neither HOME nor XDG_DATA_HOME there is no base folder, so appData fails with the message
  // below.
  PathService homeless(app_with({}));
  auto none = ask(homeless, "resolve_directory", Json{{"directory", "appData"}});
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), "no app data directory: unknown path");
}

TEST(PathService, DoesPathArithmetic) {
  PathService service(app_with({}));
  // join resolves ".." against the segment before it: "/a" then "b/" then "../c" gives /a/c, and
  // adding d.qrn gives /a/c/d.qrn. extname answers without the dot, while basename's ext is given
  // with the dot and stripped off.
  const std::tuple<std::string_view, Json, Json> cases[] = {
      {"join", Json{{"paths", {"/a", "b/", "../c", "d.qrn"}}}, "/a/c/d.qrn"},
      {"normalize", Json{{"path", "/a/./b//c/"}}, "/a/b/c"},
      {"normalize", Json{{"path", ""}}, "."},
      {"dirname", Json{{"path", "/scenes/tower.qrn"}}, "/scenes"},
      {"extname", Json{{"path", "/scenes/tower.qrn"}}, "qrn"},
      {"basename", Json{{"path", "/scenes/tower.qrn"}}, "tower.qrn"},
      {"basename", Json{{"path", "/scenes/tower.qrn"}, {"ext", ".qrn"}}, "tower"},
      {"is_absolute", Json{{"path", "/scenes"}}, true},
      {"is_absolute", Json{{"path", "scenes"}}, false},
  };
  for (const auto& [command, args, expected] : cases) {
    auto answer = ask(service, command, args);
    ASSERT_TRUE(answer.has_value()) << command << " " << args.dump() << ": " << answer.error();
    EXPECT_EQ(*answer, expected) << command << " " << args.dump();
  }
  // A name with no extension and the root's parent are errors, not empty strings.
  EXPECT_FALSE(ask(service, "extname", Json{{"path", "/scenes/README"}}).has_value());
  EXPECT_FALSE(ask(service, "dirname", Json{{"path", "/"}}).has_value());
  // join with no paths key fails with the missing-key form of the argument error.
  auto missing = ask(service, "join", Json::object());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "invalid args `paths` for command `join`: command join missing required key paths");
  brassmoor::testing::InlineTasks tasks;
  ServiceEnv env{tasks, nullptr, nullptr};
  // watch is not offered by this service, so handle returns false.
  EXPECT_FALSE(service.handle("watch", Json::object(), brassmoor::testing::recording_reply(), env));
}

}  // namespace
