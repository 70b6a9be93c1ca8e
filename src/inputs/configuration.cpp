// SPDX-License-Identifier: MIT
#include "inputs/configuration.h"

#include "services/line_reader.h"
#include "services/text_input.h"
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
  console.Print(texts::kPersonalFilesPathEcho);
  console.PrintLine(state.PersonalFilesPath);
  console.Print(texts::kPersonalFmsEcho);
  console.PrintLine(state.PersonalFms);
  configuration.Close();
}

}  // namespace paklist
