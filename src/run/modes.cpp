// SPDX-License-Identifier: MIT
#include "run/modes.h"

#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "run/options.h"

namespace paklist {
namespace {

// Decides the run's mode from the first argument alone and makes the command line from the others.
// The spelling must match a table entry exactly, case included; otherwise the mode is kRun and the
// argument stays in the command line.
struct ModeArgument {
  std::string_view argument;
  RunMode mode;
};

constexpr std::array<ModeArgument, 2> kModes = {{
    {"--dry-run", RunMode::kDryRun},
    {"--undo", RunMode::kUndo},
}};

}  // namespace

Invocation TakeInvocation(int argc, const char* const* argv) {
  if (argc >= 2 && argv[1] != nullptr) {
    const std::string_view first = argv[1];
    for (const ModeArgument& mode : kModes) {
      if (first != mode.argument) continue;
      // The program's name, then what follows the mode's argument.
      std::vector<const char*> rest{argv[0]};
      // TakeTypedCommandLine starts at index 1, so argv[0] fills the skipped place. With argc 2
      // this range is empty.
      rest.insert(rest.end(), argv + 2, argv + argc);
      return {mode.mode, TakeTypedCommandLine(static_cast<int>(rest.size()), rest.data())};
    }
  }
  return {RunMode::kRun, TakeTypedCommandLine(argc, argv)};
}

}  // namespace paklist
