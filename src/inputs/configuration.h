// SPDX-License-Identifier: MIT
// The configuration file: line 1 the personal files path, line 2 the
// directory file's name. Both are kept exactly as read.
#ifndef PAKLIST_INPUTS_CONFIGURATION_H_
#define PAKLIST_INPUTS_CONFIGURATION_H_

#include "stage/run_context.h"

namespace paklist {

// The configuration stage: reads and echoes both lines. A line that holds a
// double quote fails the stage: "Bad file name", ErrorCause::kDoubleQuote.
void LoadConfiguration(RunContext& run);

}  // namespace paklist

#endif  // PAKLIST_INPUTS_CONFIGURATION_H_
