// The yardstick of the IPC benchmark: a bare WebKitGTK window with the launcher's round-trip
// shape and nothing else. A plain script message handler receives {id, cmd, args} as JSON
// text, does the least work the command needs (read or write one file, base64 an image), and
// answers through webkit_web_view_evaluate_javascript with the value placed once in the
// script as a JSON literal. WebKitWebDriver drives it like the launcher's automation build.
//   ipc_bare_view --pages DIR --store DIR [--url URL] [--automation 1] [--trace 1]
// Pages are served from DIR under bench://app/; cache values live as DIR/<key>.json.
// --trace 1 prints the start-up timeline's points as the launcher's trace build does
// ("trace <monotonic ms> <name>" on standard error): the window's and the load's milestones,
// and the page's own (document started, its first paint, its load timings).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "common/json_string.hpp"

namespace brassmoor::shell {
extern const char k_start_up_trace_js[];  // src/shell/start_up_trace.js, embedded at build time
}

namespace {

// Same page-side shape as the launcher's bridge: invoke() posts JSON text, answers come back
// as one object literal through a receive function.
constexpr const char* k_bridge = R"JS(
(() => {
  const handler = window.webkit.messageHandlers.benchIpc;
  const pending = new Map();
  let next = 1;
  const receive = (message) => {
    const call = pending.get(message.id);
    if (!call) return;
    pending.delete(message.id);
    if (message.ok) call.resolve(message.value); else call.reject(String(message.error));
  };
  const invoke = (cmd, args = {}) => new Promise((resolve, reject) => {
    const id = next++;
    pending.set(id, { resolve, reject });
    handler.postMessage(JSON.stringify({ id, cmd, args }));
  });
  Object.defineProperty(window, '__BENCH_RECEIVE__', { value: receive });
  Object.defineProperty(window, '__BRASSMOOR_IPC__', { value: Object.freeze({ invoke }), enumerable: true });
})();
)JS";

// The page's side of the trace. Its document-start points are the launcher's own script
// (src/shell/start_up_trace.js, embedded here too); what the launcher's page sends once its
// first screen is painted is sent here for the static page's.
constexpr const char* k_trace_page = R"JS(
(() => {
  const handler = window.webkit.messageHandlers.brassmoorTrace;
  const point = (name, at = performance.timeOrigin + performance.now()) =>
    handler.postMessage(JSON.stringify({ name, at }));
  document.addEventListener('DOMContentLoaded', () => {
    requestAnimationFrame(() => requestAnimationFrame(() => {
      point('signed-out painted');
      const origin = performance.timeOrigin;
      const [page] = performance.getEntriesByType('navigation');
      if (page) {
        point('page requested', origin + page.requestStart);
        point('page received', origin + page.responseEnd);
        point('page DOM ready', origin + page.domContentLoadedEventStart);
      }
      for (const entry of performance.getEntriesByType('resource')) {
        const file = entry.name.slice(entry.name.lastIndexOf('/') + 1);
        point(`resource requested ${file}`, origin + entry.requestStart);
        point(`resource received ${file}`, origin + entry.responseEnd);
      }
    }));
  });
})();
)JS";

double clock_ms(clockid_t clock) {
  timespec at{};
  clock_gettime(clock, &at);
  return static_cast<double>(at.tv_sec) * 1e3 + static_cast<double>(at.tv_nsec) / 1e6;
}

void trace(const char* name, double monotonic_ms = clock_ms(CLOCK_MONOTONIC)) {
  std::fprintf(stderr, "trace %.3f %s\n", monotonic_ms, name);
}

// {"name":"...","at":<epoch ms>} from the page, moved onto the monotonic axis.
void on_trace_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  char* raw = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  const std::string_view text(raw);
  const auto name_at = text.find("\"name\":\"");
  const auto at_at = text.find("\"at\":");
  if (name_at != std::string_view::npos && at_at != std::string_view::npos) {
    const auto name_start = name_at + 8;
    const std::string name(text.substr(name_start, text.find('"', name_start) - name_start));
    const double epoch_ms = std::strtod(raw + at_at + 5, nullptr);
    trace(name.c_str(), clock_ms(CLOCK_MONOTONIC) - (clock_ms(CLOCK_REALTIME) - epoch_ms));
  }
  g_free(raw);
}

void on_trace_load(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_STARTED) trace("load started");
  else if (event == WEBKIT_LOAD_COMMITTED) trace("load committed");
  else if (event == WEBKIT_LOAD_FINISHED) trace("load finished");
}

struct Bare {
  std::string pages;
  std::string store;
  WebKitWebView* view = nullptr;
  std::string held_image_src;  // held_image_src: the data URL's JSON literal, made on the first call
  bool tracing = false;
};

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return std::move(text).str();
}

// A JSON string literal that is also a valid JavaScript literal: U+2028/U+2029 escaped.
void append_literal(std::string& out, std::string_view text) {
  static const char* hex = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;
  auto flush = [&](std::size_t at) { out.append(text.data() + run, at - run); };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const char* escape = nullptr;
    char small[7] = {};
    if (c == '"') escape = "\\\"";
    else if (c == '\\') escape = "\\\\";
    else if (c < 0x20) {
      small[0] = '\\', small[1] = 'u', small[2] = '0', small[3] = '0', small[4] = hex[c >> 4], small[5] = hex[c & 15];
      escape = small;
    } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8) {
      flush(i);
      out.append(static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029");
      i += 2;
      run = i + 1;
      continue;
    }
    if (escape == nullptr) continue;
    flush(i);
    out.append(escape);
    run = i + 1;
  }
  flush(text.size());
  out.push_back('"');
}

// The text of the JSON string that follows `"name":` in `message`, decoded by the launcher's
// own string decoder.
std::optional<std::string> string_field(std::string_view message, std::string_view name) {
  const std::string needle = "\"" + std::string(name) + "\":\"";
  const auto at = message.find(needle);
  if (at == std::string_view::npos) return std::nullopt;
  std::string out;
  if (brassmoor::decode_json_string(message, at + needle.size(), out).fault != brassmoor::JsonStringFault::none) {
    return std::nullopt;
  }
  return out;
}

unsigned long long id_field(std::string_view message) {
  const auto at = message.find("\"id\":");
  return at == std::string_view::npos ? 0 : std::strtoull(message.data() + at + 5, nullptr, 10);
}

void answer(Bare& bare, unsigned long long id, std::string_view value_json) {
  std::string script = "window.__BENCH_RECEIVE__({\"id\":" + std::to_string(id) + ",\"ok\":true,\"value\":";
  script.append(value_json);
  script.append("});");
  webkit_web_view_evaluate_javascript(bare.view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

std::string image_src(std::string_view message) {
  auto bytes = read_file(string_field(message, "path").value_or(""));
  std::string url = "data:" + string_field(message, "mimeType").value_or("") + ";base64,";
  if (bytes) {
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes->data()), bytes->size());
    url.append(encoded);
    g_free(encoded);
  }
  return url;
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto& bare = *static_cast<Bare*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  char* raw = jsc_value_to_string(value);
  const std::string_view message(raw);
  const auto id = id_field(message);
  const auto cmd = string_field(message, "cmd").value_or("");
  std::string out;
  if (cmd == "cache_get") {
    auto text = read_file(bare.store + "/" + string_field(message, "key").value_or("") + ".json");
    if (text) append_literal(out, *text);
    else out = "null";
  } else if (cmd == "cache_set") {
    const auto key = string_field(message, "key").value_or("");
    const auto text = string_field(message, "value").value_or("");
    std::ofstream(bare.store + "/" + key + ".json", std::ios::binary | std::ios::trunc)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
    out = "null";
  } else if (cmd == "file_image_src") {
    append_literal(out, image_src(message));
  } else if (cmd == "held_image_src") {
    // The same answer without the work of making it, not even writing the literal: what
    // answering alone costs.
    if (bare.held_image_src.empty()) append_literal(bare.held_image_src, image_src(message));
    out = bare.held_image_src;
  } else {
    out = "null";
  }
  g_free(raw);
  answer(bare, id, out);
}

void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& bare = *static_cast<Bare*>(data);
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (bare.tracing) trace(("asset asked " + path).c_str());
  if (path.find("..") != std::string::npos) path = "/missing";
  auto body = read_file(bare.pages + path);
  if (!body) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const char* type = path.ends_with(".html")  ? "text/html"
                     : path.ends_with(".css") ? "text/css"
                     : path.ends_with(".js")  ? "text/javascript"
                                              : "application/octet-stream";
  auto* kept = new std::string(std::move(*body));
  GInputStream* stream = g_memory_input_stream_new_from_data(kept->data(), static_cast<gssize>(kept->size()), nullptr);
  g_object_set_data_full(G_OBJECT(stream), "body", kept, [](gpointer p) { delete static_cast<std::string*>(p); });
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(kept->size()), type);
  g_object_unref(stream);
  if (bare.tracing) trace(("asset answered " + path).c_str());
}

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) { return static_cast<Bare*>(data)->view; }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

}  // namespace

int main(int argc, char** argv) {
  Bare bare;
  std::string url = "bench://app/index.html";
  bool automation = false;
  bool& tracing = bare.tracing;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--pages") bare.pages = argv[i + 1];
    else if (flag == "--store") bare.store = argv[i + 1];
    else if (flag == "--url") url = argv[i + 1];
    else if (flag == "--automation") automation = std::string_view(argv[i + 1]) == "1";
    else if (flag == "--trace") tracing = std::string_view(argv[i + 1]) == "1";
  }
  if (bare.pages.empty() || bare.store.empty()) {
    std::fprintf(stderr, "usage: %s --pages DIR --store DIR [--url URL]\n", argv[0]);
    return 2;
  }
  if (tracing) trace("main");
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }

  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "bench", on_page_request, &bare, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "bench");
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &bare);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(k_bridge, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect(content, "script-message-received::benchIpc", G_CALLBACK(on_message), &bare);
  webkit_user_content_manager_register_script_message_handler(content, "benchIpc");
  if (tracing) {
    g_signal_connect(context, "initialize-web-extensions",
                     G_CALLBACK(+[](WebKitWebContext*, gpointer) { trace("web process asked for"); }), nullptr);
    g_signal_connect(content, "script-message-received::brassmoorTrace", G_CALLBACK(on_trace_message), nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "brassmoorTrace");
    for (const char* source : {static_cast<const char*>(brassmoor::shell::k_start_up_trace_js), k_trace_page}) {
      WebKitUserScript* page_trace =
          webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(content, page_trace);
      webkit_user_script_unref(page_trace);
    }
  }

  bare.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                           "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(bare.view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect_swapped(bare.view, "close", G_CALLBACK(gtk_widget_destroy), window);
  if (tracing) {
    g_signal_connect(bare.view, "load-changed", G_CALLBACK(on_trace_load), nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                       trace("window mapped");
                       return FALSE;
                     }),
                     nullptr);
  }
  webkit_web_view_load_uri(bare.view, url.c_str());
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
