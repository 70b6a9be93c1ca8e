// SPDX-License-Identifier: MIT
#include "inputs/configuration.h"

#include "services/line_reader.h"
#include "texts/texts.h"

namespace paklist {

void LoadConfiguration(RunContext& run) {
  run.ArmStage(RunStage::Configuration);
  TextChannels& channels = run.services.channels;
  Console& console = run.services.console;
  RunState& state = run.state;

  channels.OpenInput(1, state.ConfigPath);
  TextLine line;
  channels.ReadLine(1, line);
  state.PersonalFilesPath = line.text;
  channels.ReadLine(1, line);
  state.PersonalFms = line.text;
  state.Files = BoardFiles::Named(state.PersonalFilesPath, state.PersonalFms);
  console.Print(texts::kPersonalFilesPathEcho);
  console.PrintLine(state.PersonalFilesPath);
  console.Print(texts::kPersonalFmsEcho);
  console.PrintLine(state.PersonalFms);
  channels.Close(1);
}

}  // namespace paklist
