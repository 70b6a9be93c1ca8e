// SPDX-License-Identifier: MIT
// The door information file the board wrote for this call: lines 7 and 8
// hold the caller's first and last name.
#ifndef PAKLIST_INPUTS_CALLER_H_
#define PAKLIST_INPUTS_CALLER_H_

#include <string>
#include <string_view>

#include "stage/run_context.h"

namespace paklist {

// First name, one blank, last name, without the blanks at the end. Nothing
// else changes: leading and inner blanks, tabs and letter case stay.
std::string MakeCallerName(std::string_view first_name, std::string_view last_name);

// The caller stage: reads the door information file and sets CallerName.
void LoadCaller(RunContext& run);

}  // namespace paklist

#endif  // PAKLIST_INPUTS_CALLER_H_
