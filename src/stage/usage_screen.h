// SPDX-License-Identifier: MIT
// The usage screen: how to call the program, under the banner.
#ifndef PAKLIST_STAGE_USAGE_SCREEN_H_
#define PAKLIST_STAGE_USAGE_SCREEN_H_

#include <string>
#include <vector>

#include "services/console.h"

namespace paklist {

// The twelve lines of the usage screen, in order; --help prints them too.
std::vector<std::string> UsageLines();

// The usage screen, from row 5 on; the screen is not cleared.
void ShowUsage(Console& console);

}  // namespace paklist

#endif  // PAKLIST_STAGE_USAGE_SCREEN_H_
