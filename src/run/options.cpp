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
constexpr std::string_view kExact = "exact";
constexpr std::string_view kFold = "fold";
constexpr std::string_view kReal = "real";
constexpr std::string_view kAlias = "alias";

// The "/CFG:" value: a part of `command_line`.
std::string_view ConfigValue(std::string_view command_line) {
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
  return command_line.substr(value, end - value);
}

// The "/DOR:" value: a part of `command_line`.
std::optional<std::string_view> DoorInfoValue(std::string_view command_line) {
  auto key = command_line.find(kDoorInfoKey);
  if (key == std::string_view::npos) return std::nullopt;
  return command_line.substr(key + kDoorInfoKey.size());
}

// The value `value`, a part of the run's command line, as it was typed.
std::string_view AsTyped(const RunState& state, std::string_view value) {
  const std::string_view typed = state.TypedCommandLine;
  return typed.substr(static_cast<std::size_t>(value.data() - state.CommandLine.data()),
                      value.size());
}

}  // namespace

std::string TakeTypedCommandLine(int argc, const char* const* argv) {
  std::string joined;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) joined.push_back(' ');
    joined.append(argv[i]);
  }
  return TakeTypedCommandLine(joined);
}

std::string TakeTypedCommandLine(std::string_view raw) {
  auto start = raw.find_first_not_of(' ');
  raw.remove_prefix(start == std::string_view::npos ? raw.size() : start);
  return std::string(raw.substr(0, raw.find_first_of(std::string_view("\r\0", 2))));
}

std::string TakeCommandLine(int argc, const char* const* argv) {
  return TakeCommandLine(TakeTypedCommandLine(argc, argv));
}

std::string TakeCommandLine(std::string_view raw) {
  std::string line = TakeTypedCommandLine(raw);
  std::transform(line.begin(), line.end(), line.begin(), UpperAscii);
  return line;
}

std::string CutConfigPath(std::string_view command_line) {
  return std::string(ConfigValue(command_line));
}

std::optional<std::string> CutDoorInfoPath(std::string_view command_line) {
  const std::optional<std::string_view> value = DoorInfoValue(command_line);
  if (!value) return std::nullopt;
  return std::string(*value);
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

MatchRule MatchRuleFrom(const std::optional<std::string>& setting) {
  if (!setting || *setting == kExact) return MatchRule::kExact;
  if (*setting == kFold) return MatchRule::kFold;
  RaiseStageError(error::kFeatureUnavailable, StageCause::kBadMatchRule,
                  Join({texts::kMatchSetting, *setting}));
}

NameField NameFieldFrom(const std::optional<std::string>& setting) {
  if (!setting || *setting == kReal) return NameField::kReal;
  if (*setting == kAlias) return NameField::kAlias;
  RaiseStageError(error::kFeatureUnavailable, StageCause::kBadNameField,
                  Join({texts::kNameSetting, *setting}));
}

void ReadOptions(RunContext& run) {
  run.failure.ArmStage(RunStage::kOptions);
  RunState& state = run.state;
  Console& console = run.services.console;

  // A list left in the current folder is another caller's, or one whose
  // entries were never marked: no run, not even one that shows the usage
  // screen, leaves it for the packer. A dry run writes nothing, and an
  // undo takes back the list that is there.
  const bool run_mode = state.Mode == RunMode::kRun;
  if (run_mode) RemoveStaleList(run);
  state.LineEndRule = LineEndsFrom(state.Environment.LineEndsSetting);
  state.ListLines = ListFormFrom(state.Environment.ListSetting);
  state.Match = MatchRuleFrom(state.Environment.MatchSetting);
  state.CallerNameField = NameFieldFrom(state.Environment.NameSetting);

  const std::string_view config = ConfigValue(state.CommandLine);
  state.ConfigPath = config;
  run.services.names.SettleAsTyped(state.ConfigPath, AsTyped(state, config));
  // Only the door's run echoes what it was given.
  if (run_mode) {
    console.Print(texts::kConfigEcho);
    console.PrintLine(state.ConfigPath);
  }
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

  const std::optional<std::string_view> door_info = DoorInfoValue(state.CommandLine);
  if (!door_info) {
    FailStage(RunStage::kCaller,
              StageError(error::kBadFileNameOrNumber, StageCause::kNoDoorInfoOption));
  }
  state.DoorInfoPath = *door_info;
  run.services.names.SettleAsTyped(state.DoorInfoPath, AsTyped(state, *door_info));
  if (run_mode) {
    console.Print(texts::kDoorInfoEcho);
    console.PrintLine(state.DoorInfoPath);
  }
}

}  // namespace paklist
