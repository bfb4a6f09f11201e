/*
 * Turns zip entry names into what extraction may use. stored_entry_name yields a UTF-8 name,
 * mapping high bytes through code page 437 when libzip's strict reading differs from the raw one.
 * zip_entry_relative_path resolves a name to a relative path that stays inside the install folder,
 * or fails. central_directory_names reads the stored names straight from the file with pread,
 * without libzip: it finds the end record in the file's tail and follows the ZIP64 locator when a
 * field is saturated.
 */
#include "installer/zip_entry_name.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

namespace brassmoor {

namespace {
bool is_separator(char c) { return c == '/' || c == '\\'; }
// Only an ASCII letter followed by a colon counts as a drive prefix, as in "C:".
bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Code page 437, bytes 0x80 to 0xFF.
constexpr const char* k_cp437_high[128] = {
    "\u00c7", "\u00fc", "\u00e9", "\u00e2", "\u00e4", "\u00e0", "\u00e5", "\u00e7", "\u00ea", "\u00eb", "\u00e8",
    "\u00ef", "\u00ee", "\u00ec", "\u00c4", "\u00c5", "\u00c9", "\u00e6", "\u00c6", "\u00f4", "\u00f6", "\u00f2",
    "\u00fb", "\u00f9", "\u00ff", "\u00d6", "\u00dc", "\u00a2", "\u00a3", "\u00a5", "\u20a7", "\u0192", "\u00e1",
    "\u00ed", "\u00f3", "\u00fa", "\u00f1", "\u00d1", "\u00aa", "\u00ba", "\u00bf", "\u2310", "\u00ac", "\u00bd",
    "\u00bc", "\u00a1", "\u00ab", "\u00bb", "\u2591", "\u2592", "\u2593", "\u2502", "\u2524", "\u2561", "\u2562",
    "\u2556", "\u2555", "\u2563", "\u2551", "\u2557", "\u255d", "\u255c", "\u255b", "\u2510", "\u2514", "\u2534",
    "\u252c", "\u251c", "\u2500", "\u253c", "\u255e", "\u255f", "\u255a", "\u2554", "\u2569", "\u2566", "\u2560",
    "\u2550", "\u256c", "\u2567", "\u2568", "\u2564", "\u2565", "\u2559", "\u2558", "\u2552", "\u2553", "\u256b",
    "\u256a", "\u2518", "\u250c", "\u2588", "\u2584", "\u258c", "\u2590", "\u2580", "\u03b1", "\u00df", "\u0393",
    "\u03c0", "\u03a3", "\u03c3", "\u00b5", "\u03c4", "\u03a6", "\u0398", "\u03a9", "\u03b4", "\u221e", "\u03c6",
    "\u03b5", "\u2229", "\u2261", "\u00b1", "\u2265", "\u2264", "\u2320", "\u2321", "\u00f7", "\u2248", "\u00b0",
    "\u2219", "\u00b7", "\u221a", "\u207f", "\u00b2", "\u25a0", "\u00a0",
};

}  // namespace

// Reserves the raw size only; each high byte grows by the length of its replacement.
std::string cp437_high_bytes_to_utf8(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (char c : raw) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      // byte - 0x80 runs from 0 to 127, so every high byte has an entry in the table.
      out += k_cp437_high[byte - 0x80];
    }
  }
  return out;
}

Result<std::string> stored_entry_name(zip_t* archive, zip_uint64_t index) {
  // A null from either reading becomes a failure carrying the archive's error text; strict is
  // asked only after raw succeeded.
  const char* raw = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
  const char* strict = raw ? zip_get_name(archive, index, ZIP_FL_ENC_STRICT) : nullptr;
  if (!raw || !strict) return fail(zip_strerror(archive));
  // libzip's strict reading differs from the raw bytes only for a name not known to be
  // UTF-8 that holds a byte it converts: a control byte or one from 0x80 up.
  if (std::string_view(raw) == std::string_view(strict)) return std::string(raw);
  // The raw bytes are converted here, not libzip's strict string, so control bytes pass through
  // unchanged.
  return cp437_high_bytes_to_utf8(raw);
}

Result<std::filesystem::path> zip_entry_relative_path(std::string_view name) {
  const auto outside = [&] { return fail(std::string(name) + ": entry name leads outside the install folder"); };
  // A leading slash or backslash makes the name absolute. An empty name passes and yields an empty
  // path.
  if (!name.empty() && is_separator(name.front())) return outside();
  if (name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':') return outside();

  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Using <= lets the loop see the empty part after a trailing separator and run once for an empty
  // name; start = end + 1 then ends it.
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    const std::string_view part = name.substr(start, end - start);
    // ".." drops the last kept part, so "a/../b" gives b, while "../b" and "a/../../b" fail. "."
    // and the empty parts from doubled separators are dropped.
    if (part == "..") {
      if (parts.empty()) return outside();
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::filesystem::path relative;
  // Backslashes were already split as separators, so the result uses only the platform's
  // separator.
  for (auto part : parts) relative /= std::filesystem::path(part);
  return relative;
}

}  // namespace brassmoor

namespace brassmoor {

namespace {

// Least significant byte first: bytes 0x34 0x12 give 0x1234. Every call here stays within the
// string.
std::uint64_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Retries short reads and EINTR; end of file or an error before `length` bytes returns false.
bool read_at(int fd, std::uint64_t offset, std::size_t length, std::string& out) {
  out.assign(length, '\0');
  std::size_t done = 0;
  while (done < length) {
    const ssize_t got = ::pread(fd, out.data() + done, length - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

std::optional<std::vector<std::string>> central_directory_names(int zip_fd) {
  constexpr std::size_t k_end_record = 22;
  constexpr std::size_t k_longest_comment = 0xFFFF;
  struct stat info {};
  if (::fstat(zip_fd, &info) != 0 || info.st_size < static_cast<off_t>(k_end_record)) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(info.st_size);
  // The tail is the last 22 + 65,535 bytes, or the whole file when it is smaller. For example, a
  // 1,000-byte file is read whole.
  const std::uint64_t tail_start = size > k_end_record + k_longest_comment ? size - k_end_record - k_longest_comment : 0;
  std::string tail;
  if (!read_at(zip_fd, tail_start, static_cast<std::size_t>(size - tail_start), tail)) return std::nullopt;
  // The end record is the one whose comment runs exactly to the end of the file; a
  // signature inside a comment does not count.
  std::size_t end = tail.size() - k_end_record;
  // Searches back from the last place a record fits. A candidate counts only if 22 plus its
  // comment length reaches the tail's end exactly: at 100 in a 150-byte tail, the comment must be
  // 28 long.
  for (;; --end) {
    end = tail.rfind(std::string_view("PK\5\6", 4), end);
    if (end == std::string::npos) return std::nullopt;
    if (end + k_end_record + little_endian(tail, end + 20, 2) == tail.size()) break;
    // Checked before --end so that the unsigned position never wraps below zero.
    if (end == 0) return std::nullopt;
  }

  std::uint64_t count = little_endian(tail, end + 10, 2);
  std::uint64_t directory_size = little_endian(tail, end + 12, 4);
  std::uint64_t directory_offset = little_endian(tail, end + 16, 4);
  // A saturated count, size or offset means the real values sit in the ZIP64 record.
  if (count == 0xFFFF || directory_size == 0xFFFFFFFF || directory_offset == 0xFFFFFFFF) {
    // ZIP64: the locator stands right before the end record and points at the larger record.
    if (end < 20 || tail.compare(end - 20, 4, std::string_view("PK\6\7", 4)) != 0) return std::nullopt;
    std::string record;
    if (!read_at(zip_fd, little_endian(tail, end - 20 + 8, 8), 56, record) ||
        record.compare(0, 4, std::string_view("PK\6\6", 4)) != 0) {
      return std::nullopt;
    }
    count = little_endian(record, 32, 8);
    directory_size = little_endian(record, 40, 8);
    directory_offset = little_endian(record, 48, 8);
  }
  // Written so that neither comparison can overflow: the directory must lie wholly inside the
  // file.
  if (directory_offset > size || directory_size > size - directory_offset) return std::nullopt;
  std::string directory;
  if (!read_at(zip_fd, directory_offset, static_cast<std::size_t>(directory_size), directory)) return std::nullopt;

  std::vector<std::string> names;
  std::size_t at = 0;
  // A count larger than the headers present fails, rather than reading past the directory.
  for (std::uint64_t i = 0; i < count; ++i) {
    constexpr std::size_t k_header = 46;
    if (directory.size() - at < k_header || directory.compare(at, 4, std::string_view("PK\1\2", 4)) != 0) {
      return std::nullopt;
    }
    const std::size_t name_length = little_endian(directory, at + 28, 2);
    const std::size_t rest = name_length + little_endian(directory, at + 30, 2) + little_endian(directory, at + 32, 2);
    // The name, extra field and comment lengths are checked against what remains before the name
    // is copied.
    if (directory.size() - at - k_header < rest) return std::nullopt;
    names.push_back(directory.substr(at + k_header, name_length));
    at += k_header + rest;
  }
  // Names are returned as the raw stored bytes, without the conversion stored_entry_name applies.
  return names;
}

}  // namespace brassmoor
