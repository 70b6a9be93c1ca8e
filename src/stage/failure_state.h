// SPDX-License-Identifier: MIT
// The failure state of the run: which stage is armed, whether a failure is
// being handled, and its number; and whether the run has committed, after
// which nothing is a stage's failure.
#ifndef PAKLIST_STAGE_FAILURE_STATE_H_
#define PAKLIST_STAGE_FAILURE_STATE_H_

#include <optional>
#include <utility>

#include "services/run_error.h"
#include "stage/run_stage.h"

namespace paklist {

class FailureState {
 public:
  // Arming the stage already armed changes nothing; nothing disarms.
  void ArmStage(RunStage stage) { armed_ = stage; }
  std::optional<RunStage> Armed() const { return armed_; }

  void BeginHandling(int error_number) {
    handling_ = true;
    error_number_ = error_number;
  }
  void EndHandling() {
    handling_ = false;
    error_number_ = 0;
  }
  bool Handling() const { return handling_; }
  // The number of the failure being handled, 0 when none is.
  int ErrorNumber() const { return error_number_; }

  // The instant the directory is replaced: from here on the list stays,
  // what fails is a notice, and the run ends with status 0.
  void Commit() { committed_ = true; }
  bool Committed() const { return committed_; }
  // True the first time only: a signal after the commit is noted once.
  bool NoteBreakOnce() { return !std::exchange(break_noted_, true); }

 private:
  std::optional<RunStage> armed_;
  bool handling_ = false;
  int error_number_ = 0;
  bool committed_ = false;
  bool break_noted_ = false;
};

// Thrown by FailStage: the stage's message, then the common error exit,
// without raising a failure. `cause` is only for the diagnostics.
struct StageFailure {
  RunStage stage;
  RunError cause;
};

[[noreturn]] inline void FailStage(RunStage stage, RunError cause) {
  throw StageFailure{stage, std::move(cause)};
}

}  // namespace paklist

#endif  // PAKLIST_STAGE_FAILURE_STATE_H_
