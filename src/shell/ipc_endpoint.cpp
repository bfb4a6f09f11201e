#include "shell/ipc_endpoint.hpp"

#include <webkit2/webkit2.h>

#include "common/glib_handle.hpp"
#include "shell/json_message_reader.hpp"

namespace brassmoor::shell {

namespace {

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto& endpoint = *static_cast<IpcEndpoint*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (value == nullptr || !jsc_value_is_string(value)) return;
  GCharPtr text(jsc_value_to_string(value));
  if (!text) return;
  auto call = parse_page_call(text.get());
  if (!call) return;  // not our bridge's message: nothing to answer

  // The message names no frame; the main frame's page is the caller we can check, and the
  // navigation guard keeps every other frame on the same origin.
  const char* uri = webkit_web_view_get_uri(endpoint.view);
  CallerOrigin origin =
      uri != nullptr && is_trusted_uri(uri, endpoint.origins) ? CallerOrigin::trusted : CallerOrigin::untrusted;

  BoundCall back = endpoint.link->bind(call->id);
  dispatch_ipc_call(*endpoint.routes, origin,
                    IpcCall{std::move(call->command), std::move(call->payload), std::move(back.reply),
                            std::move(back.channels)});
}

}  // namespace

Result<PageCall> parse_page_call(std::string_view text) {
  std::optional<Json> read = read_json_message(text);
  if (!read || !read->is_object()) return fail("not a bridge message");
  Json& message = *read;
  auto id = message.find("id");
  if (id == message.end() || !id->is_number_unsigned()) return fail("bridge message without an id");
  PageCall call;
  call.id = id->get<std::uint64_t>();
  if (auto cmd = message.find("cmd"); cmd != message.end() && cmd->is_string()) call.command = cmd->get<std::string>();
  if (auto bytes = message.find("bytes"); bytes != message.end()) {
    RawPayload raw;
    if (!bytes->is_array()) return fail("bridge message with a bad byte payload");
    raw.reserve(bytes->size());
    for (const auto& byte : *bytes) {
      if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 255) return fail("bridge message with a bad byte payload");
      raw.push_back(static_cast<std::uint8_t>(byte.get<std::uint64_t>()));
    }
    call.payload = std::move(raw);
  } else if (auto args = message.find("args"); args != message.end()) {
    call.payload = std::move(*args);
  } else {
    call.payload = Json::object();
  }
  return call;
}

void connect_ipc_endpoint(WebKitUserContentManager* content, IpcEndpoint& endpoint) {
  // Connected before registering, so no message can arrive unheard.
  std::string signal = std::string("script-message-received::") + k_message_handler_name;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_script_message), &endpoint);
  webkit_user_content_manager_register_script_message_handler(content, k_message_handler_name);
}

}  // namespace brassmoor::shell
