#include "shell/services/http_service.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "common/encoding.hpp"
#include "config/build_settings.hpp"
#include "ipc/command_entry.hpp"
#include "ipc/ipc_args.hpp"

namespace brassmoor::shell {
namespace {

constexpr std::string_view k_fetch = "fetch";

Json header_pairs_json(const HeaderPairs& headers) {
  Json out = Json::array();
  for (const auto& [name, value] : headers) out.push_back(Json::array({name, value}));
  return out;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer engine) {
  // A new document: what the old one opened has nobody left to read it.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<FetchEngine*>(engine)->cancel_all();
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer engine) {
  // The page died: its requests go now, even when no new page is loaded after it.
  static_cast<FetchEngine*>(engine)->cancel_all();
}

// The automation build lets the desktop suite shorten the time limits, so that a fetch from a
// server that stalls ends within the suite's patience: BRASSMOOR_TEST_FETCH_LIMITS=<connect s>,<stall s>.
FetchLimits with_test_overrides(FetchLimits limits) {
  if constexpr (config::k_automation_build) {
    if (const char* text = std::getenv("BRASSMOOR_TEST_FETCH_LIMITS")) {
      long connect = 0, stall = 0;
      if (std::sscanf(text, "%ld,%ld", &connect, &stall) == 2 && connect > 0 && stall > 0) {
        limits.transfer.connect_timeout = std::chrono::seconds(connect);
        limits.transfer.stall_timeout = std::chrono::seconds(stall);
      }
    }
  }
  return limits;
}

}  // namespace

HttpService::HttpService(UrlScope scope, FetchLimits limits)
    : m_scope(std::make_shared<const UrlScope>(std::move(scope))), m_limits(limits) {}

Result<std::string> admit_url(const std::string& url, const UrlScope& scope) {
  auto parts = parse_http_url(url);
  if (!parts || !scope.allows(*parts)) return fail("url not allowed on the configured scope: " + url);
  return parts->href;
}

Result<FetchRequest> read_fetch_args(const Json& args, std::shared_ptr<const UrlScope> scope) {
  ArgReader reader(k_fetch, args);
  FetchRequest request;
  TRY(method, reader.text("method"));
  request.method = std::move(method);
  TRY(url, reader.text("url"));

  const Json* headers = reader.find("headers");
  if (headers != nullptr && !headers->is_null()) {
    if (!headers->is_array()) return reader.wrong_type("headers", *headers, "a sequence of [name, value] pairs");
    for (const Json& pair : *headers) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
        return reader.wrong_type("headers", pair, "a [name, value] pair of strings");
      request.headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
  }

  const Json* body = reader.find("body");
  if (body != nullptr && !body->is_null()) {
    if (!body->is_array()) return reader.wrong_type("body", *body, "a sequence of bytes");
    std::string bytes;
    bytes.reserve(body->size());
    for (const Json& byte : *body) {
      if (!byte.is_number_integer() || byte.get<std::int64_t>() < 0 || byte.get<std::int64_t>() > 255)
        return reader.wrong_type("body", byte, "a byte");
      bytes.push_back(static_cast<char>(byte.get<std::int64_t>()));
    }
    request.body = std::move(bytes);
  }

  TRY(admitted, admit_url(url, *scope));
  request.url = std::move(admitted);
  // Every redirect target passes the same test before anything is sent to it. The scope is
  // shared, not copied: a request waiting to be sent holds little more than what it sends.
  request.admit_redirect = [scope = std::move(scope)](const std::string& target) { return admit_url(target, *scope); };
  Status valid = validate_fetch_request(request);
  if (!valid) return fail(std::move(valid).error());
  return request;
}

void HttpService::attach(ServiceEnv& env) {
  FetchEngine& fetches = engine(env);
  if (env.web_view != nullptr) {
    g_signal_connect(env.web_view, "load-changed", G_CALLBACK(on_load_changed), &fetches);
    g_signal_connect(env.web_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &fetches);
  }
}

FetchEngine& HttpService::engine(ServiceEnv& env) {
  if (!m_engine) m_engine = std::make_unique<FetchEngine>(env.tasks, with_test_overrides(m_limits));
  return *m_engine;
}

namespace {

// One call of `plugin:http|…` as its command body sees it. Every body answers `reply`.
struct HttpCall {
  FetchEngine& fetches;
  const std::shared_ptr<const UrlScope>& scope;
  const Json& args;
  const ArgReader& reader;
  std::shared_ptr<ReplyHandle> reply;
};

struct HttpCommand {
  std::string_view name;
  void (*body)(const HttpCall&);
};

void run_fetch(const HttpCall& call) {
  auto request = read_fetch_args(call.args, call.scope);
  if (!request) return call.reply->reject(std::move(request).error());
  call.reply->resolve(call.fetches.open(std::move(request).value()));
}

void run_fetch_send(const HttpCall& call) {
  auto rid = call.reader.id("rid");
  if (!rid) return call.reply->reject(std::move(rid).error());
  call.fetches.send(*rid, [reply = call.reply](Result<FetchHead> head) {
    if (!head) return reply->reject(std::move(head).error());
    Json answer = Json::object();
    answer["status"] = head->status;
    answer["statusText"] = head->status_text;
    answer["url"] = head->url;
    answer["headers"] = header_pairs_json(head->headers);
    answer["rid"] = head->body_id;
    reply->resolve(std::move(answer));
  });
}

void run_fetch_read_body(const HttpCall& call) {
  auto rid = call.reader.id("rid");
  if (!rid) return call.reply->reject(std::move(rid).error());
  call.fetches.read_body(*rid, [reply = call.reply](Result<BodyChunk> chunk) {
    if (!chunk) return reply->reject(std::move(chunk).error());
    Json answer = Json::object();
    answer["chunk"] = base64_encode(chunk->bytes);
    answer["done"] = chunk->done;
    reply->resolve(std::move(answer));
  });
}

// Cancelling what already ended (or never was) succeeds, like deleting what is not there.
void run_fetch_cancel(const HttpCall& call) {
  auto rid = call.reader.id("rid");
  if (!rid) return call.reply->reject(std::move(rid).error());
  (void)call.fetches.cancel(*rid);
  call.reply->resolve(nullptr);
}

void run_fetch_cancel_body(const HttpCall& call) {
  auto rid = call.reader.id("rid");
  if (!rid) return call.reply->reject(std::move(rid).error());
  (void)call.fetches.cancel_body(*rid);
  call.reply->resolve(nullptr);
}

constexpr std::array k_http_commands{
    HttpCommand{k_fetch, run_fetch},
    HttpCommand{"fetch_send", run_fetch_send},
    HttpCommand{"fetch_read_body", run_fetch_read_body},
    HttpCommand{"fetch_cancel", run_fetch_cancel},
    HttpCommand{"fetch_cancel_body", run_fetch_cancel_body},
};

}  // namespace

bool HttpService::handle(std::string_view command, const Json& args, std::shared_ptr<ReplyHandle> reply,
                         ServiceEnv& env) {
  const HttpCommand* found = find_command(k_http_commands, command);
  if (found == nullptr) return false;
  const ArgReader reader(command, args);
  found->body(HttpCall{engine(env), m_scope, args, reader, std::move(reply)});
  return true;
}

}  // namespace brassmoor::shell
