// SPDX-License-Identifier: MIT
// The rotation of the directory file: a backup to PAKLIST.OLD, whose copy
// goes on beside the opening and the scan, and PAKLIST.NEW copied over the
// directory after it.
#ifndef PAKLIST_DIRECTORY_ROTATION_H_
#define PAKLIST_DIRECTORY_ROTATION_H_

#include <ostream>

#include "services/break_watch.h"
#include "stage/run_context.h"

namespace paklist {

// Begins the backup's copy; what can be looked at first is, and fails the
// backup here. The copy itself is left under way (RunContext::backup).
void BackUpDirectory(RunContext& run);

// The backup's copy, when one is under way, waited for, put in place and
// answered ("1 file(s) copied"): the caller sees it come before anything
// the steps beside it show. A copy that failed fails the backup stage,
// whatever stage is armed.
void AwaitBackup(RunContext& run);

// The log, for what a step beside the backup's copy tells: the copy's
// result comes first.
std::ostream& LogAfterBackup(RunContext& run);

// Runs `step` beside the backup's copy. Should it fail, the copy's result
// is known first, and a copy that failed is the failure the run reports,
// as when the copy came first. A break stops both at once.
template <typename Step>
void BesideTheBackup(RunContext& run, Step step) {
  try {
    step();
  } catch (const RunBreak&) {
    throw;
  } catch (...) {
    AwaitBackup(run);
    throw;
  }
}

void CopyBackDirectory(RunContext& run);

}  // namespace paklist

#endif  // PAKLIST_DIRECTORY_ROTATION_H_
