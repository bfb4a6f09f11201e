#include "installer/install_progress.hpp"

#include <gtest/gtest.h>

#include "support/ipc_fakes.hpp"

namespace brassmoor {
namespace {

using testing::ChannelMode;
using testing::RecordingChannel;

TEST(InstallProgress, CompactJsonWithKeysInOrder) {
  EXPECT_EQ(to_json(InstallProgress{InstallPhase::downloading, 5, 10}).dump(),
            R"({"phase":"downloading","receivedBytes":5,"totalBytes":10})");
  EXPECT_EQ(to_json(InstallProgress{InstallPhase::downloading, 0, std::nullopt}).dump(),
            R"({"phase":"downloading","receivedBytes":0,"totalBytes":null})");
  EXPECT_EQ(to_json(InstallProgress{InstallPhase::extracting, 18446744073709551615u, 18446744073709551615u}).dump(),
            R"({"phase":"extracting","receivedBytes":18446744073709551615,"totalBytes":18446744073709551615})");
}

TEST(InstallProgress, SendFailureIsReportedNotThrown) {
  RecordingChannel refusing(ChannelMode::refuses);
  auto sent = send_install_progress(refusing, {InstallPhase::extracting, 1, 1});
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), "channel closed");
}

// Feeds the throttle a body in equal chunks and returns the counts it reported.
std::vector<std::uint64_t> reported(std::uint64_t size, std::uint64_t chunk, std::optional<std::uint64_t> total) {
  RecordingChannel channel;
  DownloadProgressState state{channel};
  report_download_progress(state, 0, total);
  for (std::uint64_t received = 0; received < size;) {
    received = std::min(size, received + chunk);
    report_download_progress(state, received, total);
  }
  std::vector<std::uint64_t> counts;
  for (const auto& message : channel.messages()) {
    EXPECT_EQ(message["phase"], "downloading");
    EXPECT_EQ(message["totalBytes"], total ? Json(*total) : Json(nullptr));
    counts.push_back(message["receivedBytes"].get<std::uint64_t>());
  }
  return counts;
}

std::vector<std::uint64_t> multiples(std::uint64_t step, std::uint64_t last) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t n = 0; n <= last; n += step) out.push_back(n);
  return out;
}

TEST(InstallProgress, ThrottleSteps) {
  constexpr std::uint64_t k = 65'536;
  // Up to 100 × 64 KiB the step is 64 KiB.
  EXPECT_EQ(reported(100 * k, 16 * 1024, 100 * k), multiples(k, 100 * k));
  // Beyond it, one hundredth of the size: 200 × 64 KiB steps by 128 KiB.
  EXPECT_EQ(reported(200 * k, 16 * 1024, 200 * k), multiples(2 * k, 200 * k));
  // Small bundles: 0, then only the end (the end always counts).
  EXPECT_EQ(reported(1000, 100, 1000), (std::vector<std::uint64_t>{0, 1000}));
  // A chunk just short of a step waits for the next boundary, and the next step counts from there.
  EXPECT_EQ(reported(4 * k, k - 1, 4 * k), (std::vector<std::uint64_t>{0, 2 * k - 2, 4 * k - 4, 4 * k}));
  // Unknown size: every 1 MiB, and nothing marks the end.
  EXPECT_EQ(reported(3 * 1'048'576 + 10, 262'144, std::nullopt),
            (std::vector<std::uint64_t>{0, 1'048'576, 2 * 1'048'576, 3 * 1'048'576}));
  // Size 0: the one message at 0.
  EXPECT_EQ(reported(0, 1, 0), (std::vector<std::uint64_t>{0}));
}

}  // namespace
}  // namespace brassmoor
