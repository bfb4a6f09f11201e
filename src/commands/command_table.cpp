/*
 * Maps each backend command name to a handler that reads named arguments through ArgReader, calls
 * into the cache, secret, image-preview, tool, installer and showcase code, and turns the outcome
 * into a JSON answer. Each handler is wrapped as at_once, as answers_later (it takes an Answer to
 * call when the result arrives) or as as_task. invoke_handler finds the entry by name in the
 * constexpr table and passes it, with host.tasks and the call, to run_command.
 */
#include "commands/command_table.hpp"

#include <array>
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

using Handler = CommandHandler<const CommandHost>;

// Unwraps the result and passes any error straight through. A value with a to_json overload is
// converted by that overload; any other value is moved into a Json.
template <typename T>
Result<Json> answer(Result<T> result) {
  TRY(value, std::move(result));
  if constexpr (requires { to_json(value); }) {
    return to_json(value);
  } else {
    return Json(std::move(value));
  }
}

// A successful Status answers JSON null, so the page gets a value even from commands that return
// nothing.
Result<Json> answer(Status status) {
  TRY_OK(status);
  return Json(nullptr);
}

// An absent value answers null and a present one answers its string, so a missing key is not an
// error.
Result<Json> answer_optional(Result<std::optional<std::string>> result) {
  TRY(value, std::move(result));
  if (!value) return Json(nullptr);
  return Json(std::move(*value));
}

Result<Json> run_cache_get(const CommandHost& host, ArgReader& args) {
  // Arguments are read in order, and the first missing or mistyped one ends the handler with its
  // error through TRY.
  TRY(key, args.text("key"));
  return answer_optional(cache_get(host.app, key));
}

Result<Json> run_cache_set(const CommandHost& host, ArgReader& args) {
  TRY(key, args.text("key"));
  TRY(value, args.text("value"));
  return answer(cache_set(host.app, key, value));
}

Result<Json> run_cache_delete(const CommandHost& host, ArgReader& args) {
  TRY(key, args.text("key"));
  return answer(cache_delete(host.app, key));
}

// The secret commands start on the main thread and answer once the Secret Service has.
Status run_secret_get(const CommandHost& host, ArgReader& args, Answer done) {
  // An argument error returns before secret_get is called and is reported only through the
  // returned Status. Otherwise ok() means only that the lookup has started, and `done` (captured
  // by value, so it outlives this frame) later receives the real answer.
  TRY(key, args.text("key"));
  secret_get(host.secrets, key,
             [done](Result<std::optional<std::string>> value) { done(answer_optional(std::move(value))); });
  return ok();
}

Status run_secret_set(const CommandHost& host, ArgReader& args, Answer done) {
  TRY(key, args.text("key"));
  TRY(value, args.text("value"));
  secret_set(host.secrets, key, value, [done](Status stored) { done(answer(std::move(stored))); });
  return ok();
}

Status run_secret_delete(const CommandHost& host, ArgReader& args, Answer done) {
  TRY(key, args.text("key"));
  secret_delete(host.secrets, key, [done](Status deleted) { done(answer(std::move(deleted))); });
  return ok();
}

Result<Json> run_file_image_src(const CommandHost&, ArgReader& args) {
  TRY(path, args.text("path"));
  TRY(mime_type, args.text("mimeType"));
  return answer(file_image_src(path, mime_type));
}

Result<Json> run_list_installed_tools(const CommandHost& host, ArgReader&) {
  TRY(tools, list_installed_tools(host.app));
  Json list = Json::array();
  // Each tool is converted with to_json into one array; an empty list answers [].
  for (const auto& tool : tools) list.push_back(to_json(tool));
  return list;
}

Result<Json> run_launch_tool(const CommandHost& host, ArgReader& args) {
  TRY(slug, args.text("slug"));
  // filePath may be absent, in which case launch_tool receives the empty optional as it is.
  TRY(file_path, args.optional_text("filePath"));
  return answer(launch_tool(host.app, slug, file_path));
}

Result<Json> run_install_tool(const CommandHost& host, ArgReader& args) {
  TRY(slug, args.text("slug"));
  TRY(version, args.text("version"));
  TRY(url, args.text("url"));
  TRY(sha256, args.text("sha256"));
  // The channel the page supplied is dereferenced and handed on, and install_tool reports progress
  // through it.
  TRY(channel, args.channel("onProgress"));
  return answer(install_tool(host.app, slug, version, url, sha256, *channel));
}

Result<Json> run_derive_showcase_assets(const CommandHost& host, ArgReader& args) {
  TRY(qrn_path, args.text("qrnPath"));
  return answer(derive_showcase_assets(host.app, qrn_path));
}

Result<Json> run_download_showcase_file(const CommandHost& host, ArgReader& args) {
  TRY(url, args.text("url"));
  TRY(file_name, args.text("fileName"));
  // expectedBytes is optional and read as an unsigned 64-bit number; absence is passed on
  // unchanged.
  TRY(expected_bytes, args.optional_u64("expectedBytes"));
  return answer(download_showcase_file(host.app, url, file_name, expected_bytes));
}

Result<Json> run_upload_file(const CommandHost&, ArgReader& args) {
  TRY(path, args.text("path"));
  TRY(url, args.text("url"));
  TRY(content_type, args.text("contentType"));
  TRY(channel, args.channel("onProgress"));
  return answer(upload_file(path, url, content_type, *channel));
}

// Each entry pairs the name the page calls with a wrapper that matches the handler's shape:
// at_once and as_task take a handler returning Result<Json>, while answers_later takes one
// returning Status plus an Answer.
constexpr std::array k_commands{
    CommandEntry{"cache_get", Handler::at_once(run_cache_get)},
    CommandEntry{"cache_set", Handler::at_once(run_cache_set)},
    CommandEntry{"cache_delete", Handler::at_once(run_cache_delete)},
    CommandEntry{"secret_get", Handler::answers_later(run_secret_get)},
    CommandEntry{"secret_set", Handler::answers_later(run_secret_set)},
    CommandEntry{"secret_delete", Handler::answers_later(run_secret_delete)},
    CommandEntry{"file_image_src", Handler::at_once(run_file_image_src)},
    CommandEntry{"list_installed_tools", Handler::at_once(run_list_installed_tools)},
    CommandEntry{"launch_tool", Handler::as_task(run_launch_tool)},
    CommandEntry{"install_tool", Handler::as_task(run_install_tool)},
    CommandEntry{"derive_showcase_assets", Handler::as_task(run_derive_showcase_assets)},
    CommandEntry{"download_showcase_file", Handler::as_task(run_download_showcase_file)},
    CommandEntry{"upload_file", Handler::as_task(run_upload_file)},
};

}  // namespace

// An unknown name returns false without answering, which leaves the caller to decide what to do. A
// known name moves the call into run_command.
bool invoke_handler(const CommandHost& host, IpcCall call) {
  const auto* command = find_command(k_commands, call.command);
  if (command == nullptr) return false;
  run_command(*command, host.tasks, std::move(call), host);
  return true;
}

}  // namespace brassmoor
