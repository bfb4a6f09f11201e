#include "shell/ipc_endpoint.hpp"

#include <webkit2/webkit2.h>

#include <cstdio>

#include "common/glib_handle.hpp"
#include "shell/json_message_reader.hpp"

namespace brassmoor::shell {

struct PageReceiver {
  IpcEndpoint endpoint;
  CallerTrust trust;
  DroppedMessageLog dropped;
  guint summary_source = 0;  // writes the summary of a flood once its second is over
};

namespace {

void print_line(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

// Skips one JSON value without checking it, from `at` to just past it; false when the text
// ends first. Nesting is counted, not recursed into, so no depth can exhaust the stack.
bool skip_value(std::string_view text, std::size_t& at) {
  std::size_t depth = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (c == '"') {
      for (++at; at < text.size() && text[at] != '"'; ++at) {
        if (text[at] == '\\') ++at;
      }
      if (at >= text.size()) return false;
      ++at;
    } else if (c == '{' || c == '[') {
      ++depth;
      ++at;
    } else if (c == '}' || c == ']') {
      if (depth == 0) return true;  // the end of the object holding this value
      --depth;
      ++at;
    } else if (c == ',' && depth == 0) {
      return true;
    } else {
      ++at;
    }
    if (depth == 0 && (c == '"' || c == '}' || c == ']')) return true;
  }
  return false;
}

void skip_space(std::string_view text, std::size_t& at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
}

}  // namespace

std::optional<std::uint64_t> readable_call_id(std::string_view text) {
  std::size_t at = 0;
  skip_space(text, at);
  if (at >= text.size() || text[at] != '{') return std::nullopt;
  ++at;
  std::optional<std::uint64_t> id;
  for (;;) {
    skip_space(text, at);
    if (at >= text.size() || text[at] != '"') return id;
    // Keys are compared as the full reader has them, escapes decoded: "i\u0064" is "id".
    const std::size_t key_start = at;
    const Result<std::string> key = read_json_string_at(text, at);
    if (!key) {
      // A key that does not decode (a lone surrogate) is no "id": step over it as written.
      at = key_start + 1;
      while (at < text.size() && text[at] != '"') at += text[at] == '\\' ? 2 : 1;
      if (at >= text.size()) return id;
      ++at;
    }
    skip_space(text, at);
    if (at >= text.size() || text[at] != ':') return id;
    ++at;
    skip_space(text, at);
    if (key && *key == "id") {
      // Only a plain unsigned integer is an id, as for a message that reads whole.
      std::uint64_t value = 0;
      const std::size_t digits_start = at;
      bool fits = true;
      for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        const auto digit = static_cast<std::uint64_t>(text[at] - '0');
        if (value > (UINT64_MAX - digit) / 10) fits = false;
        value = value * 10 + digit;
      }
      const bool ends = at < text.size() && (text[at] == ',' || text[at] == '}' || text[at] == ' ' || text[at] == '\t' ||
                                             text[at] == '\n' || text[at] == '\r');
      const bool leading_zero = at - digits_start > 1 && text[digits_start] == '0';
      // A later "id" wins, as it does when the message reads whole.
      if (at > digits_start && fits && ends && !leading_zero) id = value;
      else id.reset();
    }
    if (!skip_value(text, at)) return id;
    skip_space(text, at);
    if (at >= text.size() || text[at] != ',') return id;
    ++at;
  }
}

namespace {

gboolean write_drop_summary(gpointer data) {
  auto& receiver = *static_cast<PageReceiver*>(data);
  receiver.summary_source = 0;
  if (auto line = receiver.dropped.summary()) print_line(*line);
  return G_SOURCE_REMOVE;
}

void drop_message(PageReceiver& receiver, std::string_view why) {
  for (const std::string& line : receiver.dropped.note(why, DroppedMessageLog::Clock::now())) print_line(line);
  if (receiver.dropped.holds_unwritten() && receiver.summary_source == 0)
    receiver.summary_source = g_timeout_add(1000, write_drop_summary, &receiver);
}

void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto& receiver = *static_cast<PageReceiver*>(data);
  auto& endpoint = receiver.endpoint;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (value == nullptr || !jsc_value_is_string(value)) return drop_message(receiver, "not a text");
  GCharPtr text(jsc_value_to_string(value));
  if (!text) return drop_message(receiver, "not a text");
  auto call = parse_page_call(text.get());
  if (!call) {
    // A call the page can still tell apart gets its answer, so no promise waits for ever.
    if (auto id = readable_call_id(text.get())) {
      endpoint.link->bind(*id).reply->reject("invalid message: " + call.error());
    } else {
      drop_message(receiver, call.error() + ", and no readable id to answer");
    }
    return;
  }

  // The message names no frame; the main frame's page is the caller we can check, and the
  // navigation guard keeps every other frame on the same origin.
  const CallerOrigin origin = receiver.trust.of(webkit_web_view_get_uri(endpoint.view));

  BoundCall back = endpoint.link->bind(call->id);
  dispatch_ipc_call(*endpoint.routes, origin,
                    IpcCall{std::move(call->command), std::move(call->args), std::move(back.reply),
                            std::move(back.channels)});
}

}  // namespace

Result<PageCall> parse_page_call(std::string_view text) {
  TRY(message, read_json_message(text));
  if (!message.is_object()) return fail("not a bridge message");
  auto id = message.find("id");
  if (id == message.end() || !id->is_number_unsigned()) return fail("bridge message without an id");
  PageCall call;
  call.id = id->get<std::uint64_t>();
  if (auto cmd = message.find("cmd"); cmd != message.end() && cmd->is_string()) call.command = cmd->get<std::string>();
  if (auto args = message.find("args"); args != message.end()) {
    call.args = std::move(*args);
  } else {
    call.args = Json::object();
  }
  return call;
}

CallerOrigin CallerTrust::of(const char* uri) {
  if (uri == nullptr) return CallerOrigin::untrusted;
  if (m_uri != uri) {
    m_origin = is_trusted_uri(uri, m_policy) ? CallerOrigin::trusted : CallerOrigin::untrusted;
    m_uri = uri;
  }
  return m_origin;
}

std::vector<std::string> DroppedMessageLog::note(std::string_view why, Clock::time_point now) {
  std::vector<std::string> lines;
  if (!m_started || now - m_second_start >= std::chrono::seconds(1)) {
    if (auto line = summary()) lines.push_back(std::move(*line));
    m_started = true;
    m_second_start = now;
    m_written = 0;
  }
  if (m_written < k_lines_per_second) {
    ++m_written;
    lines.push_back("IPC message dropped: " + std::string(why));
  } else {
    ++m_unwritten;
  }
  return lines;
}

std::optional<std::string> DroppedMessageLog::summary() {
  if (m_unwritten == 0) return std::nullopt;
  std::string line = "IPC messages dropped: " + std::to_string(m_unwritten) + " more without a readable id, not listed";
  m_unwritten = 0;
  return line;
}

IpcConnection::IpcConnection(WebKitUserContentManager* content, IpcEndpoint endpoint)
    : m_receiver(std::make_unique<PageReceiver>(PageReceiver{endpoint, CallerTrust(endpoint.origins), {}, 0})),
      m_content(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(content))) {
  // Connected before registering, so no message can arrive unheard.
  std::string signal = std::string("script-message-received::") + k_message_handler_name;
  m_handler = g_signal_connect(m_content, signal.c_str(), G_CALLBACK(on_script_message), m_receiver.get());
  webkit_user_content_manager_register_script_message_handler(m_content, k_message_handler_name);
}

IpcConnection::~IpcConnection() {
  webkit_user_content_manager_unregister_script_message_handler(m_content, k_message_handler_name);
  g_signal_handler_disconnect(m_content, m_handler);
  g_object_unref(m_content);
  if (m_receiver->summary_source != 0) g_source_remove(m_receiver->summary_source);
  if (auto line = m_receiver->dropped.summary()) print_line(*line);
}

}  // namespace brassmoor::shell
