/*
 * Tests for extract_bundle. Each case builds a zip in memory with ZipBuilder, writes it under a
 * fresh temporary root at data/downloads, and extracts it into data/tools/t/1.0, beside an older
 * 0.9 sibling. Successful cases check the unpacked bytes, folders and permissions and the returned
 * manifest. Failing cases check the exact error text and that the install folder, its siblings and
 * the zip are left as they were. Tree snapshots taken before and after, with links not followed,
 * show that nothing changed outside, and ExtractOptions replaces the disk-space probe so the
 * free-space preflight can be tested.
 */
#include "installer/extract.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <vector>

#include "common/json.hpp"
#include "installer/support/zip_builder.hpp"
#include "support/files.hpp"

namespace brassmoor {
namespace {

namespace fs = std::filesystem;
using testing::slurp;
using testing::ZipBuilder;
using testing::ZipMethod;

// Creates the parent folders first, so a test can write to a deep path such as
// data/downloads/t-1.0.zip in a fresh root; the temporary stream flushes and closes at the end of
// the statement.
void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Name and version are fixed so a case varies only the entry; Json escapes it, which lets cases
// pass backslashes, NUL bytes or line feeds as string content.
std::string manifest(const std::string& entry) {
  Json object = {{"name", "Tool"}, {"version", "1.0"}, {"entry", entry}};
  return object.dump();
}

// Every path below `root` but outside `skip`, with its kind and size, links not followed.
std::map<std::string, std::string> snapshot(const fs::path& root, const fs::path& skip) {
  // The key is the full path string and the value is "dir", "link" or "file N" with N its size, so
  // comparing two maps shows any item added, removed, retyped or resized.
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& path = it->path();
    // Skipping `skip` without descending keeps the install folder out of the map; an empty `skip`
    // never equals an iterated path, so then everything is included.
    if (path == skip) {
      it.disable_recursion_pending();
      continue;
    }
    // symlink_status describes the link itself, so a link shows as "link" and its target is
    // neither walked nor sized.
    const auto status = it->symlink_status();
    std::string kind = fs::is_symlink(status) ? "link" : fs::is_directory(status) ? "dir" : "file";
    if (kind == "file") kind += " " + std::to_string(fs::file_size(path));
    out[path.string()] = kind;
  }
  return out;
}

// Names in the tool folder: after any extraction only version folders, never a work folder.
std::vector<std::string> tool_folder_names(const fs::path& tool_dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(tool_dir)) names.push_back(entry.path().filename().string());
  // directory_iterator gives no order, so names are sorted to compare with literal vectors such as
  // {"0.9", "1.0"}.
  std::sort(names.begin(), names.end());
  return names;
}

class Extraction : public ::testing::Test {
 protected:
  // mkdtemp fills in the XXXXXX in place, hence the mutable string; every test gets its own root,
  // and the 0.9 sibling lets tests prove that extracting into 1.0 leaves another version alone.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "brassmoor-extract-XXXXXX").string();
    m_root = ::mkdtemp(pattern.data());
    zip_path = m_root / "data/downloads/t-1.0.zip";
    install_dir = m_root / "data/tools/t/1.0";
    write_file(m_root / "data/tools/t/0.9/keep.txt", "older version");
  }
  // Removes everything under the root, including whatever an extraction left behind.
  void TearDown() override { fs::remove_all(m_root); }

  // Overwrites the zip with this call's bytes each time, so the cases in a loop never see an
  // earlier case's archive, then extracts with default options.
  Result<BundleManifest> extract(const std::string& zip_bytes) {
    write_file(zip_path, zip_bytes);
    return extract_bundle(zip_path, install_dir);
  }

  const fs::path& root() const { return m_root; }
  // Lists install_dir's parent, data/tools/t, so a test can check that only version folders remain
  // there.
  std::vector<std::string> tool_folder() const { return tool_folder_names(install_dir.parent_path()); }

  fs::path zip_path;
  fs::path install_dir;

 private:
  fs::path m_root;
};

TEST_F(Extraction, UnpacksEveryEntryBeneathTheInstallFolder) {
  const std::string bundle = ZipBuilder()
                                 .file("manifest.json", manifest("bin\\tool"), ZipMethod::store)
                                 .folder("bin/")
                                 .file("bin/tool", "#!/bin/sh\n", ZipMethod::deflate, 0755)
                                 .file("share/docs/readme.txt", std::string(100'000, 'r'))
                                 .folder("empty/")
                                 .bytes();
  // Planted before extraction; its absence afterwards shows the install folder is replaced, not
  // merged into.
  write_file(install_dir / "stale.txt", "left by an earlier install");
  auto extracted = extract(bundle);
  // Streaming error() makes a failure show the extractor's own text.
  ASSERT_TRUE(extracted) << extracted.error();
  EXPECT_EQ(extracted->name, "Tool");
  EXPECT_EQ(extracted->version, "1.0");
  // The entry comes back exactly as the manifest wrote it, backslash included, although the file
  // lands at bin/tool.
  EXPECT_EQ(extracted->entry, "bin\\tool");

  EXPECT_EQ(slurp(install_dir / "bin/tool"), "#!/bin/sh\n");
  EXPECT_EQ(slurp(install_dir / "share/docs/readme.txt"), std::string(100'000, 'r'));
  EXPECT_TRUE(fs::is_directory(install_dir / "empty"));
  EXPECT_FALSE(fs::exists(install_dir / "stale.txt"));  // the folder was emptied first
  // The executable keeps its x bits; other files get plain read/write.
  EXPECT_NE(fs::status(install_dir / "bin/tool").permissions() & fs::perms::owner_exec, fs::perms::none);
  // readme.txt was built without an explicit mode and must not gain the owner execute bit.
  EXPECT_EQ(fs::status(install_dir / "share/docs/readme.txt").permissions() & fs::perms::owner_exec, fs::perms::none);
  // The zip is only read.
  EXPECT_EQ(slurp(zip_path), bundle);
}

TEST_F(Extraction, UnreadableArchivesLeaveNothingBehind) {
  const std::string good = testing::tool_bundle();
  std::string duplicate_names =
      ZipBuilder().file("manifest.json", manifest("toolA")).file("toolA", "1").file("toolB", "2").bytes();
  // find returns the first "toolB" still present; turning its fifth byte into 'A' removes that
  // match, so the loop ends once every copy in the archive's headers reads "toolA", giving two
  // entries with one name.
  for (std::size_t at; (at = duplicate_names.find("toolB")) != std::string::npos;) duplicate_names[at + 4] = 'A';
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  };
  const Case cases[] = {
      {"empty file", "", "invalid bundle zip: Not a zip archive"},
      {"not a zip", "this is plain text, not an archive", "invalid bundle zip: Not a zip archive"},
      {"cut in half", good.substr(0, good.size() / 2), "invalid bundle zip: Not a zip archive"},
      // Two tools could unpack different bytes under the one name; such an archive is refused.
      {"one name twice", duplicate_names, "invalid bundle zip: two entries have the same name"},
  };
  for (const auto& c : cases) {
    auto extracted = extract(c.bytes);
    ASSERT_FALSE(extracted) << c.name;
    EXPECT_EQ(extracted.error(), c.message) << c.name;
    // Every refused case must create no install folder, leave only 0.9 in the tool folder and
    // leave the zip's bytes unchanged.
    EXPECT_FALSE(fs::exists(install_dir)) << c.name;
    EXPECT_EQ(tool_folder(), std::vector<std::string>{"0.9"}) << c.name;
    EXPECT_EQ(slurp(zip_path), c.bytes) << c.name;
  }
}

TEST_F(Extraction, MissingZipFileGivesTheSystemText) {
  // No zip was written at this path, so the error is the system's text for the failed open, error
  // number included.
  auto extracted = extract_bundle(root() / "nowhere.zip", install_dir);
  ASSERT_FALSE(extracted);
  EXPECT_EQ(extracted.error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(install_dir));
}

// Bundles that must not install; none of them may write a byte outside the install folder.
TEST_F(Extraction, HostileBundlesAreRefusedAndWriteNothingOutside) {
  const std::string ok_manifest = manifest("tool");
  // An absolute path inside the temporary root but outside the install folder; after each case it
  // must still not exist.
  const std::string outside_target = (root() / "abs-evil.txt").string();
  std::string corrupt = ZipBuilder()
                            .file("manifest.json", ok_manifest, ZipMethod::store)
                            .file("payload.bin", "PAYLOAD-PAYLOAD-PAYLOAD", ZipMethod::store)
                            .bytes();
  // The payload is stored, so its bytes appear literally in the archive and find locates them;
  // flipping one bit keeps the size but no longer matches the recorded CRC.
  corrupt[corrupt.find("PAYLOAD-PAYLOAD") + 3] ^= 0x20;

  struct Case {
    const char* name;
    std::string bundle;
    std::string message;
  };
  // The message prefix tells which stage refused: entry names, links and methods while unpacking;
  // reading manifest.json; parsing it; checking its entry; then aliases and size mismatches, again
  // while unpacking.
  const Case cases[] = {
      {"zip-slip", ZipBuilder().file("manifest.json", ok_manifest).file("tool", "x").file("../evil.txt", "pwned").bytes(),
       "could not extract bundle: ../evil.txt: entry name leads outside the install folder"},
      {"zip-slip from a subfolder", ZipBuilder().file("bin/../../../evil.txt", "pwned").bytes(),
       "could not extract bundle: bin/../../../evil.txt: entry name leads outside the install folder"},
      {"backslash zip-slip", ZipBuilder().file("..\\..\\evil.txt", "pwned").bytes(),
       "could not extract bundle: ..\\..\\evil.txt: entry name leads outside the install folder"},
      {"absolute name", ZipBuilder().file(outside_target, "pwned").bytes(),
       "could not extract bundle: " + outside_target + ": entry name leads outside the install folder"},
      {"root-relative backslash name", ZipBuilder().file("\\evil.txt", "pwned").bytes(),
       "could not extract bundle: \\evil.txt: entry name leads outside the install folder"},
      {"drive prefix", ZipBuilder().file("C:\\evil.txt", "pwned").bytes(),
       "could not extract bundle: C:\\evil.txt: entry name leads outside the install folder"},
      {"drive-relative name", ZipBuilder().file("C:evil.txt", "pwned").bytes(),
       "could not extract bundle: C:evil.txt: entry name leads outside the install folder"},
      {"symlink out, then a file through it",
       ZipBuilder().symlink("escape", "../../..").file("escape/evil.txt", "pwned").bytes(),
       "could not extract bundle: escape: link entries are not allowed"},
      {"symlink to an absolute target",
       ZipBuilder().symlink("tool", "/bin/sh").file("manifest.json", ok_manifest).bytes(),
       "could not extract bundle: tool: link entries are not allowed"},
      {"CRC mismatch", corrupt, "could not extract bundle: payload.bin: CRC error"},
      {"encrypted entry", ZipBuilder().file("manifest.json", ok_manifest).encrypted_file("tool", "secret").bytes(),
       "could not extract bundle: tool: Encryption method not supported"},
      {"bzip2 entry", ZipBuilder().file("manifest.json", ok_manifest).file("tool", "x", ZipMethod::bzip2).bytes(),
       "could not extract bundle: tool: Compression method not supported"},
      {"top folder only", ZipBuilder().file("tool/manifest.json", ok_manifest).file("tool/tool", "x").bytes(),
       "bundle has no readable manifest.json: No such file or directory (os error 2)"},
      {"manifest is a folder", ZipBuilder().folder("manifest.json/").bytes(),
       "bundle has no readable manifest.json: Is a directory (os error 21)"},
      {"manifest not UTF-8", ZipBuilder().file("manifest.json", "{\"name\": \"\xff\"}").bytes(),
       "bundle has no readable manifest.json: stream did not contain valid UTF-8"},
      {"BOM manifest", ZipBuilder().file("manifest.json", "\xEF\xBB\xBF" + ok_manifest).file("tool", "x").bytes(),
       "invalid bundle manifest: expected value at line 1 column 1"},
      {"duplicate entry",
       ZipBuilder().file("manifest.json", R"({"name":"T","version":"1","entry":"tool","entry":"tool"})").bytes(),
       "invalid bundle manifest: duplicate field `entry` at line 1 column 48"},
      {"array of two strings", ZipBuilder().file("manifest.json", R"(["T","1"])").bytes(),
       "invalid bundle manifest: invalid length 2, expected struct BundleManifest with 3 elements at line 1 column 9"},
      {"entry bin/../tool.exe",
       ZipBuilder().file("manifest.json", manifest("bin/../tool.exe")).file("tool.exe", "x").bytes(),
       "bundle manifest has an unsafe entry: bin/../tool.exe"},
      {"entry \\tool.exe", ZipBuilder().file("manifest.json", manifest("\\tool.exe")).file("tool.exe", "x").bytes(),
       "bundle manifest has an unsafe entry: \\tool.exe"},
      {"entry C:tool.exe", ZipBuilder().file("manifest.json", manifest("C:tool.exe")).file("tool.exe", "x").bytes(),
       "bundle manifest has an unsafe entry: C:tool.exe"},
      {"entry C:\\tool.exe", ZipBuilder().file("manifest.json", manifest("C:\\tool.exe")).bytes(),
       "bundle manifest has an unsafe entry: C:\\tool.exe"},
      {"empty entry", ZipBuilder().file("manifest.json", manifest("")).bytes(), "bundle manifest has an unsafe entry: "},
      {"entry absent", ZipBuilder().file("manifest.json", manifest("bin/tool")).bytes(),
       "bundle manifest names a missing entry: bin/tool"},
      {"entry is a folder", ZipBuilder().file("manifest.json", manifest("bin")).folder("bin/").bytes(),
       "bundle manifest names a missing entry: bin"},
      // Control characters in a quoted name are escaped: every error text is one line.
      {"entry with a NUL",
       ZipBuilder().file("manifest.json", manifest(std::string("tool\0x", 6))).file("tool", "x").bytes(),
       "bundle manifest names a missing entry: tool\\x00x"},
      {"entry with a line feed", ZipBuilder().file("manifest.json", manifest("bin/a\nb")).bytes(),
       "bundle manifest names a missing entry: bin/a\\nb"},
      // A long outside value shows its start only.
      {"a long unsafe entry", ZipBuilder().file("manifest.json", manifest("../" + std::string(5000, 'a'))).bytes(),
       "bundle manifest has an unsafe entry: ../" + std::string(97, 'a') + "\xE2\x80\xA6"},
      {"a manifest that is one long string",
       ZipBuilder().file("manifest.json", "\"" + std::string(1 << 20, 'm') + "\"").bytes(),
       "invalid bundle manifest: invalid type: string \"" + std::string(100, 'm') +
           "\xE2\x80\xA6\", expected struct BundleManifest at line 1 column " + std::to_string((1 << 20) + 2)},
      {"zip-slip name with control bytes", ZipBuilder().unflagged_file("../e\tv\ril\x1f.txt", "pwned").bytes(),
       "could not extract bundle: ../e\\tv\\ril\\x1f.txt: entry name leads outside the install folder"},
      // Two names that land on one path: a reviewer reading the zip by name would see one
      // file and get the other.
      {"manifest aliased through ..",
       ZipBuilder()
           .file("manifest.json", ok_manifest)
           .file("tool", "x")
           .file("x/../manifest.json", manifest("evil"))
           .bytes(),
       "could not extract bundle: x/../manifest.json: lands on the same path as manifest.json"},
      {"entry aliased through ./",
       ZipBuilder().file("manifest.json", manifest("run.sh")).file("run.sh", "good").file("./run.sh", "evil").bytes(),
       "could not extract bundle: ./run.sh: lands on the same path as run.sh"},
      {"entry aliased through a backslash",
       ZipBuilder()
           .file("manifest.json", manifest("bin/tool.sh"))
           .file("bin/tool.sh", "good")
           .file("bin\\tool.sh", "evil")
           .bytes(),
       "could not extract bundle: bin\\tool.sh: lands on the same path as bin/tool.sh"},
      {"folder entry on a file's path",
       ZipBuilder().file("manifest.json", ok_manifest).file("tool", "x").folder("tool/").bytes(),
       "could not extract bundle: tool/: lands on the same path as tool"},
      {"entry that inflates beyond its declared size",
       testing::with_declared_size(
           ZipBuilder().file("manifest.json", ok_manifest).file("tool", std::string(5 * 1024 * 1024, 'z')).bytes(),
           "tool", 10),
       "could not extract bundle: tool: entry inflates beyond its declared size of 10 bytes"},
      // Deflate data that ends early, with the CRC of what it holds: the check that matters
      // is the count against the declared size.
      {"entry whose data ends before its declared size",
       testing::with_declared_size(
           ZipBuilder().file("manifest.json", ok_manifest).file("tool", std::string(1001, 'z')).bytes(), "tool", 10010),
       "could not extract bundle: tool unpacks to fewer bytes than it declares"},
      {"stored name holding a NUL byte",
       testing::with_stored_name(
           ZipBuilder().file("manifest.json", ok_manifest).file("tool", "x").file("teXt", "cut short").bytes(), "teXt",
           std::string("te\0t", 4)),
       "could not extract bundle: te\\x00t: entry name holds a NUL byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without an install folder, whatever the previous case did.
    fs::remove_all(install_dir);
    write_file(zip_path, c.bundle);
    // Taken after the zip is written, so the zip itself is part of the baseline; the install
    // folder is excluded and checked on its own below.
    const auto before = snapshot(root(), install_dir);
    auto extracted = extract_bundle(zip_path, install_dir);
    ASSERT_FALSE(extracted);
    EXPECT_EQ(extracted.error(), c.message);
    // Nothing is left: no install folder, no work folder, nothing outside.
    EXPECT_EQ(snapshot(root(), install_dir), before);
    EXPECT_FALSE(fs::exists(install_dir));
    EXPECT_FALSE(fs::exists(outside_target));
  }
}

TEST_F(Extraction, AFailureLeavesTheInstalledFolderAsItWas) {
  // Installs a first 1.0 whose bin/tool holds "old payload", which the failed extraction below
  // must keep.
  ASSERT_TRUE(extract(testing::tool_bundle("bin/tool", "1.0", "old payload")));
  // The empty skip path never matches, so every item of the installed folder is recorded.
  const auto before = snapshot(install_dir, {});
  // Fails late: every entry is unpacked before the manifest's entry proves missing.
  auto failed = extract(ZipBuilder()
                            .file("manifest.json", manifest("bin/absent"))
                            .file("bin/tool", "new payload")
                            .file("big.bin", std::string(1'000'000, 'b'))
                            .bytes());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "bundle manifest names a missing entry: bin/absent");
  // The failure is found only after every entry is unpacked, yet the earlier 1.0 must be identical
  // item for item.
  EXPECT_EQ(snapshot(install_dir, {}), before);
  EXPECT_EQ(slurp(install_dir / "bin/tool"), "old payload");
  // Only the two version folders remain; no work folder from the failed attempt.
  EXPECT_EQ(tool_folder(), (std::vector<std::string>{"0.9", "1.0"}));
}

TEST_F(Extraction, DeclaredSizesMustFitTheFreeSpace) {
  const std::string bundle = ZipBuilder()
                                 .file("manifest.json", manifest("tool"))
                                 .file("tool", std::string(600'000, 'x'), ZipMethod::deflate, 0755)
                                 .file("data.bin", std::string(400'000, 'y'))
                                 .bytes();
  write_file(zip_path, bundle);
  // The declared total is the sum of the uncompressed sizes: the manifest's length plus 600,000
  // plus 400,000; for a 50-byte manifest that is 1,000,050.
  const std::uint64_t declared = manifest("tool").size() + 1'000'000;
  fs::path asked;
  ExtractOptions options;
  // One byte short first, then exactly equal below: the check refuses only when the declared total
  // exceeds the free bytes.
  std::uint64_t free_bytes = declared - 1;
  // The probe records the folder it is asked about, which must be the tool folder, since
  // install_dir does not exist yet.
  options.disk_space = [&](const fs::path& folder) -> Result<DiskSpace> {
    asked = folder;
    return DiskSpace{.free_bytes = free_bytes};  // bytes as the unit, no reserve, no inode limit
  };
  auto refused = extract_bundle(zip_path, install_dir, options);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "could not extract bundle: it unpacks to " + std::to_string(declared) + " bytes but only " +
                                 std::to_string(declared - 1) + " bytes are free");
  EXPECT_EQ(asked, install_dir.parent_path());
  // Refused before anything is written, so neither the install folder nor a work folder appears.
  EXPECT_FALSE(fs::exists(install_dir));
  EXPECT_EQ(tool_folder(), std::vector<std::string>{"0.9"});

  // Changes the value the probe captured by reference, so the same options now report exactly the
  // declared total.
  free_bytes = declared;
  auto fits = extract_bundle(zip_path, install_dir, options);
  ASSERT_TRUE(fits) << fits.error();
}

TEST_F(Extraction, ReplacesAnInstalledFolderOfTheSameVersionWhole) {
  ASSERT_TRUE(extract(testing::tool_bundle("bin/tool", "1.0", "old payload")));
  // Added after the first extraction; its absence after the second shows the version folder is
  // replaced whole.
  write_file(install_dir / "only-in-old.txt", "x");
  auto again = extract(testing::tool_bundle("bin/tool", "1.0", "new payload"));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(slurp(install_dir / "bin/tool"), "new payload");
  EXPECT_FALSE(fs::exists(install_dir / "only-in-old.txt"));
  // Only 0.9 and 1.0 remain, so the replaced copy of 1.0 leaves no renamed folder behind.
  EXPECT_EQ(tool_folder(), (std::vector<std::string>{"0.9", "1.0"}));  // the old copy is gone too
}

TEST_F(Extraction, EntryIsExecutableWithoutUnixModes) {
  auto extracted = extract(ZipBuilder()
                               .file("manifest.json", manifest("bin\\run.sh"))
                               .file("bin/run.sh", "#!/bin/sh\n")
                               .file("readme.txt", "r")
                               .without_unix_modes()
                               .bytes());
  ASSERT_TRUE(extracted) << extracted.error();
  // The manifest names bin\run.sh with a backslash, yet bin/run.sh gets 0755, so the entry is
  // found with both separators read as one.
  EXPECT_EQ(fs::status(install_dir / "bin/run.sh").permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status(install_dir / "readme.txt").permissions(), fs::perms(0644));
  // Without stored modes, the entry and every folder get 0755 and other files 0644.
  EXPECT_EQ(fs::status(install_dir).permissions(), fs::perms(0755));
}

TEST_F(Extraction, NamesAreReadAsStored) {
  // Stored without the UTF-8 flag: control bytes stay, 0x82 is code page 437's e-acute; a
  // flagged name is UTF-8 as it stands.
  const std::string control_name = "bin/t\tx\x1f.sh";
  auto extracted = extract(ZipBuilder()
                               .file("manifest.json", manifest(control_name))
                               .unflagged_file(control_name, "#!/bin/sh\n")
                               .unflagged_file("caf\x82.txt", "cp437")
                               .file("na\xc3\xafve.txt", "utf-8")
                               .bytes());
  ASSERT_TRUE(extracted) << extracted.error();
  // Tab and 0x1f stay in the unpacked path as stored, and the manifest entry matches that name.
  EXPECT_EQ(slurp(install_dir / control_name), "#!/bin/sh\n");
  EXPECT_EQ(slurp(install_dir / "caf\xc3\xa9.txt"), "cp437");
  EXPECT_EQ(slurp(install_dir / "na\xc3\xafve.txt"), "utf-8");
}

TEST_F(Extraction, InnerDotDotThatStaysInsideIsUnpackedWhereItPoints) {
  auto extracted = extract(
      ZipBuilder().file("manifest.json", manifest("tool")).file("bin/../tool", "x", ZipMethod::store, 0755).bytes());
  ASSERT_TRUE(extracted) << extracted.error();
  EXPECT_EQ(slurp(install_dir / "tool"), "x");
}

}  // namespace
}  // namespace brassmoor
