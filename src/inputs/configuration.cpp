// SPDX-License-Identifier: MIT
#include "inputs/configuration.h"

#include <optional>
#include <string>
#include <string_view>

#include "services/line_reader.h"
#include "services/text.h"
#include "services/text_input.h"
#include "stage/diagnostics.h"
#include "texts/texts.h"

namespace paklist {
namespace {

// Both lines name files that the copy commands name in turn, where a name
// that holds blanks goes in double quotes: a quote of its own would end
// that name early and make the rest of it another word of the command.
void ReadNameLine(TextInput& configuration, TextLine& line) {
  configuration.ReadLine(line);
  if (line.text.find('"') != std::string::npos) {
    configuration.RaiseOnLastLine(error::kBadFileName, ErrorCause::kDoubleQuote);
  }
}

// Line 1 is put in front of each name as it stands, so a folder written
// without its final separator puts the work files and the lock beside it,
// where nobody looks for them. The run goes on (the joining is the rule),
// but the sysop is told where they go.
void NoticeFolderWithoutSeparator(RunContext& run) {
  const RunState& state = run.state;
  const std::string_view folder = state.PersonalFilesPath;
  if (folder.empty() || folder.find_last_of("/\\:") == folder.size() - 1) return;
  const std::optional<std::string> path = run.services.names.HostPathIfValid(folder);
  if (!path || !run.services.files.LookAt(*path, Links::kFollow).IsFolder()) return;
  const BoardFiles& files = state.Files;
  WriteNotice(run.services.diagnostics, StageName(RunStage::kConfiguration),
              texts::kFolderWithoutSeparator,
              Join({files.OldDirectory, ", ", files.NewDirectory, ", ", files.Lock}));
}

}  // namespace

void LoadConfiguration(RunContext& run) {
  run.failure.ArmStage(RunStage::kConfiguration);
  Console& console = run.services.console;
  RunState& state = run.state;

  TextInput configuration = run.services.text_files.OpenInput(state.ConfigPath, state.LineEndRule);
  TextLine line;
  ReadNameLine(configuration, line);
  state.PersonalFilesPath = line.text;
  ReadNameLine(configuration, line);
  state.PersonalFms = line.text;
  state.Files = BoardFiles::Named(state.PersonalFilesPath, state.PersonalFms);
  // Only the door's run echoes what it read.
  if (state.Mode == RunMode::kRun) {
    console.Print(texts::kPersonalFilesPathEcho);
    console.PrintLine(state.PersonalFilesPath);
    console.Print(texts::kPersonalFmsEcho);
    console.PrintLine(state.PersonalFms);
  }
  configuration.Close();
  NoticeFolderWithoutSeparator(run);
}

}  // namespace paklist
