// SPDX-License-Identifier: MIT
#include "directory/rotation.h"

#include <chrono>

#include "services/text.h"
#include "texts.h"

namespace paklist {
namespace {

// How long a run waits for the run of another node to finish with the
// directory.
constexpr std::chrono::seconds kLockPatience{30};

}  // namespace

void BackUpDirectory(RunContext& run) {
  run.ArmStage(RunStage::Backup);
  const std::string& path = run.state.PersonalFilesPath;
  const std::string& fms = run.state.PersonalFms;
  // Runs for other nodes wait from here until this one's copy-back is done:
  // they share PAKLIST.NEW and PAKLIST.OLD.
  run.services.lock.Acquire(Join({path, fms}), kLockPatience);
  run.services.console.PrintLine(
      Join({texts::kCopying, path, fms, texts::kTo, path, texts::kOldName}));
  // A backup that did not happen stops the run here, before any of the
  // scan's files is opened.
  RaiseUnlessSucceeded(run.services.shell.RunCommand(
      Join({texts::kCopyCommand, path, fms, " ", path, texts::kOldName})));
}

void CopyBackDirectory(RunContext& run) {
  run.ArmStage(RunStage::CopyBack);
  const RunState& state = run.state;
  const std::string& path = state.PersonalFilesPath;
  const std::string& fms = state.PersonalFms;
  run.services.console.PrintLine(Join({texts::kCopying, path, texts::kNewName, " ", path, fms}));
  // The board may use the directory while the scan runs. A line it added
  // after the scan read the file would be wiped out by the copy, so a
  // directory that changed since the scan opened it is left as it is.
  RaiseUnlessSucceeded(run.services.shell.RunCommand(
      Join({texts::kCopyCommand, path, texts::kNewName, " ", path, fms}),
      &state.DirectoryIdentity));
  run.services.lock.Release();
}

}  // namespace paklist
