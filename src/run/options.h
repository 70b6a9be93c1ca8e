// SPDX-License-Identifier: MIT
// The command line and its two options, "/CFG:" and "/DOR:".
#ifndef PAKLIST_RUN_OPTIONS_H_
#define PAKLIST_RUN_OPTIONS_H_

#include <optional>
#include <string>
#include <string_view>

#include "stage/run_context.h"

namespace paklist {

// The arguments joined with one blank each, then taken by the rules of
// TakeTypedCommandLine below.
std::string TakeTypedCommandLine(int argc, const char* const* argv);

// Leading blanks removed (a tab stays), the text ended at the first CR or NUL.
// Trailing blanks stay.
std::string TakeTypedCommandLine(std::string_view raw);

// The same, letters a to z upper-cased: the command line the options are
// cut from. Each byte stands where it stands in the typed one.
std::string TakeCommandLine(int argc, const char* const* argv);
std::string TakeCommandLine(std::string_view raw);

// The characters between "/CFG:" and the next " /". Raises "Illegal function
// call" when there is no "/CFG:" (StageCause::kNoConfigValue) or no " /"
// after it (StageCause::kConfigValueNotEnded).
std::string CutConfigPath(std::string_view command_line);

// Everything after the first "/DOR:" to the end of the command line, or
// nothing when there is no "/DOR:". Its trailing blanks are dropped only
// when the file is opened.
std::optional<std::string> CutDoorInfoPath(std::string_view command_line);

// The line ends a PAKLIST_LINE_ENDS setting asks for ("dos", "unix", or
// nothing for each file's own). Raises "Feature unavailable" for any other.
LineEnds LineEndsFrom(const std::optional<std::string>& setting);

// The list form a PAKLIST_LIST setting asks for ("dos", the default, or
// "host"). Raises "Feature unavailable" for any other.
ListForm ListFormFrom(const std::optional<std::string>& setting);

// The match rule a PAKLIST_MATCH setting asks for ("exact", the default, or
// "fold"). Raises "Feature unavailable" for any other.
MatchRule MatchRuleFrom(const std::optional<std::string>& setting);

// Which name of a DOOR32.SYS file a PAKLIST_NAME setting asks for ("real",
// the default, or "alias"). Raises "Feature unavailable" for any other.
NameField NameFieldFrom(const std::optional<std::string>& setting);

// The options stage: removes a stale list, checks the settings, cuts and
// echoes both values and tests that the configuration file exists. Each
// value names the file it names as typed, where a file has exactly that
// name (DosNames::SettleAsTyped).
void ReadOptions(RunContext& run);

}  // namespace paklist

#endif  // PAKLIST_RUN_OPTIONS_H_
