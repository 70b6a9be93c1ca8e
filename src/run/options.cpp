// SPDX-License-Identifier: MIT
#include "run/options.h"

#include <algorithm>

#include "services/run_error.h"
#include "services/text.h"
#include "texts/texts.h"

namespace paklist {
namespace {

constexpr std::string_view kConfigKey = "/CFG:";
constexpr std::string_view kDoorInfoKey = "/DOR:";
constexpr std::string_view kEndMarker = " /";

}  // namespace

std::string TakeCommandLine(int argc, const char* const* argv) {
  std::string joined;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) joined.push_back(' ');
    joined.append(argv[i]);
  }
  return TakeCommandLine(joined);
}

std::string TakeCommandLine(std::string_view raw) {
  auto start = raw.find_first_not_of(' ');
  raw.remove_prefix(start == std::string_view::npos ? raw.size() : start);
  raw = raw.substr(0, raw.find_first_of(std::string_view("\r\0", 2)));
  std::string line(raw);
  std::transform(line.begin(), line.end(), line.begin(), UpperAscii);
  return line;
}

std::string CutConfigPath(std::string_view command_line) {
  auto key = command_line.find(kConfigKey);
  if (key == std::string_view::npos) RaiseError(error::kIllegalFunctionCall);
  // An end marker can't begin inside the key, so it is searched for behind it.
  auto value = key + kConfigKey.size();
  auto end = command_line.find(kEndMarker, value);
  if (end == std::string_view::npos) RaiseError(error::kIllegalFunctionCall);
  return std::string(command_line.substr(value, end - value));
}

std::optional<std::string> CutDoorInfoPath(std::string_view command_line) {
  auto key = command_line.find(kDoorInfoKey);
  if (key == std::string_view::npos) return std::nullopt;
  return std::string(command_line.substr(key + kDoorInfoKey.size()));
}

void ReadOptions(RunContext& run) {
  run.ArmStage(RunStage::Options);
  RunState& state = run.state;
  Console& console = run.services.console;

  state.ConfigPath = CutConfigPath(state.CommandLine);
  console.Print(texts::kConfigEcho);
  console.PrintLine(state.ConfigPath);
  if (run.services.finder.FindFile(state.ConfigPath).empty()) {
    FailStage(RunStage::Configuration, RunError(error::kFileNotFound, state.ConfigPath));
  }

  std::optional<std::string> door_info = CutDoorInfoPath(state.CommandLine);
  if (!door_info) FailStage(RunStage::Caller, RunError(error::kBadFileNameOrNumber));
  state.DoorInfoPath = std::move(*door_info);
  console.Print(texts::kDoorInfoEcho);
  console.PrintLine(state.DoorInfoPath);
}

}  // namespace paklist
