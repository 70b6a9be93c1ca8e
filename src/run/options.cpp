// SPDX-License-Identifier: MIT
#include "run/options.h"

#include <algorithm>

#include "directory/list_file.h"
#include "services/run_error.h"
#include "services/text.h"
#include "stage/stage_cause.h"
#include "texts/texts.h"

namespace paklist {
namespace {

constexpr std::string_view kConfigKey = "/CFG:";
constexpr std::string_view kDoorInfoKey = "/DOR:";
constexpr std::string_view kEndMarker = " /";
constexpr std::string_view kDos = "dos";
constexpr std::string_view kUnix = "unix";
constexpr std::string_view kHost = "host";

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
  if (key == std::string_view::npos) {
    RaiseStageError(error::kIllegalFunctionCall, StageCause::kNoConfigValue);
  }
  // An end marker can't begin inside the key, so it is searched for behind it.
  auto value = key + kConfigKey.size();
  auto end = command_line.find(kEndMarker, value);
  if (end == std::string_view::npos) {
    RaiseStageError(error::kIllegalFunctionCall, StageCause::kConfigValueNotEnded);
  }
  return std::string(command_line.substr(value, end - value));
}

std::optional<std::string> CutDoorInfoPath(std::string_view command_line) {
  auto key = command_line.find(kDoorInfoKey);
  if (key == std::string_view::npos) return std::nullopt;
  return std::string(command_line.substr(key + kDoorInfoKey.size()));
}

LineEnds LineEndsFrom(const std::optional<std::string>& setting) {
  if (!setting) return LineEnds::kFirstEnd;
  if (*setting == kDos) return LineEnds::kDos;
  if (*setting == kUnix) return LineEnds::kUnix;
  RaiseStageError(error::kFeatureUnavailable, StageCause::kBadLineEnds,
                  Join({texts::kLineEndsSetting, *setting}));
}

ListForm ListFormFrom(const std::optional<std::string>& setting) {
  if (!setting || *setting == kDos) return ListForm::kDos;
  if (*setting == kHost) return ListForm::kHost;
  RaiseStageError(error::kFeatureUnavailable, StageCause::kBadListForm,
                  Join({texts::kListSetting, *setting}));
}

void ReadOptions(RunContext& run) {
  run.failure.ArmStage(RunStage::kOptions);
  RunState& state = run.state;
  Console& console = run.services.console;

  // A list left in the current folder is another caller's, or one whose
  // entries were never marked: no run, not even one that shows the usage
  // screen, leaves it for the packer.
  RemoveStaleList(run);
  state.LineEndRule = LineEndsFrom(state.Environment.LineEndsSetting);
  state.ListLines = ListFormFrom(state.Environment.ListSetting);

  state.ConfigPath = CutConfigPath(state.CommandLine);
  console.Print(texts::kConfigEcho);
  console.PrintLine(state.ConfigPath);
  if (FindResult config = run.services.finder.Find(state.ConfigPath); config.found.empty()) {
    // Something that is no regular file (a FIFO, a device, a folder) is not
    // missing: the log says what it is.
    const Look look = run.services.files.LookAt(config.host_path, Links::kFollow);
    RunError cause = look.Found() && !look.IsRegularFile()
                         ? RunError(error::kAccessError, std::move(config.host_path),
                                    ErrorCause::kNotRegularFile)
                         : RunError(error::kFileNotFound, std::move(config.host_path));
    FailStage(RunStage::kConfiguration, cause.Named(TrimTrailingBlanks(state.ConfigPath)));
  }

  std::optional<std::string> door_info = CutDoorInfoPath(state.CommandLine);
  if (!door_info) {
    FailStage(RunStage::kCaller,
              StageError(error::kBadFileNameOrNumber, StageCause::kNoDoorInfoOption));
  }
  state.DoorInfoPath = std::move(*door_info);
  console.Print(texts::kDoorInfoEcho);
  console.PrintLine(state.DoorInfoPath);
}

}  // namespace paklist
