// SPDX-License-Identifier: MIT
// Where a failed file operation happened, as the error report's location gives it.
#pragma once

#include <array>
#include <string_view>

// The part a file plays in the run, as the error report's location shows it: with --diffs
// the nodediff being applied is 5 and the list it gives, while it is written, 6 (the list
// it applies to is the input, 1); the exports written beside the extract are 7, 8 and 9.
enum class FileRole : unsigned {
  input = 1,
  output = 2,
  comments = 3,
  log = 4,
  nodediff = 5,
  result = 6,
  json = 7,
  csv = 8,
  binkd = 9
};
enum class FileOperation : unsigned { open = 1, read = 2, write = 3, close = 4 };

// The roles as the report's readers are told them: its number is the role's, its name the
// one --help, the README and the manual give it; a created file's open is its create.
struct FileRoleName {
  FileRole role;
  std::string_view name;
  bool created;
};
inline constexpr std::array<FileRoleName, 9> kFileRoles = {{
    {FileRole::input, "input", false},
    {FileRole::output, "output", true},
    {FileRole::comments, "comments", true},
    {FileRole::log, "log", false},
    {FileRole::nodediff, "nodediff", false},
    {FileRole::result, "the list it gives", true},
    {FileRole::json, "json", true},
    {FileRole::csv, "csv", true},
    {FileRole::binkd, "binkd", true},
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
