#include "directory/rotation.h"

#include "services/text.h"
#include "texts.h"

namespace paklist {

void BackUpDirectory(RunContext& run) {
  run.ArmStage(RunStage::Backup);
  const std::string& path = run.state.PersonalFilesPath;
  const std::string& fms = run.state.PersonalFms;
  run.services.console.PrintLine(
      Join({texts::kCopying, path, fms, texts::kTo, path, texts::kOldName}));
  // A backup that did not happen stops the run here, before any of the
  // scan's files is opened.
  RaiseUnlessSucceeded(
      run.services.shell.RunCommand(Join({texts::kCopyCommand, path, fms, " ", path, texts::kOldName})));
}

void CopyBackDirectory(RunContext& run) {
  run.ArmStage(RunStage::CopyBack);
  const std::string& path = run.state.PersonalFilesPath;
  const std::string& fms = run.state.PersonalFms;
  run.services.console.PrintLine(Join({texts::kCopying, path, texts::kNewName, " ", path, fms}));
  RaiseUnlessSucceeded(
      run.services.shell.RunCommand(Join({texts::kCopyCommand, path, texts::kNewName, " ", path, fms})));
}

}  // namespace paklist
