// SPDX-License-Identifier: MIT
// The message each stage's handler prints.
#ifndef PAKLIST_RUN_STAGE_MESSAGES_H_
#define PAKLIST_RUN_STAGE_MESSAGES_H_

#include "run/run_stage.h"
#include "run/run_state.h"
#include "services/console.h"

namespace paklist {

// The lines of the message of any stage but the options stage, whose handler
// shows the usage screen instead.
void PrintStageMessage(RunStage stage, const RunState& state, Console& console);

}  // namespace paklist

#endif  // PAKLIST_RUN_STAGE_MESSAGES_H_
