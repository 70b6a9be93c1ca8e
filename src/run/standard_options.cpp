// SPDX-License-Identifier: MIT
#include "run/standard_options.h"

#include <string>
#include <string_view>

#include "services/fd_io.h"
#include "services/host_errors.h"
#include "services/run_error.h"
#include "stage/diagnostics.h"
#include "stage/run_stage.h"
#include "stage/usage_screen.h"
#include "texts/texts.h"

namespace paklist {
namespace {

constexpr std::string_view kHelp = "--help";
constexpr std::string_view kVersion = "--version";
// The short forms count only alone, so a command line meant for the run that
// happens to begin with one still reaches the run.
constexpr std::string_view kShortHelp = "-h";
constexpr std::string_view kShortVersion = "-V";

// Plain lines, no cursor placement: the answer may go to a pager or a file.
std::string HelpText() {
  std::string text;
  for (const std::string& line : UsageLines()) text.append(line).push_back('\n');
  for (std::string_view line : texts::kHelpLinux) text.append(line).push_back('\n');
  return text;
}

std::string VersionText() {
  return std::string(texts::kProgram) + ' ' + std::string(texts::kVersion) + '\n';
}

}  // namespace

std::optional<int> AnswerStandardOption(int argc, const char* const* argv, int out,
                                        std::ostream& diagnostics) {
  if (argc < 2 || argv[1] == nullptr) return std::nullopt;
  const std::string_view first = argv[1];
  const bool alone = argc == 2;
  std::string answer;
  if (first == kHelp || (alone && first == kShortHelp)) {
    answer = HelpText();
  } else if (first == kVersion || (alone && first == kShortVersion)) {
    answer = VersionText();
  } else {
    return std::nullopt;
  }
  if (const int err = WriteAll(out, answer); err != 0) {
    WriteDiagnostic(diagnostics, StageName(RunStage::kOptions),
                    RunError(ErrorNumberFor(err), std::string(texts::kStandardOutput)));
    return HandlerOf(RunStage::kOptions).exit_status;
  }
  return 0;
}

}  // namespace paklist
