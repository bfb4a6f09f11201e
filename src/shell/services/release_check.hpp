#pragma once
// The update check: GET the configured release endpoint over HTTPS (certificates and host
// names verified, redirects followed on https only), read the release manifest, compare with
// the running version.
#include <chrono>
#include <cstddef>
#include <string>

#include "common/json.hpp"
#include "common/result.hpp"
#include "config/app_context.hpp"
#include "net/transfer_limits.hpp"

namespace brassmoor::shell {

// An endpoint that stalls or trickles must not leave the settings page checking for long: the
// answer is a few KiB, so the whole check is bounded, beside the client's floor.
inline constexpr TransferLimits k_release_check_limits{.connect_timeout = std::chrono::seconds(30),
                                                       .stall_timeout = std::chrono::seconds(30),
                                                       .total_timeout = std::chrono::seconds(60)};

struct ReleaseFetchOptions {
  // A PEM file of CA certificates trusted beside the system store (test builds only).
  std::string extra_ca_file;
  TransferLimits limits = k_release_check_limits;  // tests shorten them
};

// A release manifest names one version and a package per target: a few KiB. An answer past
// this is no manifest of ours: refused by its announced length, or as soon as it passes it.
inline constexpr std::size_t k_release_manifest_max_bytes = 1024 * 1024;

// The body of a 2xx answer from `endpoint`, or why there is none: "could not fetch the release
// manifest from {endpoint}: {why}", or "the release endpoint {endpoint} answered {status}".
Result<std::string> fetch_release_manifest(const std::string& endpoint, const ReleaseFetchOptions& options);

// Asks each endpoint in turn; the first manifest that arrives decides. null when the
// running version is current, else the description of the newer release.
Result<Json> check_for_update(const config::UpdaterConfig& updater, const config::SemVer& current,
                              const ReleaseFetchOptions& options);

}  // namespace brassmoor::shell
