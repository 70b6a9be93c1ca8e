// SPDX-License-Identifier: MIT
// The door information file the board wrote for this call, in one of three
// formats, told by its name: DORINFOx.DEF (lines 7 and 8, the caller's first
// and last name), DOOR.SYS (line 10, the user's full name) or DOOR32.SYS
// (line 6, the user's real name, or line 7, the alias). All three are read
// by the one line rule.
#ifndef PAKLIST_INPUTS_CALLER_H_
#define PAKLIST_INPUTS_CALLER_H_

#include <string>
#include <string_view>

#include "stage/run_context.h"

namespace paklist {

enum class DoorFileFormat {
  kDorinfo,    // any name but the two below
  kDoorSys,    // DOOR.SYS
  kDoor32Sys,  // DOOR32.SYS
};

// The format of the door information file named `path`, by its last
// component in any letter case; blanks at the end of `path` don't count.
DoorFileFormat DoorFileFormatOf(std::string_view path);

// First name, one blank, last name, without the blanks at the end. Nothing
// else changes: leading and inner blanks, tabs and letter case stay.
std::string MakeCallerName(std::string_view first_name, std::string_view last_name);

// The caller stage: reads the door information file and sets CallerName. A
// name line that holds a NUL fails it ("Illegal function call",
// ErrorCause::kHoldsNul): the board tells such a caller from the one
// without it, and the rules, which don't see NULs, would not. A file that
// ends before its last name line fails it with "Input past end of file",
// ErrorCause::kEndsBeforeLine and the line.
void LoadCaller(RunContext& run);

}  // namespace paklist

#endif  // PAKLIST_INPUTS_CALLER_H_
