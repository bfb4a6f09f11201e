/*
 * Holds the backend's command table. Each row names a command, says how it runs, and points to a
 * body that reads the arguments in order and calls a cache, secret, tool, showcase or transfer
 * function. invoke_handler finds a row by exact name. It runs at_once and answers_later rows on
 * the delivering thread and moves as_task calls onto the task runner. run_and_answer builds the
 * argument reader, runs the row's body, turns any throw into a refusal and settles the reply,
 * except for later bodies, which answer through their callback.
 */
#include "lib/command_table.hpp"

#include <array>
#include <exception>
#include <functional>
#include <string_view>
#include <utility>

#include "installer/install_tool.hpp"
#include "ipc/command_entry.hpp"
#include "ipc/ipc_args.hpp"
#include "showcase/derive.hpp"
#include "showcase/transfer.hpp"
#include "stores/cache_store.hpp"
#include "stores/image_preview.hpp"
#include "stores/secret_store.hpp"
#include "tools/launcher.hpp"
#include "tools/registry.hpp"

namespace brassmoor {

namespace {

// at_once: runs and answers on the thread that delivers the call. answers_later: starts there
// and answers from that thread's main loop once its asynchronous work is done. as_task: runs
// on a worker of the task runtime.
enum class Runs { at_once, answers_later, as_task };

// Arguments are taken in table order and the first refusal ends the call, so each body
// reads them one by one and returns early.
using Body = Result<Json> (*)(const CommandHost&, const ArgReader&);

// Failures pass their text through unchanged. A value whose type has a to_json overload is
// converted by it; any other value is wrapped in Json directly, and the choice is made at compile
// time.
template <typename T>
Result<Json> answer(Result<T> result) {
  if (!result) return fail(std::move(result).error());
  if constexpr (requires { to_json(result.value()); }) {
    return to_json(result.value());
  } else {
    return Json(std::move(result).value());
  }
}

// A successful Status answers JSON null.
Result<Json> answer(Status status) {
  if (!status) return fail(std::move(status).error());
  return Json(nullptr);
}

// An absent value answers null, so the page sees null for a missing entry rather than a refusal.
Result<Json> answer_optional(Result<std::optional<std::string>> result) {
  if (!result) return fail(std::move(result).error());
  if (!result->has_value()) return Json(nullptr);
  return Json(std::move(**result));
}

Result<Json> run_cache_get(const CommandHost& host, const ArgReader& args) {
  TRY(key, args.text("key"));
  return answer_optional(cache_get(host.app, key));
}

Result<Json> run_cache_set(const CommandHost& host, const ArgReader& args) {
  TRY(key, args.text("key"));
  // The key is taken first, so a call missing both keys is refused for key.
  TRY(value, args.text("value"));
  return answer(cache_set(host.app, key, value));
}

Result<Json> run_cache_delete(const CommandHost& host, const ArgReader& args) {
  TRY(key, args.text("key"));
  return answer(cache_delete(host.app, key));
}

// The secret commands start on the main thread and answer once the Secret Service has.
using Answer = std::function<void(Result<Json>)>;

// A bad argument is answered through done at once; otherwise done is called from secret_get's
// callback, which holds its own copy of done.
void run_secret_get(const CommandHost& host, const ArgReader& args, Answer done) {
  auto key = args.text("key");
  if (!key) return done(fail(std::move(key).error()));
  secret_get(host.secrets, *key, [done](Result<std::optional<std::string>> value) { done(answer_optional(std::move(value))); });
}

void run_secret_set(const CommandHost& host, const ArgReader& args, Answer done) {
  auto key = args.text("key");
  if (!key) return done(fail(std::move(key).error()));
  auto value = args.text("value");
  if (!value) return done(fail(std::move(value).error()));
  secret_set(host.secrets, *key, *value, [done](Status stored) { done(answer(std::move(stored))); });
}

void run_secret_delete(const CommandHost& host, const ArgReader& args, Answer done) {
  auto key = args.text("key");
  if (!key) return done(fail(std::move(key).error()));
  secret_delete(host.secrets, *key, [done](Status deleted) { done(answer(std::move(deleted))); });
}

Result<Json> run_file_image_src(const CommandHost&, const ArgReader& args) {
  TRY(path, args.text("path"));
  TRY(mime_type, args.text("mimeType"));
  return answer(file_image_src(path, mime_type));
}

// Any failure in listing ends the call; each tool is converted by its to_json, in the order the
// list returns them.
Result<Json> run_list_installed_tools(const CommandHost& host, const ArgReader&) {
  TRY(tools, list_installed_tools(host.app));
  Json list = Json::array();
  for (const auto& tool : tools) list.push_back(to_json(tool));
  return list;
}

Result<Json> run_launch_tool(const CommandHost& host, const ArgReader& args) {
  TRY(slug, args.text("slug"));
  // A missing or null filePath reaches launch_tool as an empty optional.
  TRY(file_path, args.optional_text("filePath"));
  return answer(launch_tool(host.app, slug, file_path));
}

Result<Json> run_install_tool(const CommandHost& host, const ArgReader& args) {
  TRY(slug, args.text("slug"));
  TRY(version, args.text("version"));
  TRY(url, args.text("url"));
  TRY(sha256, args.text("sha256"));
  // The progress channel must be a "__CHANNEL__:<n>" reference; it is taken last, after the four
  // texts.
  TRY(channel, args.channel("onProgress"));
  return answer(install_tool(host.app, slug, version, url, sha256, *channel));
}

Result<Json> run_derive_showcase_assets(const CommandHost& host, const ArgReader& args) {
  TRY(qrn_path, args.text("qrnPath"));
  return answer(derive_showcase_assets(host.app, qrn_path));
}

Result<Json> run_download_showcase_file(const CommandHost& host, const ArgReader& args) {
  TRY(url, args.text("url"));
  TRY(file_name, args.text("fileName"));
  // The expected size may be missing or null, but a negative number is refused.
  TRY(expected_bytes, args.optional_u64("expectedBytes"));
  return answer(download_showcase_file(host.app, url, file_name, expected_bytes));
}

Result<Json> run_upload_file(const CommandHost&, const ArgReader& args) {
  TRY(path, args.text("path"));
  TRY(url, args.text("url"));
  TRY(content_type, args.text("contentType"));
  TRY(channel, args.channel("onProgress"));
  return answer(upload_file(path, url, content_type, *channel));
}

using LaterBody = void (*)(const CommandHost&, const ArgReader&, std::function<void(Result<Json>)>);

// The body pointer serves at_once and as_task rows and the later pointer serves answers_later
// rows. run_and_answer picks later whenever it is set, so runs and the pointer that is set must
// agree.
struct Command {
  std::string_view name;
  Runs runs;
  Body body = nullptr;
  LaterBody later = nullptr;
};

// find_command scans these rows in order and compares names exactly, so with a duplicate name the
// first row wins. Rows marked as_task run on a task-runner worker.
constexpr std::array k_commands{
    Command{"cache_get", Runs::at_once, run_cache_get},
    Command{"cache_set", Runs::at_once, run_cache_set},
    Command{"cache_delete", Runs::at_once, run_cache_delete},
    Command{"secret_get", Runs::answers_later, nullptr, run_secret_get},
    Command{"secret_set", Runs::answers_later, nullptr, run_secret_set},
    Command{"secret_delete", Runs::answers_later, nullptr, run_secret_delete},
    Command{"file_image_src", Runs::at_once, run_file_image_src},
    Command{"list_installed_tools", Runs::at_once, run_list_installed_tools},
    Command{"launch_tool", Runs::as_task, run_launch_tool},
    Command{"install_tool", Runs::as_task, run_install_tool},
    Command{"derive_showcase_assets", Runs::as_task, run_derive_showcase_assets},
    Command{"download_showcase_file", Runs::as_task, run_download_showcase_file},
    Command{"upload_file", Runs::as_task, run_upload_file},
};

void run_and_answer(const CommandHost& host, const Command& command, IpcCall& call) {
  ArgReader args(command.name, call.payload, *call.channels);
  // This placeholder is overwritten on every path that reaches settle.
  Result<Json> result = fail("");
  try {
    if (command.later != nullptr) {
      // The reply handle takes the first answer only, so a throw after answering changes nothing.
      command.later(host, args, [reply = call.reply](Result<Json> later) { settle(*reply, std::move(later)); });
      // The later body or its callback answers, so the settle below must not run.
      return;
    }
    result = command.body(host, args);
  } catch (const std::exception& error) {
    // Nothing may escape into the shell's loop or a worker; the call still gets its answer.
    result = fail(std::string("internal error: ") + error.what());
  } catch (...) {
    result = fail(std::string(k_unknown_failure_text));
  }
  settle(*call.reply, std::move(result));
}

}  // namespace

// Returns false for an unknown name without touching the reply. Returns true once the call has
// been answered or handed to a worker.
bool invoke_handler(const CommandHost& host, IpcCall call) {
  const Command* command = find_command(k_commands, call.command);
  if (command == nullptr) return false;
  if (command->runs != Runs::as_task) {
    run_and_answer(host, *command, call);
  } else {
    // The whole call moves into the task; the dispatcher keeps nothing of it.
    host.tasks.spawn([&host, command, call = std::move(call)]() mutable { run_and_answer(host, *command, call); });
  }
  return true;
}

}  // namespace brassmoor
