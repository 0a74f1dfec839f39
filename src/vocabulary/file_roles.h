// SPDX-License-Identifier: MIT
// Where a failed file operation happened, as the error report's location gives it.
#pragma once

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
