// SPDX-License-Identifier: MIT
#include "inputs/caller.h"

#include "services/line_reader.h"
#include "services/text.h"

namespace paklist {
namespace {

constexpr int kSkippedLines = 6;

}  // namespace

std::string MakeCallerName(std::string_view first_name, std::string_view last_name) {
  return std::string(TrimTrailingBlanks(Join({first_name, " ", last_name})));
}

void LoadCaller(RunContext& run) {
  run.ArmStage(RunStage::kCaller);
  TextChannels& channels = run.services.channels;

  channels.OpenInput(1, run.state.DoorInfoPath, run.state.LineEndRule);
  TextLine line;
  for (int skipped = 0; skipped < kSkippedLines; ++skipped) channels.ReadLine(1, line);
  TextLine first_name;
  TextLine last_name;
  channels.ReadLine(1, first_name);
  channels.ReadLine(1, last_name);
  channels.Close(1);
  run.state.CallerName = MakeCallerName(first_name.text, last_name.text);
}

}  // namespace paklist
