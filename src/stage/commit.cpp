// SPDX-License-Identifier: MIT
#include "stage/commit.h"

#include <string>

#include "services/text.h"
#include "stage/diagnostics.h"
#include "texts/texts.h"

namespace paklist {
namespace {

// Passes the commit on to the parts of the run that must know of it, and turns what goes wrong
// afterwards into log notices instead of errors. Commit tells the failure state, then the break
// watch, then the list if there is one. Notices are written under the stage that is armed, or
// under the copy-back when none is.
std::string_view Where(const RunContext& run) {
  return StageName(run.failure.Armed().value_or(RunStage::kCopyBack));
}

}  // namespace

void Commit(RunContext& run) {
  run.failure.Commit();
  run.services.watch.Finishing();
  if (run.list) run.list->Deliver();
}

void NoteAfterCommit(RunContext& run, const RunError& failure) {
  std::string file = failure.host_path().empty() ? failure.name() : failure.host_path();
  // Only the outlets fail without a file, and of the two only the screen's
  // failure can be read in the log.
  if (file.empty()) file = texts::kStandardOutput;
  if (failure.cause() == ErrorCause::kSwappedOutLeft) {
    WriteNotice(run.services.diagnostics, Where(run), texts::kLeftBesideDirectory, file);
    return;
  }
  const std::string what = Join({texts::ErrorText(failure.number()), " (",
                                 std::to_string(failure.number()), ")", texts::kAfterReplaced});
  WriteNotice(run.services.diagnostics, Where(run), what, file);
}

void NoteBreakAfterCommit(RunContext& run) {
  const BreakWatch& watch = run.services.watch;
  // The signal is asked about first, so that the single notice NoteBreakOnce grants is not used up
  // while no signal has come.
  if (!watch.Requested() || !run.failure.NoteBreakOnce()) return;
  WriteNotice(run.services.diagnostics, Where(run),
              Join({SignalName(watch.Signal()), texts::kAfterReplaced, texts::kFinishing}));
}

}  // namespace paklist
