// SPDX-License-Identifier: MIT
// The first argument that asks for another mode than the door's run:
// "--dry-run", "--undo". Whatever follows it is the command line, as for a run.
#ifndef PAKLIST_RUN_MODES_H_
#define PAKLIST_RUN_MODES_H_

#include <string>

#include "stage/run_state.h"

namespace paklist {

struct Invocation {
  RunMode mode = RunMode::kRun;
  // The arguments after the mode's, taken as TakeTypedCommandLine takes
  // them.
  std::string command_line;
};

// The mode the first argument asks for, and the command line of the
// arguments after it; every argument is the command line when the first
// asks for no mode.
Invocation TakeInvocation(int argc, const char* const* argv);

}  // namespace paklist

#endif  // PAKLIST_RUN_MODES_H_
