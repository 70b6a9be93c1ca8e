// SPDX-License-Identifier: MIT
#include "stage/run_stage.h"

#include <array>

#include "services/run_error.h"
#include "services/text.h"
#include "stage/usage_screen.h"
#include "texts/texts.h"

namespace paklist {
namespace {

// The options stage's message is the usage screen, and only for a command
// line that could not be cut; any other failure there ends the run silently.
void ShowOptionsMessage(Console& console, const RunState&, int error_number) {
  if (error_number == error::kIllegalFunctionCall) ShowUsage(console);
}

void ShowConfigurationMessage(Console& console, const RunState&, int) {
  console.PrintLine(texts::kConfigurationFailed);
}

void ShowCallerMessage(Console& console, const RunState& state, int) {
  console.Print(texts::kCallerFailedBefore);
  console.Print(state.DoorInfoPath);
  console.PrintLine(texts::kCallerFailedAfter);
}

void ShowBackupMessage(Console& console, const RunState& state, int) {
  console.PrintLine(
      Join({texts::kBackupFailedBefore, state.Files.Directory, texts::kBackupFailedAfter}));
}

void ShowOpeningMessage(Console& console, const RunState& state, int) {
  console.PrintLine(texts::kOpeningFailed1);
  console.PrintLine(texts::kOpeningFailed2);
  console.PrintLine(
      Join({texts::kOpeningFailed3Before, state.Files.Directory, texts::kOpeningFailed3After}));
  console.PrintLine(texts::kOpeningFailed4);
}

void ShowReadingMessage(Console& console, const RunState& state, int) {
  console.Print(texts::kReadingFailed1);
  console.PrintLine(state.Files.Directory);
  console.PrintLine(texts::kReadingFailed2);
}

void ShowListWritingMessage(Console& console, const RunState&, int) {
  console.PrintLine(texts::kListWritingFailed1);
  console.PrintLine(texts::kListWritingFailed2);
}

void ShowCopyBackMessage(Console& console, const RunState& state, int) {
  console.PrintLine(Join({texts::kCopyBackFailed, state.Files.Directory}));
}

// An undo shows no stage's message: its status and the log line tell.
void ShowUndoMessage(Console&, const RunState&, int) {}

// In the order of RunStage; the exit statuses count 1 to 9 in that order.
constexpr std::array<StageHandler, 9> kHandlers = {{
    {"options", 1, ShowOptionsMessage, AfterMessage::kEndRun},
    {"configuration", 2, ShowConfigurationMessage, AfterMessage::kErrorExit},
    {"caller", 3, ShowCallerMessage, AfterMessage::kErrorExit},
    {"backup", 4, ShowBackupMessage, AfterMessage::kErrorExit},
    {"opening", 5, ShowOpeningMessage, AfterMessage::kErrorExit},
    {"reading", 6, ShowReadingMessage, AfterMessage::kErrorExit},
    {"list writing", 7, ShowListWritingMessage, AfterMessage::kErrorExit},
    {"copy-back", 8, ShowCopyBackMessage, AfterMessage::kErrorExit},
    {"undo", 9, ShowUndoMessage, AfterMessage::kEndRun},
}};

}  // namespace

const StageHandler& HandlerOf(RunStage stage) { return kHandlers[static_cast<std::size_t>(stage)]; }

}  // namespace paklist
