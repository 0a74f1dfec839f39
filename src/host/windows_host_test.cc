// SPDX-License-Identifier: MIT
// What the Windows host does that wine cannot show: its error codes, long and UNC paths,
// and the console calls that the screen's bytes become.
#include "host/windows_host.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/file_system.h"

namespace {

using host::ConsoleDrawing;

TEST(WindowsFailureNumbers, DosNumbersStandAndTheRestFollowTheirKind) {
  const std::pair<DWORD, int> cases[] = {
      {ERROR_FILE_NOT_FOUND, 2},       {ERROR_PATH_NOT_FOUND, 3},      {ERROR_INVALID_DRIVE, 3},
      {ERROR_BAD_NETPATH, 3},          {ERROR_TOO_MANY_OPEN_FILES, 4}, {ERROR_ACCESS_DENIED, 5},
      {ERROR_SHARING_VIOLATION, 5},    {ERROR_LOCK_VIOLATION, 5},      {ERROR_WRITE_PROTECT, 150},
      {ERROR_DISK_FULL, 101},          {ERROR_HANDLE_DISK_FULL, 101},  {ERROR_CRC, 162},
      {ERROR_NOT_READY, 162},          {ERROR_IO_DEVICE, 162},         {ERROR_INVALID_NAME, 5},
      {ERROR_FILENAME_EXCED_RANGE, 5},
  };
  for (const auto& [error, number] : cases) {
    EXPECT_EQ(host::windowsFailure(error).number, number) << error;
  }
}

TEST(WindowsPaths, LongPathsTakeTheLongFormAndShortOnesStandAsTyped) {
  EXPECT_EQ(host::hostWidePath("C:\\FIDO\\IN\\NODELIST.123"), L"C:\\FIDO\\IN\\NODELIST.123");
  EXPECT_EQ(host::hostWidePath("in/NODELIST.123"), L"in/NODELIST.123");
  // The root given as "/", with the backslash that every directory gets: no UNC name.
  EXPECT_EQ(host::hostWidePath("/\\NODELIST.123"), L"\\NODELIST.123");
  const std::string deep = "C:\\" + std::string(300, 'd') + "/x\\..\\NODELIST.123";
  EXPECT_EQ(host::hostWidePath(deep), L"\\\\?\\C:\\" + std::wstring(300, L'd') + L"\\NODELIST.123");
  const std::string shared = "\\\\server\\fido\\" + std::string(300, 's');
  EXPECT_EQ(host::hostWidePath(shared), L"\\\\?\\UNC\\server\\fido\\" + std::wstring(300, L's'));
  EXPECT_EQ(host::narrow(host::hostWidePath("C:\\Fido\\Ünïcödé\\NODELIST.123")),
            "C:\\Fido\\Ünïcödé\\NODELIST.123");
}

// Wine takes paths of any length, Windows refuses the classic form from 260 characters on:
// what is checked is the form the host is given, and that a file is reached through it.
TEST(WindowsPaths, AShortPathUnderALongWorkingDirectoryTakesTheLongForm) {
  std::wstring previous(::GetCurrentDirectoryW(0, nullptr), L'\0');
  previous.resize(::GetCurrentDirectoryW(static_cast<DWORD>(previous.size()), previous.data()));
  wchar_t temporary[MAX_PATH + 1];
  std::wstring deep(temporary, ::GetTempPathW(MAX_PATH + 1, temporary));
  deep += L"krelnl-deep-" + std::to_wstring(::GetCurrentProcessId());
  std::vector<std::wstring> made;
  for (made.push_back(deep); deep.size() < 300; made.push_back(deep))
    deep += L"\\" + std::wstring(40, L'd');
  for (const std::wstring& directory : made)
    ::CreateDirectoryW((L"\\\\?\\" + directory).c_str(), nullptr);
  ASSERT_TRUE(::SetCurrentDirectoryW((L"\\\\?\\" + deep).c_str()));

  EXPECT_EQ(host::hostWidePath("NODELIST.123"), L"\\\\?\\" + deep + L"\\NODELIST.123");
  host::FileSystem& files = host::hostFileSystem();
  host::FileHandle file;
  ASSERT_EQ(files.openForAppending("NODELIST.123", file), 0);
  EXPECT_EQ(files.writeBytes(file, "a short name, deep down\r\n"), 0);
  EXPECT_EQ(files.closeFile(file), 0);
  ASSERT_EQ(files.openForReading("NODELIST.123", file), 0);
  std::string_view block;
  EXPECT_EQ(files.readBlock(file, block), 0);
  EXPECT_EQ(block, "a short name, deep down\r\n");
  EXPECT_EQ(files.closeFile(file), 0);

  ::SetCurrentDirectoryW(previous.c_str());
  ::DeleteFileW((L"\\\\?\\" + deep + L"\\NODELIST.123").c_str());
  for (auto directory = made.rbegin(); directory != made.rend(); ++directory) {
    ::RemoveDirectoryW((L"\\\\?\\" + *directory).c_str());
  }
}

TEST(WindowsPaths, DirectoryPartKeepsItsSeparatorOrItsDrive) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\FIDO\\NODELIST.123", "C:\\FIDO\\"},
      {"C:/FIDO/NODELIST.123", "C:/FIDO/"},
      {"\\NODELIST.123", "\\"},
      {"C:NODELIST.123", "C:"},
      {"NODELIST.123", ""},
      {"out\\", "out\\"},
  };
  for (const auto& [path, directory] : cases) {
    EXPECT_EQ(host::directoryPart(path), directory) << path;
  }
}

TEST(WindowsPaths, NamesCompareWithoutRegardToCase) {
  EXPECT_TRUE(host::sameNameText("C:\\Fido\\In\\", "c:\\FIDO\\in\\"));
  EXPECT_TRUE(host::sameNameText("Ä\\", "ä\\"));
  EXPECT_FALSE(host::sameNameText("C:\\Fido\\In\\", "C:\\Fido\\Out\\"));
}

TEST(WindowsLines, EachLineEndsWithCrLfOnce) {
  EXPECT_EQ(host::windowsLineEnds("KrelNl v2.00\n"), "KrelNl v2.00\r\n");
  EXPECT_EQ(host::windowsLineEnds("\na\r\nb\n\nc"), "\r\na\r\nb\r\n\r\nc");
  EXPECT_EQ(host::windowsLineEnds("no line end\r"), "no line end\r");
}

TEST(WindowsConsole, TheScreensSequencesBecomeConsoleCalls) {
  const std::string bytes =
      "\x1b[H\x1b[2J\x1b[1;1HKrelNl \xe2\x95\x94\xe2\x96\x91"
      "\x1b[25;80H\x1b[?25l\x1b[3;1HZone";
  const std::vector<ConsoleDrawing> expected = {
      {ConsoleDrawing::Kind::position, 1, 1, {}},
      {ConsoleDrawing::Kind::clear, 1, 1, {}},
      {ConsoleDrawing::Kind::position, 1, 1, {}},
      {ConsoleDrawing::Kind::text, 1, 1, L"KrelNl \x2554\x2591"},
      {ConsoleDrawing::Kind::position, 25, 80, {}},
      {ConsoleDrawing::Kind::position, 3, 1, {}},
      {ConsoleDrawing::Kind::text, 1, 1, L"Zone"},
  };
  EXPECT_EQ(host::consoleDrawings(bytes), expected);
  // A sequence cut off at the end draws nothing of it.
  EXPECT_EQ(host::consoleDrawings("ab\x1b[12").size(), 1u);
}

// Wine's console cannot be resized: which window a present draws in, once it has read the
// console's, is checked here; how the drawings fill a window, by the golden screens.
TEST(WindowsConsole, AResizedWindowIsDrawnAnewFromItsTopLeftAndAScrolledOneIsNot) {
  using host::ConsoleWindow;
  const ConsoleWindow drawnIn{0, 100, 80, 25, 80, 9001};
  const struct {
    const char* label;
    ConsoleWindow now;
    bool drawnAnew;
  } cases[] = {
      {"the same window", drawnIn, false},
      {"scrolled back over the buffer", {0, 40, 80, 25, 80, 9001}, false},
      {"narrower", {0, 100, 60, 25, 80, 9001}, true},
      {"shorter, its top moved down", {0, 105, 80, 20, 80, 9001}, true},
      {"taller", {0, 90, 80, 50, 80, 9001}, true},
      {"its text reflowed into a wider buffer", {0, 80, 120, 25, 120, 9001}, true},
      {"a shorter buffer alone", {0, 100, 80, 25, 80, 300}, true},
  };
  for (const auto& c : cases) {
    const ConsoleWindow next = host::windowToDrawIn(drawnIn, c.now);
    EXPECT_EQ(next, c.drawnAnew ? c.now : drawnIn) << c.label;
    // The screen's top-left corner, where a redraw begins, and its bottom-right one.
    EXPECT_EQ(host::consoleCell(next, 1, 1), (host::ConsoleCell{next.left, next.top})) << c.label;
    EXPECT_EQ(host::consoleCell(next, 25, 80), (host::ConsoleCell{next.left + 79, next.top + 24}))
        << c.label;
  }
}

}  // namespace
