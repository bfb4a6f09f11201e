/*
 * Checks file_image_src, which reads a file and answers a data URL of the form
 * "data:<mime>;base64,<body>", with the MIME text inserted unchanged and the body as unwrapped
 * base64. Files over a 4 MiB limit are refused with a "too large to preview" message naming the
 * path. Read failures are reported as "cannot read <path>: " plus the OS error text, and special
 * files such as devices and unwritten FIFOs must neither hang nor grow without bound.
 */
#include "stores/image_preview.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_home.hpp"

namespace brassmoor {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;

// The inclusive size limit in bytes, 4 MiB (4 × 1024 × 1024).
constexpr std::size_t k_limit = 4194304;

// Writes the bytes in binary mode under the temp home and returns the path, replacing any earlier
// file of that name.
fs::path write_file(const TempHome& home, const std::string& name, const std::string& bytes) {
  const fs::path path = home.root() / name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

TEST(FileImageSrc, Base64OfSmallFilesAndMimeTypeUnchanged) {
  TempHome home;
  struct Case {
    std::string bytes;
    std::string mime;
    std::string answer;
  };
  // The MIME text goes in unchanged even when empty or containing ';' and ','; an empty file
  // yields just the prefix.
  const Case cases[] = {
      {"", "image/png", "data:image/png;base64,"},
      {std::string(1, '\0'), "image/png", "data:image/png;base64,AA=="},
      {std::string("\x00\x01", 2), "", "data:;base64,AAE="},
      {std::string("\x00\x01\x02", 3), "image/png; x=a,b", "data:image/png; x=a,b;base64,AAEC"},
      {"not a picture at all", "image/jpeg", "data:image/jpeg;base64,bm90IGEgcGljdHVyZSBhdCBhbGw="},
  };
  for (const auto& c : cases) {
    const auto path = write_file(home, "f.bin", c.bytes);
    auto answer = file_image_src(path.string(), c.mime);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, c.answer);
  }
}

TEST(FileImageSrc, SizeLimitIsInclusive) {
  TempHome home;
  const auto at_limit = write_file(home, "at-limit.png", std::string(k_limit, 'x'));
  auto accepted = file_image_src(at_limit.string(), "image/png");
  ASSERT_TRUE(accepted) << accepted.error();
  // Base64 turns each 3 bytes into 4 characters and pads a remainder to 4: 4194304 = 3 × 1398101 +
  // 1, so the body is 5592404 + 4 = 5592408 characters after the 22-character prefix.
  EXPECT_EQ(accepted->size(), std::string("data:image/png;base64,").size() + k_limit / 3 * 4 + 4);
  EXPECT_EQ(accepted->find('\n'), std::string::npos);

  const auto over = write_file(home, "over limit.png", std::string(k_limit + 1, 'x'));
  EXPECT_EQ(file_image_src(over.string(), "image/png").error(), over.string() + " is too large to preview");
}

TEST(FileImageSrc, UnreadablePaths) {
  TempHome home;
  const std::string folder = home.root().string();
  EXPECT_EQ(file_image_src(folder, "image/png").error(), "cannot read " + folder + ": Is a directory (os error 21)");
  const std::string missing = (home.root() / "gone.png").string();
  EXPECT_EQ(file_image_src(missing, "image/png").error(),
            "cannot read " + missing + ": No such file or directory (os error 2)");
}

TEST(FileImageSrc, SpecialFilesNeitherHangNorExhaustMemory) {
  TempHome home;
  // A device reports size 0 but never ends; reading stops one byte past the limit.
  EXPECT_EQ(file_image_src("/dev/zero", "image/png").error(), "/dev/zero is too large to preview");
  // A FIFO with no writer must not block the window's thread.
  const fs::path fifo = home.root() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // An unwritten FIFO reads as empty here, giving the bare prefix.
  EXPECT_EQ(file_image_src(fifo.string(), "image/png").value(), "data:image/png;base64,");
}

}  // namespace
}  // namespace brassmoor
