// SPDX-License-Identifier: MIT
#include "inputs/configuration.h"

#include "services/line_reader.h"
#include "texts/texts.h"

namespace paklist {
namespace {

constexpr int kChannel = 1;

// Both lines name files that the copy commands name in turn, where a name
// that holds blanks goes in double quotes: a quote of its own would end
// that name early and make the rest of it another word of the command.
void ReadNameLine(TextChannels& channels, TextLine& line) {
  channels.ReadLine(kChannel, line);
  if (line.text.find('"') != std::string::npos) {
    channels.RaiseOnLastLine(kChannel, error::kBadFileName, ErrorCause::kDoubleQuote);
  }
}

}  // namespace

void LoadConfiguration(RunContext& run) {
  run.ArmStage(RunStage::kConfiguration);
  TextChannels& channels = run.services.channels;
  Console& console = run.services.console;
  RunState& state = run.state;

  channels.OpenInput(kChannel, state.ConfigPath, state.LineEndRule);
  TextLine line;
  ReadNameLine(channels, line);
  state.PersonalFilesPath = line.text;
  ReadNameLine(channels, line);
  state.PersonalFms = line.text;
  state.Files = BoardFiles::Named(state.PersonalFilesPath, state.PersonalFms);
  console.Print(texts::kPersonalFilesPathEcho);
  console.PrintLine(state.PersonalFilesPath);
  console.Print(texts::kPersonalFmsEcho);
  console.PrintLine(state.PersonalFms);
  channels.Close(kChannel);
}

}  // namespace paklist
