// SPDX-License-Identifier: MIT
// The host's own words for a failed file operation ("No such file or directory"), kept
// beside the failure number so that a sysop's error line can say why a file failed.
#pragma once

#include <string>
#include <string_view>

namespace host {

// Keeps the host's words for the failure `number` that is being returned now.
void noteFailureReason(int number, std::string_view reason);

// The words for the failure `number` that a file operation returned last, and forgets
// them; where the host gave none for that number (a short write, a refused name), the
// usual words for the number.
std::string takeFailureReason(int number);

}  // namespace host
