/*
 * Checks how invoke_handler dispatches calls by name. Names that do not match exactly go unhandled
 * and get no answer. cache_set answers its argument error at once, before anything is queued or
 * written. install_tool and upload_file are queued and answer only when their task runs. Each call
 * gets its own recording reply, so answers can be counted.
 */
#include "commands/command_table.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "ipc/ipc_args.hpp"
#include "platform/secret_service.hpp"
#include "support/ipc_fakes.hpp"
#include "support/temp_home.hpp"

namespace brassmoor {
namespace {

using testing::QueuedTasks;
using testing::RecordingChannels;
using testing::RecordingReply;

class CommandTable : public ::testing::Test {
 protected:
  testing::TempHome home;
  QueuedTasks tasks;
  std::shared_ptr<RecordingChannels> channels = std::make_shared<RecordingChannels>();
  SecretKeyring secrets;
  // Declared after home, tasks and secrets because it is built from them, and members are
  // constructed in declaration order.
  CommandHost host{home.app(), tasks, secrets};

  // Checks the handled flag that invoke_handler returns, then hands back the reply for the test to
  // inspect.
  std::shared_ptr<RecordingReply> call(const std::string& command, Json payload, bool expect_handled = true) {
    auto reply = std::make_shared<RecordingReply>();
    EXPECT_EQ(invoke_handler(host, IpcCall{command, std::move(payload), reply, channels}), expect_handled) << command;
    return reply;
  }
};

TEST_F(CommandTable, NamesMatchExactly) {
  // A different letter case, a blank on either side, an unknown name and the empty name are all
  // left unhandled.
  for (const char* name : {"Cache_get", "cache_get ", " cache_get", "nope", ""}) {
    auto reply = call(name, Json::object(), false);
    EXPECT_EQ(reply->answers(), 0) << name;
  }
}

TEST_F(CommandTable, ImmediateCommandsAnswerOnTheCallingThread) {
  auto reply = call("cache_set", Json{{"key", "k"}});
  ASSERT_EQ(reply->answers(), 1);
  EXPECT_EQ(*reply->rejected(),
            "invalid args `value` for command `cache_set`: command cache_set missing required key value");
  EXPECT_TRUE(tasks.queued.empty());
  // No cache directory appears, which shows the argument check runs before the command touches
  // disk.
  EXPECT_FALSE(std::filesystem::exists(home.cache_dir()));
}

TEST_F(CommandTable, TaskCommandsAreAcceptedThenRefusedByTheirTask) {
  auto reply = call("install_tool", Json{{"version", "1"}, {"sha256", "x"}});
  // No answer yet: the missing slug is found only inside the queued task.
  EXPECT_EQ(reply->answers(), 0);
  ASSERT_EQ(tasks.queued.size(), 1u);
  tasks.run_all();
  EXPECT_EQ(*reply->rejected(),
            "invalid args `slug` for command `install_tool`: command install_tool missing required key slug");
}

TEST_F(CommandTable, ChannelArgumentsAreCheckedBeforeTheBody) {
  auto reply =
      call("upload_file", Json{{"path", "/p"}, {"url", "http://x"}, {"contentType", "a/b"}, {"onProgress", "7"}});
  tasks.run_all();
  // A string outside the channel format gets the channel message, whereas the integer below fails
  // the type check first.
  EXPECT_EQ(*reply->rejected(), "invalid channel value `7`, expected a string in the `__CHANNEL__:ID` format");
  reply = call("upload_file", Json{{"path", "/p"}, {"url", "http://x"}, {"contentType", "a/b"}, {"onProgress", 7}});
  tasks.run_all();
  EXPECT_EQ(*reply->rejected(),
            "invalid args `onProgress` for command `upload_file`: invalid type: integer `7`, expected a string");
}

}  // namespace
}  // namespace brassmoor
