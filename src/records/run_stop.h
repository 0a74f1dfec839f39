// SPDX-License-Identifier: MIT
// What stops a run from deep inside: a file operation that failed, or a Ctrl-C noticed at a
// console write or while a file operation waited. It is thrown as a value where it happens
// and caught by the run, which ends through its one end, so that no caller threads an
// error code back.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <variant>

// The part a file plays in the run, as the error report's location shows it: with --diffs
// the nodediff being applied is 5 and the list it gives, while it is written, 6 (the list
// it applies to is the input, 1).
enum class FileRole : unsigned {
  input = 1,
  output = 2,
  comments = 3,
  log = 4,
  nodediff = 5,
  result = 6
};
enum class FileOperation : unsigned { open = 1, read = 2, write = 3, close = 4 };

// The roles as the report's readers are told them: its number is the role's, its name the
// one --help, the README and the manual give it; a created file's open is its create.
struct FileRoleName {
  FileRole role;
  std::string_view name;
  bool created;
};
inline constexpr std::array<FileRoleName, 6> kFileRoles = {{
    {FileRole::input, "input", false},
    {FileRole::output, "output", true},
    {FileRole::comments, "comments", true},
    {FileRole::log, "log", false},
    {FileRole::nodediff, "nodediff", false},
    {FileRole::result, "the list it gives", true},
}};

// The table is in the roles' order, as --help lists them.
constexpr bool rolesInOrder() {
  for (unsigned i = 0; i < kFileRoles.size(); ++i) {
    if (static_cast<unsigned>(kFileRoles[i].role) != i + 1) return false;
  }
  return true;
}
static_assert(rolesInOrder());

struct FileOperationName {
  FileOperation operation;
  std::string_view name;
};
inline constexpr std::array<FileOperationName, 4> kFileOperations = {{
    {FileOperation::open, "open"},
    {FileOperation::read, "read"},
    {FileOperation::write, "write"},
    {FileOperation::close, "close"},
}};

// A file operation failed: the run ends with the report and the failure's number. The
// path and the host's words for the failure are for the sysop's error line; a path that
// the thrower leaves empty is the one the file's role names.
struct FileFailure {
  int number = 0;
  FileRole file = FileRole::input;
  FileOperation operation = FileOperation::open;
  std::string path = {};
  std::string reason = {};  // "No such file or directory"
};

// The user broke the run off (Ctrl-C, Ctrl-Break): the run ends with 255.
struct UserBreak {};

// The one thrown type.
struct RunStop {
  std::variant<FileFailure, UserBreak> cause;
};

// Throws the RunStop that a file operation's result that is not 0 means: a break when the
// operation waited and Ctrl-C ended the wait, else the failure of that operation, with the
// host's words for it and the path, when it is given.
[[noreturn]] void failFileOperation(int result, FileRole file, FileOperation operation,
                                    std::string_view path = {});

// "Runtime error NNN at SSSS:OOOO." and LF, the host's line end: the failure's number, the
// file's role and the operation, by their numbers in kFileRoles and kFileOperations.
std::string runtimeErrorText(const FileFailure& failure);

// The same report for memory that could not be had, at no file: "Runtime error 203 at
// 0000:0000." and LF.
std::string outOfMemoryText();
