#pragma once
// Builds real zip archives with libzip, hostile ones included: any stored name ("../evil.txt",
// "/abs", "C:\x"), link entries (unix mode S_IFLNK in the external attributes), encrypted or
// bzip2 entries.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace brassmoor::testing {

enum class ZipMethod { store, deflate, bzip2 };

class ZipBuilder {
 public:
  ZipBuilder& file(std::string name, std::string data, ZipMethod method = ZipMethod::deflate, mode_t mode = 0644);
  ZipBuilder& folder(std::string name);  // the name as stored; give it a trailing '/'
  ZipBuilder& symlink(std::string name, std::string target);
  ZipBuilder& encrypted_file(std::string name, std::string data);
  // A file whose name is stored as given, without the UTF-8 flag (as old and Windows zip
  // tools store names: code page 437).
  ZipBuilder& unflagged_file(std::string name, std::string data);
  // Every entry made as on a system without Unix modes (MS-DOS attributes only).
  ZipBuilder& without_unix_modes();

  // The archive's bytes.
  std::string bytes() const;

 private:
  enum class Kind { file, folder, symlink, encrypted, unflagged };
  struct Entry {
    Kind kind;
    std::string name;
    std::string data;
    ZipMethod method = ZipMethod::deflate;
    mode_t mode = 0644;
  };
  std::vector<Entry> m_entries;
  bool m_unix_modes = true;
};

// `zip` with the uncompressed size that its local and central headers declare for the entry
// named `name` set to `size`: an entry that inflates to more than it says.
std::string with_declared_size(std::string zip, const std::string& name, std::uint32_t size);

// `zip` with the stored name `name` replaced by `stored` (of the same length) in both headers:
// names no zip library would write, a NUL byte inside one included.
std::string with_stored_name(std::string zip, const std::string& name, const std::string& stored);

// A bundle with manifest.json at its root naming `entry`, and `entry` itself (mode 0755).
std::string tool_bundle(const std::string& entry = "bin/tool", const std::string& version = "1.0",
                        const std::string& payload = "#!/bin/sh\necho tool\n");

// Lower-case hexadecimal SHA-256 of `bytes`.
std::string sha256_hex(const std::string& bytes);

}  // namespace brassmoor::testing
