// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdio>

#include "memory_extraction.h"
#include "nodelist_text.h"
#include "test_references.h"

namespace {

std::string withField(std::string_view headerText, std::string_view body) {
  char digits[6];
  (void)std::snprintf(digits, sizeof digits, "%05u",
                      unsigned{updateCrc16BitByBit(0, bodyAsCounted(body))});
  return std::string(headerText) + digits + "\r\n" + std::string(body);
}

RunSettings zone(std::string_view text, void (*change)(RunSettings&) = nullptr) {
  RunSettings settings;
  settings.zoneText = text;
  settings.selectionLevel = 4;
  if (change != nullptr) change(settings);
  return settings;
}

TEST(CheckCrc, SoundListsRunAsWithoutItAndDamagedOnesAreRefused) {
  const std::string header = ";A Sample nodelist for day number 123 : ";
  const std::string sound = sampleNodelist().substr(sampleNodelist().find('\n') + 1);
  std::string lineFeeds = sound;
  std::erase(lineFeeds, '\r');
  std::string mixed = sound;
  mixed.replace(mixed.find("\r\n"), 2, "\n");
  mixed.replace(mixed.find("\r\n", 100), 2, "\r");
  const std::string unterminated = sound.substr(0, sound.size() - 2);
  std::string damaged = withField(header, sound);
  damaged[damaged.size() / 2] ^= 0x20;
  struct Case {
    const char* label;
    std::string input;
    const char* zone;
    int exitCode;
  };
  const Case cases[] = {
      {"sound, found", withField(header, sound), "2", 0},
      {"sound, not found", withField(header, sound), "9", 3},
      {"LF only", withField(header, lineFeeds), "2", 0},
      {"mixed line ends", withField(header, mixed), "2", 0},
      {"no line end at the end", withField(header, unterminated), "3", 0},
      {"a Ctrl-Z and bytes after it", withField(header, sound + "\x1A" + "junk"), "2", 0},
      {"one byte changed after the zone", damaged, "1", 8},
      {"damaged, not found", damaged, "9", 8},
      {"a byte missing",
       withField(header, sound).substr(0, 300) + withField(header, sound).substr(301), "2", 8},
      {"a header without a field", header + "1234\r\n" + sound, "2", 8},
      {"no header at all", "", "2", 8},
  };
  const std::string previous = "previous extract\r\n";
  for (const Case& c : cases) {
    for (const size_t blockSize : {size_t{5}, size_t{64} * 1024}) {
      MemoryFiles files;
      files.blockSize = blockSize;
      files.previousOutput = previous;
      const ExtractionResult checked =
          extractInMemory(c.input, zone(c.zone, [](RunSettings& s) { s.checkCrc = true; }), files);
      EXPECT_EQ(checked.exitCode, c.exitCode) << c.label << " in blocks of " << blockSize;
      if (c.exitCode == 8) {
        EXPECT_EQ(checked.outputName, previous) << c.label;
        // Centred as the other final messages are.
        EXPECT_EQ(rowText(checked.screen, 23).substr(9, 39),
                  std::string(21, ' ') + "Nodelist CRC Error")
            << c.label;
      } else {
        const ExtractionResult plain = extractInMemory(c.input, zone(c.zone), files);
        EXPECT_EQ(checked.outputName, plain.outputName) << c.label;
        EXPECT_EQ(rowText(checked.screen, 23), rowText(plain.screen, 23)) << c.label;
      }
    }
  }
}

TEST(OwnCrc, TheExtractsFieldIsItsOwnBodysCrc) {
  const std::string input = withField(";A Sample nodelist for day number 123 : ",
                                      sampleNodelist().substr(sampleNodelist().find('\n') + 1));
  for (const size_t bufferSize : {size_t{7}, size_t{4096}}) {
    MemoryFiles files;
    files.bufferSize = bufferSize;
    const ExtractionResult result = extractInMemory(
        input, zone("2", [](RunSettings& s) { s.writeOwnCrc = s.writeComments = true; }), files);
    ASSERT_EQ(result.exitCode, 0);
    const std::string& output = result.outputName;
    const size_t bodyStart = output.find('\n') + 1;
    char digits[6];
    (void)std::snprintf(digits, sizeof digits, "%05u",
                        unsigned{updateCrc16BitByBit(0, output.substr(bodyStart))});
    EXPECT_EQ(output.substr(0, bodyStart),
              ";A Sample nodelist for day number 123 : " + std::string(digits) + "\r\n");
    // Only the five digits differ from the extract without --crc; the comments file keeps
    // the list's own header.
    const ExtractionResult plain =
        extractInMemory(input, zone("2", [](RunSettings& s) { s.writeComments = true; }));
    EXPECT_EQ(output.substr(0, bodyStart - 7), plain.outputName.substr(0, bodyStart - 7));
    EXPECT_EQ(output.substr(bodyStart), plain.outputName.substr(bodyStart));
    EXPECT_EQ(result.commentsName, plain.commentsName);
  }
}

TEST(OwnCrc, WithoutAFieldOrAHeaderTheExtractStaysAsItIs) {
  const std::string withoutField = crlf({";A Sample nodelist : 1234", "Zone,2,Beta", ",1,Board"});
  const std::string withOne = crlf({";A Sample nodelist : 12345", "Zone,2,Beta", ",1,Board"});
  for (const auto& [input, makeNl] : {std::pair{withoutField, false}, {withOne, true}}) {
    const bool noHeader = makeNl;
    const auto crc = [](RunSettings& s) { s.writeOwnCrc = true; };
    const auto both = [](RunSettings& s) { s.writeOwnCrc = s.makeNlOption = true; };
    const auto plainNoHeader = [](RunSettings& s) { s.makeNlOption = true; };
    const ExtractionResult own = extractInMemory(input, zone("2", noHeader ? +both : +crc));
    const ExtractionResult plain =
        extractInMemory(input, noHeader ? zone("2", plainNoHeader) : zone("2"));
    EXPECT_EQ(own.exitCode, 0);
    EXPECT_EQ(own.outputName, plain.outputName);
  }
}

TEST(OwnCrc, AFailedRewriteIsTheOutputsWriteFailure) {
  const std::string input = crlf({";A Sample nodelist : 12345", "Zone,2,Beta", ",1,Board"});
  MemoryFiles files;
  files.previousOutput = "previous\r\n";
  files.faults = {{kMemoryOutput, FileCall::rewrite, 1, ENOSPC}};
  const ExtractionResult result =
      extractInMemory(input, zone("2", [](RunSettings& s) { s.writeOwnCrc = true; }), files);
  EXPECT_EQ(result.exitCode, 101);
  EXPECT_EQ(result.outputName, "previous\r\n");
}

}  // namespace
