/*
 * Exercises small shared helpers: OS error text, UTF-8 file reading, RFC 3339 formatting, hex,
 * base64 checked against OpenSSL's EVP_EncodeBlock, and HTTP reason phrases. It also covers
 * read_to_end fed through a socket pair, with size hints that do not match what arrives.
 */
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <thread>

#include "common/encoding.hpp"
#include "common/http_reason.hpp"
#include "common/file_io.hpp"
#include "common/time_text.hpp"
#include "support/temp_home.hpp"

namespace brassmoor {
namespace {

TEST(Helpers, IoErrorTextCarriesTheCode) {
  EXPECT_EQ(io_error_text(2), "No such file or directory (os error 2)");
  testing::TempHome home;
  EXPECT_EQ(read_utf8_file(home.root() / "missing").error(), "No such file or directory (os error 2)");
  // A missing parent directory still counts as absent: the result is success, holding an empty
  // optional.
  auto absent = read_utf8_file_if_exists(home.root() / "missing/deeper.json");
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->has_value());
  // The last byte written cannot stand alone in UTF-8, so the read below fails on content rather
  // than on I/O.
  ASSERT_TRUE(write_file_in_place(home.root() / "latin1", "caf\xE9"));
  EXPECT_EQ(read_utf8_file(home.root() / "latin1").error(), "stream did not contain valid UTF-8");
  // A directory is an error even for the if-exists reader.
  EXPECT_EQ(read_utf8_file_if_exists(home.root()).error(), "Is a directory (os error 21)");
}

TEST(Helpers, Rfc3339DropsTheFraction) {
  using namespace std::chrono;
  const auto when = sys_days{2026y / 12 / 16} + hours(6) + minutes(9) + seconds(24) + milliseconds(999);
  // The 999 ms are dropped, not rounded, so the seconds stay at 24.
  EXPECT_EQ(format_rfc3339_utc(when), "2026-12-16T06:09:24Z");
}

TEST(Helpers, HexBase64AndReasonPhrases) {
  const std::array<unsigned char, 4> bytes{0x00, 0x0f, 0xa0, 0xff};
  EXPECT_EQ(hex_lower(bytes), "000fa0ff");
  EXPECT_EQ(base64_encode(""), "");
  // Two input bytes give three digits and one '='.
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
  // 100 bytes encode to 136 characters with no line break among them.
  EXPECT_EQ(base64_encode(std::string(100, 'x')).find('\n'), std::string::npos);
  EXPECT_EQ(http_reason_phrase(404), "Not Found");
  EXPECT_EQ(http_reason_phrase(500), "Internal Server Error");
  EXPECT_EQ(http_reason_phrase(299), "<unknown status code>");
}

// Long texts are encoded block by block with a table of digit pairs: every length around a
// block edge, and every byte value, must give what OpenSSL's encoder gives.
TEST(Helpers, Base64AcrossBlockEdgesAsOpenSslEncodes) {
  std::string bytes;
  // The buffer is 24580 varied bytes, enough for the largest size of 24578.
  for (std::size_t i = 0; i < 3 * 4096 * 2 + 4; ++i) bytes.push_back(static_cast<char>(i * 7919 + (i >> 8)));
  // 12287 to 12289 straddle 3*4096 bytes, while 24576 is twice that and 24578 lies just past it.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{256}, std::size_t{12287},
                           std::size_t{12288}, std::size_t{12289}, std::size_t{24576}, std::size_t{24578}}) {
    const std::string_view text(bytes.data(), size);
    // EVP_EncodeBlock writes a terminating NUL and returns the length without it, hence the extra
    // byte and then the resize.
    std::string expected(base64_length(size) + 1, '\0');
    expected.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(expected.data()),
                                                             reinterpret_cast<const unsigned char*>(text.data()),
                                                             static_cast<int>(size))));
    EXPECT_EQ(base64_encode(text), expected) << size;
    std::string prefixed = "data:x;base64,";
    // base64_append must leave the existing prefix alone and add the digits after it.
    base64_append(prefixed, text);
    EXPECT_EQ(prefixed, "data:x;base64," + expected) << size;
  }
  std::string every_byte;
  for (int c = 0; c < 256; ++c) every_byte.push_back(static_cast<char>(c));
  std::string expected(base64_length(256) + 1, '\0');
  expected.resize(
      static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(expected.data()),
                                               reinterpret_cast<const unsigned char*>(every_byte.data()), 256)));
  EXPECT_EQ(base64_encode(every_byte), expected);
}

// The one read loop, fed through a socket so that the sizes it is told are wrong the way they
// are in life: a file that grew after stat, a device that reports no size, one that never ends.
TEST(Helpers, ReadToEndTrustsNoSize) {
  struct Case {
    const char* name;
    std::size_t written;
    std::size_t hint;
    std::size_t limit;
    std::size_t expected;
  };
  const Case cases[] = {
      {"as told", 5000, 5000, k_no_read_limit, 5000},
      {"grew since stat", 300000, 10, k_no_read_limit, 300000},
      {"no size, longer than a first read", 200000, 0, k_no_read_limit, 200000},
      {"at the limit", 70000, 0, 70000, 70000},
      {"over the limit: one byte past it", 200000, 100, 70000, 70001},
      {"empty", 0, 0, 10, 0},
  };
  for (const auto& c : cases) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    // Sends in 4096-byte pieces. MSG_NOSIGNAL makes send fail instead of raising SIGPIPE once the
    // reader has closed its end.
    std::thread writer([&c, out = ends[1]] {
      const std::string bytes(c.written, 'b');
      std::size_t done = 0;
      while (done < bytes.size()) {
        const ssize_t put =
            ::send(out, bytes.data() + done, std::min<std::size_t>(bytes.size() - done, 4096), MSG_NOSIGNAL);
        if (put <= 0) break;  // the reader stopped at its limit and closed its end
        done += static_cast<std::size_t>(put);
      }
      ::close(out);
    });
    // Starting with "left over" checks that read_to_end replaces what the string held, since only
    // the read bytes may remain.
    std::string bytes = "left over";
    // Zero means success. In the over-limit case it reads one byte past the limit, 70001 of
    // 200000, which shows the source was longer.
    EXPECT_EQ(read_to_end(ends[0], bytes, c.hint, c.limit), 0) << c.name;
    ::close(ends[0]);
    writer.join();
    EXPECT_EQ(bytes, std::string(c.expected, 'b')) << c.name;
  }

  const int folder = ::open("/", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  std::string bytes;
  // The error code is the return value, and no bytes are stored.
  EXPECT_EQ(read_to_end(folder, bytes, 4096), EISDIR);
  EXPECT_TRUE(bytes.empty());
  ::close(folder);
}

}  // namespace
}  // namespace brassmoor
