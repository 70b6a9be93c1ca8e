// SPDX-License-Identifier: MIT
// The stages that have a failure handler, in the order the run arms them,
// and the one table of what each handler does.
#ifndef PAKLIST_STAGE_RUN_STAGE_H_
#define PAKLIST_STAGE_RUN_STAGE_H_

#include <string_view>

#include "services/console.h"
#include "stage/run_state.h"

namespace paklist {

enum class RunStage {
  kOptions,
  kConfiguration,
  kCaller,
  kBackup,
  kOpening,
  kReading,
  kListWriting,
  kCopyBack,
  kUndo,  // an undo's record: nothing to undo
};

// Where the run goes once a handler has shown its message.
enum class AfterMessage {
  kEndRun,     // the run ends at once: no bell, no pause, no exit screen
  kErrorExit,  // the common error exit, then the exit screen
};

struct StageHandler {
  // The stage's name in the lines for the sysop's log.
  std::string_view name;
  // The exit status of a run that showed this stage's message, so the board
  // can tell what went wrong.
  int exit_status;
  // Shows the stage's message. `error_number` is that of the failure being
  // handled, 0 when the stage failed without one.
  void (*show_message)(Console& console, const RunState& state, int error_number);
  AfterMessage after;
};

const StageHandler& HandlerOf(RunStage stage);

inline std::string_view StageName(RunStage stage) { return HandlerOf(stage).name; }

}  // namespace paklist

#endif  // PAKLIST_STAGE_RUN_STAGE_H_
