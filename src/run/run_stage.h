// SPDX-License-Identifier: MIT
// The stages that have a failure handler, in the order the run arms them.
#ifndef PAKLIST_RUN_RUN_STAGE_H_
#define PAKLIST_RUN_RUN_STAGE_H_

#include <string_view>

namespace paklist {

enum class RunStage {
  Options,
  Configuration,
  Caller,
  Backup,
  Opening,
  Reading,
  ListWriting,
  CopyBack
};

// The exit status of a run that showed this stage's message: 1 to 8 in the
// order above, so the board can tell what went wrong.
int ExitStatusFor(RunStage stage);

// The stage's name in diagnostics for the sysop's log.
std::string_view StageName(RunStage stage);

}  // namespace paklist

#endif  // PAKLIST_RUN_RUN_STAGE_H_
