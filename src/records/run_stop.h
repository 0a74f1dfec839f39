// SPDX-License-Identifier: MIT
// What stops a run from deep inside: a file operation that failed, or a Ctrl-C noticed at a
// console write or while a file operation waited. It is thrown as a value where it happens
// and caught by the run, which ends through its one end, so that no caller threads an
// error code back.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "vocabulary/file_roles.h"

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

// Throws the RunStop of a failure that the file layer returned (number not 0): a break when
// the operation waited and Ctrl-C ended the wait, else the failure as it stands.
[[noreturn]] void stopRunWith(const FileFailure& failure);

// "Runtime error NNN at SSSS:OOOO." and LF, the host's line end: the failure's number, the
// file's role and the operation, by their numbers in kFileRoles and kFileOperations.
std::string runtimeErrorText(const FileFailure& failure);

// The same report for memory that could not be had, at no file: "Runtime error 203 at
// 0000:0000." and LF.
std::string outOfMemoryText();
