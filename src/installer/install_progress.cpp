/*
 * Builds the JSON message for one InstallProgress, sends it with any exception turned into a
 * failure, and throttles "downloading" messages. report_download_progress decides whether a call
 * is due, stores the count in the borrowed state, and sends it through send_install_progress,
 * whose failure it drops.
 */
#include "installer/install_progress.hpp"

#include <algorithm>
#include <exception>

namespace brassmoor {

Json to_json(const InstallProgress& progress) {
  Json out = Json::object();
  out["phase"] = progress.phase == InstallPhase::downloading ? "downloading" : "extracting";
  out["receivedBytes"] = progress.received_bytes;
  // A known total of zero is still written as 0, not null.
  if (progress.total_bytes) {
    out["totalBytes"] = *progress.total_bytes;
  } else {
    out["totalBytes"] = nullptr;
  }
  return out;
}

Status send_install_progress(ProgressChannel& channel, const InstallProgress& progress) {
  try {
    channel.send(to_json(progress));
  } catch (const std::exception& error) {
    return fail(error.what());
  } catch (...) {
    return fail("progress channel failed");
  }
  return ok();
}

void report_download_progress(DownloadProgressState& state, std::uint64_t received, std::optional<std::uint64_t> total) {
  bool due = received == 0;
  if (total) {
    // With a total of 10,000,000 the step is 100,000. Any total under 6,553,600 falls back to
    // 65,536.
    const std::uint64_t step = std::max(*total / 100, k_min_progress_step);
    // Reaching the total always sends, even when less than a step has passed since the last
    // message.
    due = due || received == *total || received - state.last_reported >= step;
  } else {
    due = due || received - state.last_reported >= k_unsized_progress_step;
  }
  if (!due) return;
  state.last_reported = received;
  // A lost progress message must not disturb the install.
  (void)send_install_progress(state.channel, {InstallPhase::downloading, received, total});
}

}  // namespace brassmoor
