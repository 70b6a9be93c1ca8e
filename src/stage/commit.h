// SPDX-License-Identifier: MIT
// The run's one commit point: the instant the copy-back's swap has put the
// new directory in place. Before it, every failure and every break leaves
// the directory as the board left it and no list. From it on the entries
// are marked, so the list stays; what is left is done as well as it can
// be, a failure there is a notice on the log, a first signal only hurries
// it, and the run ends with status 0.
#ifndef PAKLIST_STAGE_COMMIT_H_
#define PAKLIST_STAGE_COMMIT_H_

#include "services/run_error.h"
#include "stage/run_context.h"

namespace paklist {

// The failure state, the break watch and the list learn that the directory
// is replaced.
void Commit(RunContext& run);

// A failure after the commit, as a notice: "copy-back: Device I/O error (57)
// after the directory was replaced: <file>".
void NoteAfterCommit(RunContext& run, const RunError& failure);

// A signal after the commit, noted once: "copy-back: SIGTERM after the
// directory was replaced: finishing". Nothing when none came.
void NoteBreakAfterCommit(RunContext& run);

// Runs `step`, a part of what is left after the commit: a failure there is
// noted and the run goes on. A second signal still ends the run (RunBreak).
template <typename Step>
void AfterCommit(RunContext& run, Step step) {
  try {
    step();
  } catch (const RunError& failure) {
    NoteAfterCommit(run, failure);
  }
  NoteBreakAfterCommit(run);
}

}  // namespace paklist

#endif  // PAKLIST_STAGE_COMMIT_H_
