// SPDX-License-Identifier: MIT
// The archive path against the plain one: a list is packed in process (a ZIP, stored or
// deflated, through libarchive's writer), or the input is an LZH of the seeds' list as it
// stands (or as the fuzzer makes it: then the list is the member's bytes as libarchive reads
// them whole); bytes are flipped and the archive cut as the input says, and a run with
// --archives is held to the rule that it ends with 0, 3 or 8 only with the plain list's
// extract and comments file, and otherwise with 1 or 100 and the previous ones untouched.
#include <archive.h>
#include <archive_entry.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "archive_runs.h"
#include "discover/newest_nodelist.h"
#include "nodelist_text.h"
#include "test_references.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// The list with the CRC field of its body in its header.
std::string withField(std::string_view header, std::string_view body) {
  char digits[6];
  (void)std::snprintf(digits, sizeof digits, "%05u", unsigned{updateCrc16BitByBit(0, body)});
  return std::string(header) + digits + "\r\n" + std::string(body);
}

// The list that the seed corpus packs (tools/make_archive_seeds).
const std::string& seedList() {
  static const std::string list =
      withField(";A Seed nodelist for day number 123 : ",
                crlf({"Zone,2,Beta,...", ",1,Board,...", "Region,20,Twenty,...", "Host,200,Net,...",
                      ",5,Other,..."}));
  return list;
}

// The sample nodelist of the tests, with its field.
const std::string& sampleList() {
  static const std::string list =
      withField(";A Sample nodelist for day number 123 : ",
                sampleNodelist().substr(sampleNodelist().find('\n') + 1));
  return list;
}

std::string zipOf(const std::string& list, bool deflated) {
  std::vector<char> buffer(list.size() * 2 + 4096);
  size_t used = 0;
  struct archive* writer = archive_write_new();
  archive_write_set_format_zip(writer);
  if (deflated) {
    archive_write_zip_set_compression_deflate(writer);
  } else {
    archive_write_zip_set_compression_store(writer);
  }
  require(archive_write_open_memory(writer, buffer.data(), buffer.size(), &used) == ARCHIVE_OK);
  struct archive_entry* entry = archive_entry_new();
  archive_entry_set_pathname(entry, "NODELIST.123");
  archive_entry_set_filetype(entry, AE_IFREG);
  archive_entry_set_perm(entry, 0644);
  archive_entry_set_size(entry, static_cast<la_int64_t>(list.size()));
  require(archive_write_header(writer, entry) == ARCHIVE_OK);
  require(archive_write_data(writer, list.data(), list.size()) ==
          static_cast<la_ssize_t>(list.size()));
  archive_entry_free(entry);
  require(archive_write_close(writer) == ARCHIVE_OK);
  archive_write_free(writer);
  return std::string(buffer.data(), used);
}

// The bytes of the member that a run takes from an LZH (the first regular one named as a
// nodelist, its folders left out), as libarchive reads it whole; nothing when it cannot.
std::optional<std::string> lzhMember(const std::string& archive) {
  struct archive* reader = archive_read_new();
  archive_read_support_format_lha(reader);
  std::optional<std::string> member;
  if (archive_read_open_memory(reader, archive.data(), archive.size()) == ARCHIVE_OK) {
    struct archive_entry* entry = nullptr;
    for (int result; (result = archive_read_next_header(reader, &entry)) == ARCHIVE_OK ||
                     result == ARCHIVE_WARN;) {
      const char* path = archive_entry_pathname(entry);
      if (path == nullptr || archive_entry_filetype(entry) != AE_IFREG) continue;
      std::string_view name(path);
      name = name.substr(
          name.find_last_of("/\\") == std::string_view::npos ? 0 : name.find_last_of("/\\") + 1);
      if (!matchesNodelistPattern(name) || name.size() <= 9 || !parseDayNumber(name.substr(9, 3))) {
        continue;
      }
      std::string bytes;
      char block[4096];
      la_ssize_t got = 0;
      while ((got = archive_read_data(reader, block, sizeof block)) > 0) {
        bytes.append(block, static_cast<size_t>(got));
      }
      if (got == 0 && archive_errno(reader) == 0) member = std::move(bytes);
      break;
    }
  }
  archive_read_free(reader);
  return member;
}

const std::vector<std::string> kSelections[] = {
    {"-Z2"}, {"-Z1"}, {"-Z2", "-R20"}, {"-Z2", "-R20", "-N200"}, {"-Z3"}, {"-Z2", "-R21"},
};

}  // namespace

// The input: a mode byte (bits 0-1: ZIP stored, ZIP deflated, or the rest an LZH; bit 2:
// --check-crc; bits 3-5: the selection), a byte for the block size, a cut (two bytes,
// 0 for none), then for the ZIPs pairs of an offset (two bytes) and a byte to xor there.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const unsigned mode = data[0];
  const size_t blockSize = size_t{1} + data[1] * 61u;
  const size_t cut = static_cast<size_t>(data[2] | data[3] << 8);
  std::string archive;
  std::string list;
  const char* entry = "NODELIST.Z23";
  if ((mode & 3) == 2 || (mode & 3) == 3) {
    archive = std::string(bytes.substr(4));
    list = lzhMember(archive).value_or(seedList());
    entry = "NODELIST.L23";
  } else {
    list = sampleList();
    archive = zipOf(list, (mode & 3) == 1);
    for (size_t at = 4; at + 3 <= size; at += 3) {
      const size_t offset = static_cast<size_t>(data[at] | data[at + 1] << 8);
      if (offset < archive.size())
        archive[offset] = static_cast<char>(archive[offset] ^ data[at + 2]);
    }
  }
  if (cut != 0 && cut < archive.size()) archive.resize(cut);
  std::vector<std::string> words = kSelections[(mode >> 3) % std::size(kSelections)];
  if ((mode & 4) != 0) words.emplace_back("--check-crc");
  const std::string fault =
      archiveRuleFault(entry, archive, "NODELIST.123", list, words, blockSize);
  if (!fault.empty()) {
    std::fprintf(stderr, "%s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
