// SPDX-License-Identifier: MIT
#include "run/standard_options.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/board.h"

namespace paklist {
namespace {

struct AnswerCase {
  const char* label;
  std::vector<const char*> arguments;  // after the program's name
  std::optional<int> status;           // nothing: the run takes the command line
  std::string output;
  friend void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.label; }
};

class StandardOptions : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(StandardOptions, AnswersOnlyTheFirstArgument) {
  const AnswerCase& c = GetParam();
  std::vector<const char*> argv = {"paklist"};
  argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
  std::ostringstream out;
  EXPECT_EQ(AnswerStandardOption(static_cast<int>(argv.size()), argv.data(), out), c.status);
  EXPECT_EQ(out.str(), c.output);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StandardOptions,
    ::testing::Values(
        AnswerCase{"Help", {"--help"}, 0, std::string(testing::kUsageTranscript)},
        AnswerCase{"Version", {"--version"}, 0, "paklist .90b1\n"},
        AnswerCase{"HelpWithMore", {"--help", "/CFG:X"}, 0, std::string(testing::kUsageTranscript)},
        AnswerCase{"NoArguments", {}, std::nullopt, ""},
        AnswerCase{
            "BoardCommandLine", {"/CFG:C:\\PAK.CFG", "/DOR:C:\\DORINFO1.DEF"}, std::nullopt, ""},
        AnswerCase{"HelpNotFirst", {"/CFG:X", "--help"}, std::nullopt, ""},
        AnswerCase{"UpperCase", {"--HELP"}, std::nullopt, ""},
        AnswerCase{"ShortForm", {"-h"}, std::nullopt, ""},
        AnswerCase{"LongerWord", {"--versions"}, std::nullopt, ""}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return info.param.label; });

TEST(StandardOptions, AnswerThatCannotBeWrittenIsAFailure) {
  const char* argv[] = {"paklist", "--version"};
  std::ostringstream out;
  out.setstate(std::ios::badbit);
  EXPECT_EQ(AnswerStandardOption(2, argv, out), 1);
}

}  // namespace
}  // namespace paklist
