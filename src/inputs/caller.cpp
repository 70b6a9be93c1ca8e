// SPDX-License-Identifier: MIT
#include "inputs/caller.h"

#include "services/line_reader.h"
#include "services/text.h"
#include "services/text_input.h"

namespace paklist {
namespace {

constexpr int kSkippedLines = 6;

}  // namespace

std::string MakeCallerName(std::string_view first_name, std::string_view last_name) {
  return std::string(TrimTrailingBlanks(Join({first_name, " ", last_name})));
}

void LoadCaller(RunContext& run) {
  run.failure.ArmStage(RunStage::kCaller);
  TextInput door_info =
      run.services.text_files.OpenInput(run.state.DoorInfoPath, run.state.LineEndRule);
  TextLine line;
  for (int skipped = 0; skipped < kSkippedLines; ++skipped) door_info.ReadLine(line);
  TextLine first_name;
  TextLine last_name;
  door_info.ReadLine(first_name);
  door_info.ReadLine(last_name);
  door_info.Close();
  run.state.CallerName = MakeCallerName(first_name.text, last_name.text);
}

}  // namespace paklist
