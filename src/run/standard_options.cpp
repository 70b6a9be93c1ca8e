// SPDX-License-Identifier: MIT
#include "run/standard_options.h"

#include <string>
#include <string_view>

#include "stage/usage_screen.h"
#include "texts/texts.h"

namespace paklist {
namespace {

constexpr std::string_view kHelp = "--help";
constexpr std::string_view kVersion = "--version";

}  // namespace

std::optional<int> AnswerStandardOption(int argc, const char* const* argv, std::ostream& out) {
  if (argc < 2 || argv[1] == nullptr) return std::nullopt;
  const std::string_view first = argv[1];
  if (first == kHelp) {
    // Plain lines, no cursor placement: the answer may go to a pager or a file.
    for (const std::string& line : UsageLines()) out << line << '\n';
  } else if (first == kVersion) {
    out << texts::kProgram << ' ' << texts::kVersion << '\n';
  } else {
    return std::nullopt;
  }
  out.flush();
  return out ? 0 : 1;
}

}  // namespace paklist
