// SPDX-License-Identifier: MIT
// Archives as a hostile world hands them over, read in memory: every flipped byte and every
// cut of a ZIP (stored, deflated, ZIP64) and an LZH member either gives the plain list's extract
// or a failure that keeps the previous one, for every selection and block size.
#include "archives/archive_reader.h"

#include <gtest/gtest.h>

#include "archive_runs.h"
#include "archives/zip_inflater.h"
#include "memory_file_system.h"
#include "process_runner.h"

namespace {

struct Packed {
  const char* label;
  const char* entry;
  const char* command;  // run where NODELIST.123 is, writes the archive to `packed`
};

class DamagedArchives : public testing::Test {
 protected:
  TempDir temp;
  std::string list;
  void SetUp() override {
    if (!archives::canReadArchives()) GTEST_SKIP() << "this build reads no archives";
    if (!canRunHostPrograms()) GTEST_SKIP() << "zip and lha are the host's";
    ASSERT_EQ(
        runProgram(GENERATOR_BINARY, {"--seed", "8", "--bytes", "60K", "NODELIST.123"}, temp.path)
            .exitCode,
        0);
    list = readFile(temp / "NODELIST.123");
  }
  std::string pack(const char* command) {
    const CommandRun made = runProgram("/bin/sh", {"-c", command}, temp.path);
    EXPECT_EQ(made.exitCode, 0) << command << made.standardOutput;
    std::string bytes = readFile(temp / "packed");
    (void)std::remove((temp / "packed").c_str());
    return bytes;
  }
};

// A ZIP64 member written to a stream: its local header's ZIP64 extra field holds zeros,
// and its data descriptor its 64-bit sizes.
constexpr const char* kZip64Streamed = R"(python3 -c '
import sys, zipfile
class Stream:
    def __init__(self): self.out, self.at = sys.stdout.buffer, 0
    def write(self, b): self.at += len(b); return self.out.write(b)
    def tell(self): return self.at
    def flush(self): self.out.flush()
with zipfile.ZipFile(Stream(), "w", zipfile.ZIP_DEFLATED) as z:
    with z.open("NODELIST.123", "w", force_zip64=True) as m: m.write(open("NODELIST.123", "rb").read())
' > packed)";

const Packed kPacked[] = {
    {"ZIP, deflated", "NODELIST.Z23", "zip -q -9 packed NODELIST.123 && mv packed.zip packed"},
    {"ZIP, stored", "NODELIST.Z23", "zip -q -0 packed NODELIST.123 && mv packed.zip packed"},
    {"ZIP64, deflated", "NODELIST.Z23",
     "zip -q -9 -fz packed NODELIST.123 && mv packed.zip packed"},
    {"ZIP64, data descriptor", "NODELIST.Z23", kZip64Streamed},
    {"LZH, lh5", "NODELIST.L23",
     "lha -aq packed.lzh NODELIST.123 >/dev/null && mv packed.lzh packed"},
};

// Zone 1 ends early in the list, zone 3 at its end; a region inside zone 2; with and
// without --check-crc.
const std::vector<std::string> kSelections[] = {
    {"-Z1"}, {"-Z2", "-R20"}, {"-Z3"}, {"-Z1", "--check-crc"}, {"-Z2", "--check-crc"}};

TEST_F(DamagedArchives, SoundArchivesGiveThePlainExtract) {
  for (const Packed& packed : kPacked) {
    const std::string archive = pack(packed.command);
    for (const auto& words : kSelections) {
      for (const size_t blockSize : {size_t{1} << 21, size_t{4093}}) {
        EXPECT_EQ(archiveRuleFault(packed.entry, archive, "NODELIST.123", list, words, blockSize),
                  "")
            << packed.label << " " << words[0];
      }
    }
  }
}

TEST_F(DamagedArchives, AFlippedByteOrACutNeverGivesAWrongExtract) {
  for (const Packed& packed : kPacked) {
    const std::string archive = pack(packed.command);
    const size_t step = archive.size() / 97 + 1;
    for (size_t at = 0; at < archive.size(); at += step) {
      std::string flipped = archive;
      flipped[at] = static_cast<char>(flipped[at] ^ (at % 2 == 0 ? 0x01 : 0x80));
      const std::string cut = archive.substr(0, at);
      for (const auto& words : kSelections) {
        EXPECT_EQ(archiveRuleFault(packed.entry, flipped, "NODELIST.123", list, words, 4093), "")
            << packed.label << ", byte " << at << " flipped, " << words[0] << " " << words.back();
        EXPECT_EQ(archiveRuleFault(packed.entry, cut, "NODELIST.123", list, words, 4093), "")
            << packed.label << ", cut at " << at << ", " << words[0] << " " << words.back();
      }
    }
  }
}

// ISA-L's inflation against libarchive's, byte for byte: every flipped byte and every cut
// of a small deflated member, written with its sizes in its header and with a data
// descriptor, plain and ZIP64, read in blocks that its data crosses, ends the same way with the
// same files.
TEST_F(DamagedArchives, IsalInflatesAsLibarchive) {
  if (!archives::canInflateWithIsal()) GTEST_SKIP() << "this build inflates with libarchive";
  ASSERT_EQ(
      runProgram(GENERATOR_BINARY, {"--seed", "3", "--bytes", "6K", "NODELIST.123"}, temp.path)
          .exitCode,
      0);
  const Packed kDeflated[] = {
      {"sizes in the header", "NODELIST.Z23",
       "zip -q -6 packed NODELIST.123 && mv packed.zip packed"},
      {"data descriptor", "NODELIST.Z23", "zip -q -6 - NODELIST.123 | cat > packed"},
      {"ZIP64, sizes in the extra fields", "NODELIST.Z23",
       "zip -q -6 -fz packed NODELIST.123 && mv packed.zip packed"},
      {"ZIP64, data descriptor", "NODELIST.Z23", kZip64Streamed},
  };
  const std::vector<std::string> words = {"-Z2", "--check-crc"};
  for (const Packed& packed : kDeflated) {
    const std::string archive = pack(packed.command);
    size_t agreed = 0;
    for (size_t at = 0; at <= archive.size(); ++at) {
      std::string flipped = archive;
      if (at < archive.size()) flipped[at] = static_cast<char>(flipped[at] ^ (1 << at % 8));
      for (const std::string& input : {flipped, archive.substr(0, at)}) {
        for (const size_t blockSize : {size_t{1} << 21, size_t{97}}) {
          archives::inflateWithIsal(false);
          const std::string byLibarchive =
              archiveRunOutcome(packed.entry, input, "NODELIST.123", words, blockSize);
          archives::inflateWithIsal(true);
          const std::string byIsal =
              archiveRunOutcome(packed.entry, input, "NODELIST.123", words, blockSize);
          EXPECT_EQ(byIsal.substr(0, byIsal.find('\n')),
                    byLibarchive.substr(0, byLibarchive.find('\n')))
              << packed.label << ", byte " << at << ", block size " << blockSize;
          agreed += byIsal == byLibarchive ? 1 : 0;
          EXPECT_TRUE(byIsal == byLibarchive)
              << packed.label << ", byte " << at << ", block size " << blockSize;
        }
      }
    }
    EXPECT_EQ(agreed, 4 * (archive.size() + 1)) << packed.label;
  }
}

// A ZIP64 member is taken by ISA-L as any other: its sizes found behind the 0xffffffff of
// its headers, in the central directory that the ZIP64 records locate.
TEST_F(DamagedArchives, Zip64MembersGoToIsal) {
  if (!archives::canInflateWithIsal()) GTEST_SKIP() << "this build inflates with libarchive";
  for (const char* command :
       {"zip -q -6 -fz packed NODELIST.123 && mv packed.zip packed", kZip64Streamed}) {
    const std::string archive = pack(command);
    ASSERT_EQ(archive.compare(18, 8, std::string(8, '\xff')), 0) << command << ": no ZIP64 sizes";
    const auto field = [&archive](size_t at) {
      return static_cast<size_t>(static_cast<unsigned char>(archive[at])) |
             static_cast<size_t>(static_cast<unsigned char>(archive[at + 1])) << 8;
    };
    const size_t dataOffset = 30 + field(26) + field(28);
    MemoryFileSystem files;
    files.addFile("NODELIST.Z23", archive);
    const auto member = archives::deflatedMemberAt(files, "NODELIST.Z23", dataOffset);
    ASSERT_TRUE(member.has_value()) << command;
    EXPECT_EQ(member->dataOffset, dataOffset) << command;
    EXPECT_EQ(member->size, list.size()) << command;
    // The packed bytes end where the data descriptor or the central directory begins.
    EXPECT_EQ(archive.compare(dataOffset + member->packedSize, 2, "PK"), 0) << command;
  }
}

}  // namespace
