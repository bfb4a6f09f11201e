/*
 * Downloads a release manifest over HTTPS within a size bound, trying the configured update
 * endpoints in turn. `fetch_release_manifest` streams the final answer into an `Answer`, whose
 * callbacks return false to stop reading on a non-2xx status or once the body would pass
 * `k_release_manifest_max_bytes`. A refusal recorded there is reported ahead of anything the
 * transfer says. `check_for_update` moves past an endpoint that cannot be fetched, but a manifest
 * that fails to parse ends the search.
 */
#include "shell/services/release_check.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "common/http_reason.hpp"
#include "net/http_client.hpp"
#include "shell/services/release_manifest.hpp"

namespace brassmoor::shell {
namespace {

std::string too_large_text() {
  return "the release manifest is larger than " + std::to_string(k_release_manifest_max_bytes) + " bytes";
}

// The final answer as it arrives, refused once it passes the bound.
struct Answer {
  std::optional<std::string> refusal;
  std::string body;

  // A non-2xx status sets no refusal: the status check after `stream_get` reports it with its
  // reason phrase.
  bool on_head(unsigned status, std::optional<std::uint64_t> length) {
    // Nothing of an error answer's body is used, and a size announced past the bound needs
    // no reading to be refused.
    if (status < 200 || status > 299) return false;
    if (length && *length > k_release_manifest_max_bytes) {
      refusal = too_large_text();
      return false;
    }
    return true;
  }

  bool on_chunk(std::string_view chunk) {
    // Counted as decoded: a small compressed answer may unpack to any size.
    if (chunk.size() > k_release_manifest_max_bytes - body.size()) {
      refusal = too_large_text();
      return false;
    }
    body.append(chunk);
    return true;
  }
};

}  // namespace

Result<std::string> fetch_release_manifest(const std::string& endpoint, const ReleaseFetchOptions& options) {
  if (!endpoint.starts_with("https://")) return fail("the update endpoint is not an HTTPS URL: " + endpoint);
  const std::string failed = "could not fetch the release manifest from " + endpoint + ": ";
  Answer answer;
  const BodyHandlers handlers{
      .on_head = [&](unsigned status, std::optional<std::uint64_t> length) { return answer.on_head(status, length); },
      .on_chunk = [&](std::string_view chunk) { return answer.on_chunk(chunk); }};
  const HttpRequest request{.url = endpoint,
                            .redirects = RedirectPolicy::https_only,
                            .limits = options.limits,
                            .header_lines = {"Accept: application/json"},
                            .decoding = ContentDecoding::any,
                            .extra_ca_file = options.extra_ca_file};
  auto outcome = stream_get(request, handlers);
  // A refusal comes first, ahead of whatever the stopped transfer itself reports.
  if (answer.refusal) return fail(failed + *answer.refusal);
  if (const auto* failure = std::get_if<TransferFailure>(&outcome)) {
    switch (failure->stage) {
      case TransferStage::client:
        return fail(failed + "out of memory");
      case TransferStage::set_up:
        return fail(failed + "the HTTP client could not be set up");
      case TransferStage::exchange:
        return fail(failed + failure->text);
    }
  }
  const auto& response = std::get<StreamedResponse>(outcome);
  // Every transfer failure has returned by here, so the outcome holds a response.
  if (response.status < 200 || response.status > 299) {
    return fail("the release endpoint " + endpoint + " answered " + std::to_string(response.status) + " " +
                std::string(http_reason_phrase(response.status)));
  }
  // Checked only after a 2xx status, so a broken body is never mistaken for an error answer.
  if (response.body_error) return fail(failed + *response.body_error);
  return std::move(answer.body);
}

Result<Json> check_for_update(const config::UpdaterConfig& updater, const config::SemVer& current,
                              const ReleaseFetchOptions& options) {
  // No endpoints fails at once; otherwise last_error keeps only the latest failure, so with
  // endpoints A and B both failing, B's text is returned.
  if (updater.endpoints.empty()) return fail("no update endpoint is configured");
  std::string last_error;
  for (const std::string& endpoint : updater.endpoints) {
    auto text = fetch_release_manifest(endpoint, options);
    if (!text) {
      last_error = std::move(text).error();
      continue;
    }
    // A manifest that fetched but does not parse returns its error without trying later endpoints.
    TRY(manifest, parse_release_manifest(*text));
    return update_answer(manifest, current, k_update_target);
  }
  return fail(last_error);
}

}  // namespace brassmoor::shell
