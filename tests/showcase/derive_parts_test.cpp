// The pure pieces of a derivation: the script text, the extension rule, the failure reason
// read from the scene tool's standard error, and the work folder's name.
#include <gtest/gtest.h>

#include <chrono>

#include "showcase/derive_script.hpp"
#include "showcase/lossy_text.hpp"
#include "showcase/scene_extension.hpp"
#include "showcase/scene_tool.hpp"

namespace brassmoor {
namespace {

TEST(DeriveScript, QuotesOnlyBackslashAndDoubleQuote) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  const Case cases[] = {
      {"/home/u/model.glb", "\"/home/u/model.glb\""},
      {"C:\\Users\\x\\model.glb", "\"C:\\\\Users\\\\x\\\\model.glb\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"", "\"\""},
      // Control and non-ASCII characters stay as they are.
      {"tab\there\nnew\x01", "\"tab\there\nnew\x01\""},
      {"/home/Zoë/模型.glb", "\"/home/Zoë/模型.glb\""},
  };
  for (const auto& c : cases) EXPECT_EQ(ron_string_literal(c.text), c.quoted) << c.text;
}

TEST(DeriveScript, ThreeLinesAroundTheQuotedPath) {
  const std::string path = "/c/Zoë/a\"b\\c/model.glb";
  const std::string script = derive_script_text(path);
  const std::string head = "[\n    ExportGlb(path: ";
  const std::string tail = "),\n]\n";
  ASSERT_EQ(head.size(), 22u);
  ASSERT_EQ(tail.size(), 5u);
  EXPECT_EQ(script, head + "\"/c/Zoë/a\\\"b\\\\c/model.glb\"" + tail);
}

TEST(SceneExtension, ExactlyQrnAfterTheLastDotOfTheLastComponent) {
  struct Case {
    const char* path;
    bool accepted;
  };
  const Case cases[] = {
      {"scene.qrn", true},
      {"/home/u/my.scene.v2.qrn", true},
      {"dir.qrn/scene.qrn", true},
      {"..qrn", true},  // the last dot is not the first character
      {"scene.QRN", false},
      {"scene.Qrn", false},
      {".qrn", false},  // its only dot comes first: no extension
      {"/home/u/.qrn", false},
      {"scene.", false},  // empty extension
      {"scene", false},
      {"scene.qrn.bak", false},
      {"scene.qrn ", false},
      {"x.qrn/scene", false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_qrn_extension(c.path), c.accepted) << c.path;
}

TEST(SceneToolArguments, PathsGoAsTheirBytes) {
  // A folder name that is not UTF-8 stays as it is: its lossy text would name another file.
  const std::string work = "/home/u/cach\xE9/showcase-derive/.derive-a1b2c3";
  const auto args = scene_tool_arguments(
      {.scene = "scene \xFF.qrn", .script = work + "/derive.ron", .thumbnail = work + "/thumbnail.png"});
  EXPECT_EQ(args, (std::vector<std::string>{"--headless", "--scene", "scene \xFF.qrn", "--script", work + "/derive.ron",
                                            "--shot", work + "/thumbnail.png", "--shot-size", "1024x1024"}));
}

TEST(SceneToolReason, LastLineWithContent) {
  struct Case {
    const char* name;
    std::string standard_error;
    std::string reason;
  };
  const Case cases[] = {
      {"one line", "bad scene\n", "bad scene"},
      {"no final line feed", "first\nsecond", "second"},
      {"CRLF and trailing blank lines", "loading\r\nmissing texture: rock.png\r\n\r\n   \r\n\n",
       "missing texture: rock.png"},
      {"blanks around the last line", "a\n\t  b c  \t\n", "b c"},
      {"empty", "", "no output"},
      {"white space only", " \r\n\t\n\n", "no output"},
      {"Unicode white space is trimmed too", "x\n\u00A0\u3000fails\u2003\n\u2028", "fails"},
      {"invalid UTF-8 becomes U+FFFD", "bad \xFF byte\n", "bad \uFFFD byte"},
      {"a lone carriage return is no line break", "a\rb\n", "a\rb"},
  };
  for (const auto& c : cases) EXPECT_EQ(scene_tool_failure_reason(c.standard_error), c.reason) << c.name;
}

TEST(LossyText, MaximalSubpartsBecomeOneReplacementEach) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const std::string r = "\uFFFD";
  const Case cases[] = {
      {"plain", "plain"},
      {"Zoë 模型 😀", "Zoë 模型 😀"},
      {"\xC3", r},      // truncated two-byte sequence
      {"\xE6\xA8", r},  // truncated three-byte sequence: one subpart
      {"\xE6\xA8x", r + "x"},
      {"\xED\xA0\x80", r + r + r},          // a surrogate: E0..9F rule breaks at the second byte
      {"\xC0\xAF", r + r},                  // overlong
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\x80\x80", r + r},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_utf8_lossy(c.bytes), c.text);
}

TEST(WorkFolderName, MillisecondsSinceTheEpochOrZero) {
  using namespace std::chrono;
  const system_clock::time_point epoch{};
  EXPECT_EQ(work_folder_name(epoch), "0");
  EXPECT_EQ(work_folder_name(epoch - seconds(5)), "0");
  EXPECT_EQ(work_folder_name(epoch + milliseconds(1)), "1");
  // 2026-12-15T06:09:24.987654Z: the fraction below a millisecond is dropped.
  EXPECT_EQ(work_folder_name(epoch + seconds(1797314964) + microseconds(987654)), "1797314964987");
  EXPECT_EQ(work_folder_name(system_clock::now()).size(), 13u);
}

}  // namespace
}  // namespace brassmoor
