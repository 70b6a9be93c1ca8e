// SPDX-License-Identifier: MIT
#include "run/run_stage.h"

namespace paklist {

// Turns a stage into its exit status and its name for the log. The status is the enumerator's
// position plus one, Options giving 1 and CopyBack 8, so reordering RunStage changes the statuses.
int ExitStatusFor(RunStage stage) { return static_cast<int>(stage) + 1; }

std::string_view StageName(RunStage stage) {
  switch (stage) {
    case RunStage::Options: return "options";
    case RunStage::Configuration: return "configuration";
    case RunStage::Caller: return "caller";
    case RunStage::Backup: return "backup";
    case RunStage::Opening: return "opening";
    case RunStage::Reading: return "reading";
    case RunStage::ListWriting: return "list writing";
    case RunStage::CopyBack: return "copy-back";
  }
  // Reached only by a value that is no enumerator.
  return "unknown";
}

}  // namespace paklist
