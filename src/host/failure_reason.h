// SPDX-License-Identifier: MIT
// The words for a failed file operation that a sysop's error line says: the host's own,
// which the operation returned with its number (status.h), or the usual ones for the
// number where the host gave none (a short write, a refused name).
#pragma once

#include <string>
#include <string_view>

#include "vocabulary/status.h"

namespace host {

// The usual words for the failure `number` ("No such file or directory").
std::string_view usualFailureReason(int number);

// The failure's words: the host's, else the usual ones for its number.
std::string failureReason(const Status& failure);

}  // namespace host
