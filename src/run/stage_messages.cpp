// SPDX-License-Identifier: MIT
#include "run/stage_messages.h"

#include "services/text.h"
#include "texts.h"

namespace paklist {

// Shows the caller the screen text for the stage that failed, filling in paths from the run's
// state as it stands at that moment. The stage alone selects the text; the error itself plays no
// part. A value that is no enumerator prints nothing.
void PrintStageMessage(RunStage stage, const RunState& state, Console& console) {
  const std::string& path = state.PersonalFilesPath;
  const std::string& fms = state.PersonalFms;
  switch (stage) {
    // A failure in the options stage shows no text of its own here.
    case RunStage::Options: return;
    case RunStage::Configuration: console.PrintLine(texts::kConfigurationFailed); return;
    case RunStage::Caller:
      console.Print(texts::kCallerFailedBefore);
      console.Print(state.DoorInfoPath);
      console.PrintLine(texts::kCallerFailedAfter);
      return;
    case RunStage::Backup:
      // No separator is passed between path and fms, here or in the cases below.
      console.PrintLine(Join({texts::kBackupFailedBefore, path, fms, texts::kBackupFailedAfter}));
      return;
    case RunStage::Opening:
      console.PrintLine(texts::kOpeningFailed1);
      console.PrintLine(texts::kOpeningFailed2);
      console.PrintLine(
          Join({texts::kOpeningFailed3Before, path, fms, texts::kOpeningFailed3After}));
      console.PrintLine(texts::kOpeningFailed4);
      return;
    case RunStage::Reading:
      // Print leaves the line open, so the file's name follows on it.
      console.Print(texts::kReadingFailed1);
      console.PrintLine(Join({path, fms}));
      console.PrintLine(texts::kReadingFailed2);
      return;
    case RunStage::ListWriting:
      console.PrintLine(texts::kListWritingFailed1);
      console.PrintLine(texts::kListWritingFailed2);
      return;
    case RunStage::CopyBack: console.PrintLine(Join({texts::kCopyBackFailed, path, fms})); return;
  }
}

}  // namespace paklist
