#pragma once
// The InstallProgress messages of one install and the throttle that decides when a
// "downloading" message goes out.
#include <cstdint>
#include <optional>

#include "common/json.hpp"
#include "common/result.hpp"
#include "ipc/ipc.hpp"

namespace brassmoor {

enum class InstallPhase { downloading, extracting };

struct InstallProgress {
  InstallPhase phase = InstallPhase::downloading;
  std::uint64_t received_bytes = 0;
  std::optional<std::uint64_t> total_bytes;  // none: the server announced no size
};

// {"phase":…,"receivedBytes":…,"totalBytes":…|null}, keys in that order.
Json to_json(const InstallProgress& progress);

// Sends one message; a channel that throws becomes a failure the caller may drop.
Status send_install_progress(ProgressChannel& channel, const InstallProgress& progress);

// What the progress callback borrows from its install for the length of the download.
struct DownloadProgressState {
  ProgressChannel& channel;
  std::uint64_t last_reported = 0;
};

inline constexpr std::uint64_t k_min_progress_step = 65'536;
inline constexpr std::uint64_t k_unsized_progress_step = 1'048'576;

// Sends "downloading" at 0, at the announced size, and whenever the count moved at least
// one step past the last message: max(total / 100, 65,536), or 1 MiB without a size.
void report_download_progress(DownloadProgressState& state, std::uint64_t received, std::optional<std::uint64_t> total);

}  // namespace brassmoor
