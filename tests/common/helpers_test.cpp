#include <gtest/gtest.h>

#include <array>
#include <chrono>

#include "common/encoding.hpp"
#include "common/http_reason.hpp"
#include "common/io_error.hpp"
#include "common/time_text.hpp"
#include "support/temp_home.hpp"

namespace brassmoor {
namespace {

TEST(Helpers, IoErrorTextCarriesTheCode) {
  EXPECT_EQ(io_error_text(2), "No such file or directory (os error 2)");
  testing::TempHome home;
  EXPECT_EQ(read_utf8_file(home.root() / "missing").error(), "No such file or directory (os error 2)");
  auto absent = read_utf8_file_if_exists(home.root() / "missing/deeper.json");
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->has_value());
  ASSERT_TRUE(write_file_in_place(home.root() / "latin1", "caf\xE9"));
  EXPECT_EQ(read_utf8_file(home.root() / "latin1").error(), "stream did not contain valid UTF-8");
  EXPECT_EQ(read_utf8_file_if_exists(home.root()).error(), "Is a directory (os error 21)");
}

TEST(Helpers, Rfc3339DropsTheFraction) {
  using namespace std::chrono;
  const auto when = sys_days{2026y / 12 / 16} + hours(6) + minutes(9) + seconds(24) + milliseconds(999);
  EXPECT_EQ(format_rfc3339_utc(when), "2026-12-16T06:09:24Z");
}

TEST(Helpers, HexBase64AndReasonPhrases) {
  const std::array<unsigned char, 4> bytes{0x00, 0x0f, 0xa0, 0xff};
  EXPECT_EQ(hex_lower(bytes), "000fa0ff");
  EXPECT_EQ(base64_encode(""), "");
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
  EXPECT_EQ(base64_encode(std::string(100, 'x')).find('\n'), std::string::npos);
  EXPECT_EQ(http_reason_phrase(404), "Not Found");
  EXPECT_EQ(http_reason_phrase(500), "Internal Server Error");
  EXPECT_EQ(http_reason_phrase(299), "<unknown status code>");
}

}  // namespace
}  // namespace brassmoor
