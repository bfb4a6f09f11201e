#pragma once
// `plugin:http|…`: the page's fetch(), carried out in this process within the URL scope.
//   fetch {method, url, headers: [[name, value]...], body: bytes | null} → request id
//   fetch_send {rid: request id} → {status, statusText, url, headers, rid: body id}
//   fetch_read_body {rid: body id} → {chunk: base64, done}
//   fetch_cancel {rid: request id} → null;  fetch_cancel_body {rid: body id} → null
#include <memory>

#include "shell/service.hpp"
#include "shell/services/fetch_engine.hpp"
#include "shell/services/url_scope.hpp"

namespace brassmoor::shell {

class HttpService final : public TableService<HttpService> {
 public:
  explicit HttpService(UrlScope scope, FetchLimits limits = {});

  std::string_view name() const override { return "http"; }
  void attach(ServiceEnv& env) override;
  void detach() override;
  // Its commands; the handlers reach the members, so the table is built in here.
  static std::span<const ServiceCommand<HttpService>> commands();

 private:
  FetchEngine& engine();

  std::shared_ptr<const UrlScope> m_scope;
  FetchLimits m_limits;
  std::unique_ptr<FetchEngine> m_engine;
};

// The URL as it will be requested when the scope admits it, else the scope's refusal naming it.
Result<std::string> admit_url(const std::string& url, const UrlScope& scope);

// Reads the arguments of `fetch` and checks the URL against the scope; the request is
// ready to open.
Result<FetchRequest> read_fetch_args(const Json& args, std::shared_ptr<const UrlScope> scope);

}  // namespace brassmoor::shell
