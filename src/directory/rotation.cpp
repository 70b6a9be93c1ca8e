// SPDX-License-Identifier: MIT
#include "directory/rotation.h"

#include <chrono>

#include "services/text.h"
#include "texts/texts.h"

namespace paklist {
namespace {

// How long a run waits for the run of another node to finish with the
// directory.
constexpr std::chrono::seconds kLockPatience{30};

}  // namespace

void BackUpDirectory(RunContext& run) {
  run.ArmStage(RunStage::Backup);
  const BoardFiles& files = run.state.Files;
  // Runs for other nodes wait from here until this one's copy-back is done:
  // they share PAKLIST.NEW and PAKLIST.OLD.
  run.services.lock.Acquire(files.directory, kLockPatience);
  run.services.console.PrintLine(
      Join({texts::kCopying, files.directory, texts::kTo, files.old_directory}));
  // A backup that did not happen stops the run here, before any of the
  // scan's files is opened.
  run.services.shell.RunCommand(
      Join({texts::kCopyCommand, files.directory, " ", files.old_directory}));
}

void CopyBackDirectory(RunContext& run) {
  run.ArmStage(RunStage::CopyBack);
  const RunState& state = run.state;
  const BoardFiles& files = state.Files;
  run.services.console.PrintLine(
      Join({texts::kCopying, files.new_directory, " ", files.directory}));
  // The board may use the directory while the scan runs. A line it added
  // after the scan read the file would be wiped out by the copy, so a
  // directory that changed since the scan opened it is left as it is.
  run.services.shell.RunCommand(
      Join({texts::kCopyCommand, files.new_directory, " ", files.directory}),
      state.DirectoryIdentity);
  run.services.lock.Release();
}

}  // namespace paklist
