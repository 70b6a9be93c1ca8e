// SPDX-License-Identifier: MIT
// The lines on standard error for the board's log, all in one form:
// "paklist: <where>: <what>".
#ifndef PAKLIST_STAGE_DIAGNOSTICS_H_
#define PAKLIST_STAGE_DIAGNOSTICS_H_

#include <ostream>
#include <string_view>

#include "services/run_error.h"

namespace paklist {

void WriteDiagnostic(std::ostream& out, std::string_view where, std::string_view what);

// "<error text> (<number>)", then ": <file>" and ": <why>" where known.
void WriteDiagnostic(std::ostream& out, std::string_view where, const RunError& error);

}  // namespace paklist

#endif  // PAKLIST_STAGE_DIAGNOSTICS_H_
