#include "shell/services/http_service.hpp"

#include <array>
#include <charconv>
#include <cstdlib>

#include "common/encoding.hpp"
#include "config/build_settings.hpp"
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
      const std::string_view given(text);
      long connect = 0, stall = 0;
      const auto first = std::from_chars(given.data(), given.data() + given.size(), connect);
      const bool read = first.ec == std::errc() && first.ptr != given.data() + given.size() && *first.ptr == ',' &&
                        std::from_chars(first.ptr + 1, given.data() + given.size(), stall).ec == std::errc();
      if (read && connect > 0 && stall > 0) {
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
  TRY_OK(validate_fetch_request(request));
  return request;
}

void HttpService::attach(ServiceEnv& env) {
  FetchEngine& fetches = engine();
  if (env.web_view != nullptr) {
    g_signal_connect(env.web_view, "load-changed", G_CALLBACK(on_load_changed), &fetches);
    g_signal_connect(env.web_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &fetches);
  }
}

void HttpService::detach() {
  if (m_engine) m_engine->cancel_all();
}

FetchEngine& HttpService::engine() {
  if (!m_engine) m_engine = std::make_unique<FetchEngine>(with_test_overrides(m_limits));
  return *m_engine;
}

namespace {

using Handler = CommandHandler<HttpService, ServiceEnv>;
using Row = ServiceCommand<HttpService>;

Result<Json> head_json(Result<FetchHead> sent) {
  TRY(head, std::move(sent));
  Json answer = Json::object();
  answer["status"] = head.status;
  answer["statusText"] = head.status_text;
  answer["url"] = head.url;
  answer["headers"] = header_pairs_json(head.headers);
  answer["rid"] = head.body_id;  // the body's id: the bridge reads the body by it
  return answer;
}

Result<Json> chunk_json(Result<BodyChunk> read) {
  TRY(chunk, std::move(read));
  Json answer = Json::object();
  answer["chunk"] = base64_encode(chunk.bytes);
  answer["done"] = chunk.done;
  return answer;
}

}  // namespace

std::span<const ServiceCommand<HttpService>> HttpService::commands() {
  using Self = HttpService&;
  using Env = ServiceEnv&;
  using Args = ArgReader&;
  static constexpr std::array table{
      Row{k_fetch, Handler::at_once([](Self service, Env, Args args) -> Result<Json> {
            TRY(request, read_fetch_args(args.args(), service.m_scope));
            return service.engine().open(std::move(request));
          })},
      // Each later command names what it acts on by "rid": the request's id for fetch_send and
      // fetch_cancel, the body's id (from fetch_send's answer) for the two body commands.
      Row{"fetch_send", Handler::answers_later([](Self service, Env, Args args, Answer answer) -> Status {
            TRY(request_id, args.id("rid"));
            service.engine().send(request_id, [answer](Result<FetchHead> head) { answer(head_json(std::move(head))); });
            return ok();
          })},
      Row{"fetch_read_body", Handler::answers_later([](Self service, Env, Args args, Answer answer) -> Status {
            TRY(body_id, args.id("rid"));
            service.engine().read_body(body_id,
                                       [answer](Result<BodyChunk> chunk) { answer(chunk_json(std::move(chunk))); });
            return ok();
          })},
      // Cancelling what already ended (or never was) succeeds, like deleting what is not there.
      Row{"fetch_cancel", Handler::at_once([](Self service, Env, Args args) -> Result<Json> {
            TRY(request_id, args.id("rid"));
            (void)service.engine().cancel(request_id);
            return Json(nullptr);
          })},
      Row{"fetch_cancel_body", Handler::at_once([](Self service, Env, Args args) -> Result<Json> {
            TRY(body_id, args.id("rid"));
            (void)service.engine().cancel_body(body_id);
            return Json(nullptr);
          })},
  };
  return table;
}

}  // namespace brassmoor::shell
