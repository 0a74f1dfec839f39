// SPDX-License-Identifier: MIT
#include "console/screen.h"

#include <gtest/gtest.h>

#include "console/glyphs.h"
#include "test_references.h"

namespace {

std::string trimmedRow(const Screen& screen, int row) {
  std::string text = rowText(screen, row);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

TEST(Screen, TenCharactersFromColumn75WrapAfterSix) {
  Screen screen = makeScreen(80, 25);
  placeCursor(screen, 75, 3);
  putText(screen, "ABCDEFGHIJ");
  EXPECT_EQ(rowText(screen, 3).substr(74), "ABCDEF");
  EXPECT_EQ(trimmedRow(screen, 4), "GHIJ");
  EXPECT_EQ(screen.cursorColumn, 5);
  EXPECT_EQ(screen.cursorRow, 4);
}

TEST(Screen, LineEndOnTheLastRowScrollsUp) {
  Screen screen = makeScreen(80, 25);
  putText(screen, "top\r\n");
  placeCursor(screen, 1, 25);
  putText(screen, "bottom\r\n");
  EXPECT_EQ(trimmedRow(screen, 24), "bottom");
  EXPECT_EQ(trimmedRow(screen, 25), "");
  EXPECT_EQ(trimmedRow(screen, 1), "");  // "top" scrolled off
  EXPECT_EQ(screen.cursorColumn, 1);
  EXPECT_EQ(screen.cursorRow, 25);
}

TEST(Screen, WrapOnTheLastCellScrolls) {
  Screen screen = makeScreen(80, 25);
  placeCursor(screen, 80, 25);
  putText(screen, "XY");
  EXPECT_EQ(rowText(screen, 24).back(), 'X');
  EXPECT_EQ(trimmedRow(screen, 25), "Y");
  EXPECT_EQ(screen.cursorColumn, 2);
  EXPECT_EQ(screen.cursorRow, 25);
}

TEST(Screen, PositionsOutsideTheScreenAreIgnored) {
  Screen screen = makeScreen(80, 25);
  placeCursor(screen, 7, 9);
  for (const auto& [column, row] : {std::pair{0, 5}, {81, 5}, {5, 0}, {5, 26}, {-1, -1}}) {
    placeCursor(screen, column, row);
    EXPECT_EQ(screen.cursorColumn, 7) << column << "," << row;
    EXPECT_EQ(screen.cursorRow, 9) << column << "," << row;
  }
  putText(screen, "x");
  EXPECT_EQ(rowText(screen, 9)[6], 'x');
}

TEST(Screen, CarriageReturnAndLineFeedMoveSeparately) {
  Screen screen = makeScreen(80, 25);
  placeCursor(screen, 10, 5);
  putText(screen, "ab\ncd\rZ");
  EXPECT_EQ(rowText(screen, 5).substr(9, 2), "ab");
  EXPECT_EQ(rowText(screen, 6).substr(0, 1), "Z");
  EXPECT_EQ(rowText(screen, 6).substr(11, 2), "cd");
  EXPECT_EQ(screen.cursorColumn, 2);
}

TEST(Screen, BlankToEndOfRowKeepsTheCursorAndTheRowsBefore) {
  Screen screen = makeScreen(80, 25);
  putText(screen, std::string(80, '#'));
  placeCursor(screen, 73, 1);
  blankToEndOfRow(screen);
  EXPECT_EQ(trimmedRow(screen, 1), std::string(72, '#'));
  EXPECT_EQ(screen.cursorColumn, 73);
  blankScreen(screen);
  EXPECT_EQ(trimmedRow(screen, 1), "");
  EXPECT_EQ(screen.cursorColumn, 1);
  EXPECT_EQ(screen.cursorRow, 1);
}

TEST(Screen, ALargerTerminalIsUsedWholeASmallerOneIsNot) {
  const Screen large = makeScreen(132, 50);
  EXPECT_EQ(large.columns, 132);
  EXPECT_EQ(large.rows, 50);
  const Screen small = makeScreen(40, 10);
  EXPECT_EQ(small.columns, 80);
  EXPECT_EQ(small.rows, 25);
}

TEST(Glyphs, EveryByteIsVisible) {
  EXPECT_EQ(glyphFor('A', true), "A");
  EXPECT_EQ(glyphFor('A', false), "A");
  EXPECT_EQ(glyphFor(0x1b, true), "\xe2\x86\x90");  // ←
  EXPECT_EQ(glyphFor(0x07, true), "\xe2\x80\xa2");  // •
  EXPECT_EQ(glyphFor(0x7f, true), "\xe2\x8c\x82");  // ⌂
  EXPECT_EQ(glyphFor(0xb0, true), "\xe2\x96\x91");  // ░
  EXPECT_EQ(glyphFor(0xe1, true), "\xc3\x9f");      // ß
  EXPECT_EQ(glyphFor(0x00, true), " ");
  for (int byte = 0; byte < 256; ++byte) {
    const auto glyph = glyphFor(static_cast<unsigned char>(byte), true);
    ASSERT_FALSE(glyph.empty()) << byte;
    for (const char c : glyph) {
      const auto b = static_cast<unsigned char>(c);
      EXPECT_TRUE(b >= 0x20 && b != 0x7f) << "byte " << byte << " shows a control byte";
    }
    const auto plain = glyphFor(static_cast<unsigned char>(byte), false);
    EXPECT_EQ(plain, byte >= 32 && byte < 127 ? std::string(1, static_cast<char>(byte)) : "?");
  }
}

}  // namespace
