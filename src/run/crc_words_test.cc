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

// A header longer than CurrentLine keeps, and than the input's blocks: the field at its end
// is found, the extract and the comments file get it whole, wherever a block ends.
TEST(LongHeader, IsCopiedWholeAndItsFieldFoundWhereverTheBlocksEnd) {
  const std::string body = sampleNodelist().substr(sampleNodelist().find('\n') + 1);
  for (const size_t length : {size_t{5000}, size_t{70000}}) {
    const std::string text = ";A " + std::string(length - 3 - 8, 'x') + " : ";
    for (const std::string_view lineEnd : {"\r\n", "\n", "\r"}) {
      std::string input = withField(text, body);
      const std::string header = input.substr(0, length);
      input.replace(length, 2, lineEnd);
      for (const size_t blockSize : {size_t{97}, length - 1, length, length + 1, length + 2}) {
        const std::string label = std::to_string(length) + " characters in blocks of " +
                                  std::to_string(blockSize) +
                                  (lineEnd.size() == 2 ? "" : " (one byte's line end)");
        MemoryFiles files;
        files.blockSize = blockSize;
        const ExtractionResult checked = extractInMemory(
            input, zone("2", [](RunSettings& s) { s.checkCrc = s.writeComments = true; }), files);
        EXPECT_EQ(checked.exitCode, 0) << label;
        EXPECT_EQ(checked.outputName.substr(0, length + 2), header + "\r\n") << label;
        EXPECT_EQ(checked.commentsName.substr(0, length + 2), header + "\r\n") << label;
        std::string damaged = input;
        damaged[length + 100] ^= 0x20;
        EXPECT_EQ(
            extractInMemory(damaged, zone("2", [](RunSettings& s) { s.checkCrc = true; }), files)
                .exitCode,
            8)
            << label;
        const ExtractionResult own =
            extractInMemory(input, zone("2", [](RunSettings& s) { s.writeOwnCrc = true; }), files);
        ASSERT_EQ(own.exitCode, 0) << label;
        const std::string extractBody = own.outputName.substr(length + 2);
        char digits[6];
        (void)std::snprintf(digits, sizeof digits, "%05u",
                            unsigned{updateCrc16BitByBit(0, extractBody)});
        EXPECT_EQ(own.outputName.substr(0, length + 2), text + digits + "\r\n") << label;
        EXPECT_EQ(extractBody, checked.outputName.substr(length + 2)) << label;
      }
    }
  }
}

// A first line with no line end is all header: the body is empty, its CRC 0, and the
// field at the line's end is the one the check compares.
TEST(LongHeader, WithoutALineEndTheBodyIsEmpty) {
  const std::string line = ";A " + std::string(200000, 'x') + " : ";
  for (const auto& [field, exitCode] : {std::pair{"00000", 3}, std::pair{"00001", 8}}) {
    MemoryFiles files;
    files.blockSize = 4096;
    const ExtractionResult result =
        extractInMemory(line + field, zone("2", [](RunSettings& s) { s.checkCrc = true; }), files);
    EXPECT_EQ(result.exitCode, exitCode) << field;
    // The run wrote the line whole before it found no zone.
    EXPECT_EQ(result.output.substr(0, line.size() + 7), line + field + "\r\n") << field;
  }
}

}  // namespace
