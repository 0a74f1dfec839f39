// SPDX-License-Identifier: MIT
// What a file operation ends with, as a value: its failure number (0 for success) and the
// host's own words for it ("No such file or directory"), so that an error line says why a
// file failed and no other call's words are ever taken for them.
#pragma once

#include <string>
#include <utility>

struct Status {
  int number = 0;
  // Empty where the host gave no words (a success, a short write, a refused name).
  std::string reason;

  Status() = default;
  // A bare number: the usual words for it are given where it is reported.
  Status(int failure) : number(failure) {}  // NOLINT(google-explicit-constructor)
  Status(int failure, std::string words) : number(failure), reason(std::move(words)) {}

  bool ok() const { return number == 0; }
  // True for a failure, as the number is.
  explicit operator bool() const { return number != 0; }
  // Compared with a failure number, as its number.
  friend bool operator==(const Status& status, int failure) { return status.number == failure; }
};
