// SPDX-License-Identifier: MIT
#include "run/word_files.h"

#include <gtest/gtest.h>

#include "memory_file_system.h"
#include "run/command_line.h"

namespace {

using Words = std::vector<std::string>;

TEST(WordFiles, TextSplitsIntoWords) {
  struct Case {
    const char* label;
    std::string_view text;
    WordFileText verdict;
    Words words;
  };
  const Case cases[] = {
      {"blanks and line ends of either host",
       "-Z2  -R20\t-S\r\n-Iin\n\n-Oout\r\n",
       WordFileText::words,
       {"-Z2", "-R20", "-S", "-Iin", "-Oout"}},
      {"no line end at the end", "-Z2 -Oout", WordFileText::words, {"-Z2", "-Oout"}},
      {"a byte-order mark is skipped", "\xEF\xBB\xBF-Z2", WordFileText::words, {"-Z2"}},
      {"a byte-order mark elsewhere is a byte of a word",
       "-Z2 \xEF\xBB\xBF-S",
       WordFileText::words,
       {"-Z2", "\xEF\xBB\xBF-S"}},
      {"quotes anywhere in a word, no escapes",
       "\"-IC:\\Fido In\" -O\"/srv/fido out\"/x \"\"",
       WordFileText::words,
       {"-IC:\\Fido In", "-O/srv/fido out/x"}},
      {"a quoted part between others", "-Oa\" b \"c", WordFileText::words, {"-Oa b c"}},
      {"# at a word's start comments out its line",
       "# the weekly cut\n-Z2 # zone 2\n  #-S\n-R20#x \"#y\"",
       WordFileText::words,
       {"-Z2", "-R20#x", "#y"}},
      {"# inside quotes is a character", "-C\"#out\"", WordFileText::words, {"-C#out"}},
      {"UTF-8 names as they stand",
       "-O/srv/f\xC3\xBC"
       "r",
       WordFileText::words,
       {"-O/srv/f\xC3\xBCr"}},
      {"an empty file", "", WordFileText::noWord, {}},
      {"blanks, a mark and comments alone",
       "\xEF\xBB\xBF \r\n# -Z2 -Oout\n\t",
       WordFileText::noWord,
       {}},
      {"empty quotes are no word", "\"\" \" \"", WordFileText::noWord, {}},
      {"an unterminated quote", "-Z2 \"-O/srv/fido", WordFileText::unterminatedQuote, {}},
      {"a quote ends on its line", "-O\"/srv\n/fido\"", WordFileText::unterminatedQuote, {}},
      {"a words file inside", "-Z2 @more.words", WordFileText::wordsFileInside, {}},
      {"a quoted one too", "-Z2 \"@more\"", WordFileText::wordsFileInside, {}},
  };
  for (const Case& c : cases) {
    const SplitWordFile split = splitWordFile(c.text);
    EXPECT_EQ(split.verdict, c.verdict) << c.label;
    EXPECT_EQ(split.words, c.words) << c.label;
  }
}

class ExpandWordFiles : public testing::Test {
 protected:
  MemoryFileSystem files;
  ExpandedWords expand(const Words& words) { return expandWordFiles(files, words); }
};

TEST_F(ExpandWordFiles, AFilesWordsStandInItsPlace) {
  files.addFile("/etc/krelnl/fidonet.words", "-Z2 -R20\n-I/srv/fido/in\n");
  files.addFile("/etc/krelnl/more", "-S");
  const ExpandedWords expanded =
      expand({"-U", "@/etc/krelnl/fidonet.words", "-O/out", "@/etc/krelnl/more"});
  EXPECT_EQ(expanded.words, (Words{"-U", "-Z2", "-R20", "-I/srv/fido/in", "-O/out", "-S"}));
  EXPECT_EQ(expanded.refusal, "");
  EXPECT_EQ(commandLineRefusal(expanded.words, expanded.refusal, expanded.refusalAt), "");
}

TEST_F(ExpandWordFiles, AMegabyteOfWordsIsReadWhole) {
  // Many blocks of the file layer, a word across each of their borders.
  std::string text;
  while (text.size() < (size_t{1} << 20)) text += "-S -U # a comment of its own\r\n-Hold\t";
  text += "-Z2 -O/out";
  files.addFile("/big.words", text);
  const ExpandedWords expanded = expand({"@/big.words"});
  ASSERT_EQ(expanded.refusal, "");
  EXPECT_EQ(expanded.words.size() % 3, 2u);
  EXPECT_EQ(expanded.words[expanded.words.size() - 3], "-Hold");
  EXPECT_EQ(expanded.words.back(), "-O/out");
  EXPECT_EQ(std::count(expanded.words.begin(), expanded.words.end(), "-U"),
            static_cast<std::ptrdiff_t>(expanded.words.size() / 3));
}

TEST_F(ExpandWordFiles, ARefusedFileIsRefusedInItsPlace) {
  files.addFile("/empty.words", "");
  files.addFile("/comments.words", "# nothing yet\n");
  files.addFile("/quote.words", "-Z2 \"-O/out");
  files.addFile("/nested.words", "-Z2\n@/empty.words\n");
  files.addDirectory("/a-directory");
  struct Case {
    Words words;
    std::string line;
  };
  const Case cases[] = {
      {{"@/missing.words"},
       "krelnl: @/missing.words cannot be read: No such file or directory (exit 2)\n"},
      {{"-Z2", "@/no/such/dir.words", "-O/out"},
       "krelnl: @/no/such/dir.words cannot be read: No such file or directory (exit 2)\n"},
      {{"@/a-directory"}, "krelnl: @/a-directory cannot be read: Permission denied (exit 2)\n"},
      {{"@/empty.words"}, "krelnl: @/empty.words holds no word (exit 2)\n"},
      {{"-Z2", "-O/out", "@/comments.words"}, "krelnl: @/comments.words holds no word (exit 2)\n"},
      {{"@/quote.words"}, "krelnl: @/quote.words has a quote that is not closed (exit 2)\n"},
      {{"@/nested.words"},
       "krelnl: @/nested.words names a words file of its own, @/empty.words (exit 2)\n"},
      {{"@\x1b[2J"}, "krelnl: @\\x1B[2J cannot be read: No such file or directory (exit 2)\n"},
      // In word order: a word refused before the file is refused first, and the first of
      // two refused files; the file before a refused word, or before a missing -O.
      {{"-X", "@/empty.words"}, "krelnl: unknown option '-X' (see krelnl --help)\n"},
      {{"-Z2", "-R", "@/empty.words"}, "krelnl: -R needs a region (exit 2)\n"},
      {{"@/quote.words", "@/empty.words"},
       "krelnl: @/quote.words has a quote that is not closed (exit 2)\n"},
      {{"-Z2", "@/empty.words", "-X"}, "krelnl: @/empty.words holds no word (exit 2)\n"},
      {{"-Z2", "@/empty.words"}, "krelnl: @/empty.words holds no word (exit 2)\n"},
  };
  for (const Case& c : cases) {
    const ExpandedWords expanded = expand(c.words);
    EXPECT_EQ(commandLineRefusal(expanded.words, expanded.refusal, expanded.refusalAt), c.line)
        << testing::PrintToString(c.words);
  }
}

}  // namespace
