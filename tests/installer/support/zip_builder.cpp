/*
 * Builds zip archives for the tests in two stages. The adder methods only append Entry records,
 * and bytes() then writes every entry through libzip into a temporary file, reads the file back
 * and removes it. The free functions patch the raw bytes of a finished archive: with_declared_size
 * rewrites an entry's uncompressed size and with_stored_name rewrites its name. Each patch must
 * match exactly two headers, the local one and the central one. tool_bundle assembles a minimal
 * manifest-plus-entry bundle, and sha256_hex hashes bytes with OpenSSL's EVP interface.
 */
#include "installer/support/zip_builder.hpp"

#include <openssl/evp.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <tuple>

namespace brassmoor::testing {

// Only records the entry and returns *this so calls chain. Nothing reaches libzip until bytes()
// runs.
ZipBuilder& ZipBuilder::file(std::string name, std::string data, ZipMethod method, mode_t mode) {
  m_entries.push_back({Kind::file, std::move(name), std::move(data), method, mode});
  return *this;
}
// bytes() stores folders uncompressed at a fixed 0755 and does not read this entry's method or
// mode.
ZipBuilder& ZipBuilder::folder(std::string name) {
  m_entries.push_back({Kind::folder, std::move(name), {}, ZipMethod::store, 0755});
  return *this;
}
// The link target is kept as the entry's data. bytes() marks the entry S_IFLNK, so an extractor
// honouring Unix modes reads the data as the target.
ZipBuilder& ZipBuilder::symlink(std::string name, std::string target) {
  m_entries.push_back({Kind::symlink, std::move(name), std::move(target), ZipMethod::store, 0777});
  return *this;
}
// bytes() adds this entry with the CP437 encoding flag, so the UTF-8 flag is left clear.
ZipBuilder& ZipBuilder::unflagged_file(std::string name, std::string data) {
  m_entries.push_back({Kind::unflagged, std::move(name), std::move(data), ZipMethod::deflate, 0644});
  return *this;
}
// Applies to every entry, whether it was added before or after this call, because bytes() reads
// the flag at write time.
ZipBuilder& ZipBuilder::without_unix_modes() {
  m_unix_modes = false;
  return *this;
}
// bytes() encrypts this entry with AES-256 and a fixed password.
ZipBuilder& ZipBuilder::encrypted_file(std::string name, std::string data) {
  m_entries.push_back({Kind::encrypted, std::move(name), std::move(data), ZipMethod::deflate, 0644});
  return *this;
}

namespace {
// Throws with libzip's own error text for the archive, prefixed by the step that failed.
void check(bool good, zip_t* archive, const char* what) {
  if (!good) throw std::runtime_error(std::string(what) + ": " + zip_strerror(archive));
}
}  // namespace

std::string ZipBuilder::bytes() const {
  // mkstemp replaces the XXXXXX in place, which is why a writable copy of the pattern is passed
  // in. Only the unique name is needed, so the descriptor is closed at once.
  std::string pattern = (std::filesystem::temp_directory_path() / "brassmoor-zip-XXXXXX").string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  ::close(fd);
  int error = 0;
  // ZIP_TRUNCATE makes libzip treat the empty file that mkstemp created as a new archive.
  zip_t* archive = zip_open(pattern.c_str(), ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("zip_open failed");
  // libzip keeps the buffers until zip_close, so the entries' data must outlive the loop.
  for (const Entry& entry : m_entries) {
    if (entry.kind == Kind::folder) {
      // zip_dir_add would append its own '/'; a plain empty entry keeps the name exact.
      zip_source_t* empty = zip_source_buffer(archive, nullptr, 0, 0);
      const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), empty, ZIP_FL_ENC_UTF_8);
      check(index >= 0, archive, "add folder");
      zip_set_file_compression(archive, index, ZIP_CM_STORE, 0);
      if (m_unix_modes) {
        // Unix attributes sit in the high 16 bits and the MS-DOS directory bit 0x10 in the low
        // byte. For example, S_IFDIR | 0755 is 040755 octal, shifted left by 16.
        zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX, (S_IFDIR | 0755u) << 16 | 0x10u);
      } else {
        zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_DOS, 0x10u);
      }
      continue;
    }
    zip_source_t* source = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
    // Unflagged entries are added as CP437, so their names are written without the UTF-8 flag.
    const zip_flags_t encoding = entry.kind == Kind::unflagged ? ZIP_FL_ENC_CP437 : ZIP_FL_ENC_UTF_8;
    const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, encoding);
    check(index >= 0, archive, "add file");
    // Any method other than store or bzip2 becomes deflate.
    const auto method = entry.method == ZipMethod::store   ? ZIP_CM_STORE
                        : entry.method == ZipMethod::bzip2 ? ZIP_CM_BZIP2
                                                           : ZIP_CM_DEFLATE;
    check(zip_set_file_compression(archive, index, method, 0) == 0, archive, "compression");
    const mode_t type = entry.kind == Kind::symlink ? S_IFLNK : S_IFREG;
    if (m_unix_modes) {
      // For a regular file at 0755 the high 16 bits hold 0100755, and for a link they hold
      // 0120777.
      zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX, (type | entry.mode) << 16);
    } else {
      // Without Unix modes an entry carries only the MS-DOS archive bit, so an extractor has no
      // permission bits to apply.
      zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_DOS, 0x20u);  // "archive" bit
    }
    if (entry.kind == Kind::encrypted) {
      // Encryption is set per entry after compression; only entries of the encrypted kind get it.
      check(zip_file_set_encryption(archive, index, ZIP_EM_AES_256, "secret") == 0, archive, "encryption");
    }
  }
  // zip_close is the step that actually compresses the entries and writes the file, reading each
  // entry's data buffer at that point.
  check(zip_close(archive) == 0, archive, "close");
  std::ifstream in(pattern, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  // The temporary file is removed only after its bytes are copied into the returned string.
  std::filesystem::remove(pattern);
  return out.str();
}

// The manifest names `entry` as the tool's entry point, and `entry` is added as a deflated file at
// 0755.
std::string tool_bundle(const std::string& entry, const std::string& version, const std::string& payload) {
  const std::string manifest = R"({"name": "Tool", "version": ")" + version + R"(", "entry": ")" + entry + R"("})";
  return ZipBuilder().file("manifest.json", manifest).file(entry, payload, ZipMethod::deflate, 0755).bytes();
}

namespace {
// Writes little-endian, as zip headers store their fields; 0x01020304 becomes the bytes 04 03 02
// 01.
void put_u32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}
// Reads a little-endian 16-bit field, low byte first.
std::uint16_t get_u16(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1])
                                                                                << 8);
}
}  // namespace

// Every occurrence of each header signature is tried. A header counts only when its stored name
// length equals the name's and its name bytes match, so "bin/tool2" is not taken for "bin/tool".
std::string with_declared_size(std::string zip, const std::string& name, std::uint32_t size) {
  int patched = 0;
  // Local header: signature PK\3\4, size at 22, name length at 26, name at 30.
  // Central header: signature PK\1\2, size at 24, name length at 28, name at 46.
  for (const auto& [signature, size_at, length_at, name_at] :
       {std::tuple<std::string, std::size_t, std::size_t, std::size_t>{std::string("PK\3\4", 4), 22, 26, 30},
        {std::string("PK\1\2", 4), 24, 28, 46}}) {
    // The search restarts one byte past the last hit, so no occurrence of the signature is
    // skipped.
    for (std::size_t at = zip.find(signature); at != std::string::npos; at = zip.find(signature, at + 1)) {
      // A signature too near the end to hold the name offset is not a header this function can
      // read, so it is passed over.
      if (at + name_at > zip.size()) continue;
      const std::uint16_t length = get_u16(zip, at + length_at);
      if (zip.compare(at + name_at, length, name) != 0 || length != name.size()) continue;
      put_u32(zip, at + size_at, size);
      ++patched;
    }
  }
  // Anything other than exactly one local and one central match, such as an absent name or a
  // duplicated one, throws rather than returning a half-patched archive.
  if (patched != 2) throw std::runtime_error("entry not found in both headers: " + name);
  return zip;
}

std::string with_stored_name(std::string zip, const std::string& name, const std::string& stored) {
  // Keeping the length means no offset in the archive moves, and the length fields in both headers
  // stay correct unchanged.
  if (stored.size() != name.size()) throw std::runtime_error("the stored name must keep the length");
  int patched = 0;
  for (const auto& [signature, length_at, name_at] :
       {std::tuple<std::string, std::size_t, std::size_t>{std::string("PK\3\4", 4), 26, 30},
        {std::string("PK\1\2", 4), 28, 46}}) {
    for (std::size_t at = zip.find(signature); at != std::string::npos; at = zip.find(signature, at + 1)) {
      // The bounds check covers the whole name, so the compare and replace below never read or
      // write past the end of the archive.
      if (at + name_at + name.size() > zip.size() || get_u16(zip, at + length_at) != name.size()) continue;
      if (zip.compare(at + name_at, name.size(), name) != 0) continue;
      zip.replace(at + name_at, name.size(), stored);
      ++patched;
    }
  }
  if (patched != 2) throw std::runtime_error("entry not found in both headers: " + name);
  return zip;
}

// EVP_Digest fills 32 bytes for SHA-256 and reports that count in `length`.
std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  // Each byte becomes two digits, high nibble first, so 0x3a gives "3a" and the whole digest gives
  // 64 characters.
  for (unsigned int i = 0; i < length; ++i) {
    out += digits[digest[i] >> 4];
    out += digits[digest[i] & 0xF];
  }
  return out;
}

}  // namespace brassmoor::testing
