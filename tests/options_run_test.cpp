// SPDX-License-Identifier: MIT
// The options stage on the real binary: the command lines a board may give
// and how each run ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "support/board.h"

namespace paklist::testing {
namespace {

using ::testing::Eq;
using ::testing::HasSubstr;
using ::testing::Optional;

// The error exit: the bell line, then the exit screen.
const std::string kErrorExitTranscript =
    std::string(kBellTranscript) + std::string(kExitTranscript);

struct OptionsCase {
  std::string name;
  std::vector<std::string> args;
  std::string transcript;  // what follows the banner
  int status;
  std::string diagnostic;
  friend void PrintTo(const OptionsCase& c, std::ostream* out) { *out << c.name; }
};

class OptionsStageRun : public ::testing::TestWithParam<OptionsCase> {
 protected:
  Board board_;
};

TEST_P(OptionsStageRun, EndsAsTheCommandLineDemands) {
  const OptionsCase& c = GetParam();
  board_.WriteDirectory(DirectoryLine("ABC.ZIP", "JOHN SMITH", '*') + "\r\n");

  const ProgramRun run = board_.Run(c.args, /*press_keys=*/true);

  ExpectFailedRun(run, c.status, c.diagnostic);
  EXPECT_EQ(run.out, std::string(kBannerTranscript) + c.transcript);
  // No stage after the options ran.
  EXPECT_THAT(ListFolder(board_.Host("files")), ::testing::ElementsAre("personal.fms"));
  EXPECT_THAT(ListFolder(board_.Host("cwd")), ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, OptionsStageRun,
    ::testing::Values(
        // Usage screen, then the end at once: no bell, no exit screen.
        OptionsCase{.name = "NoArguments",
                    .args = {},
                    .transcript = std::string(kUsageTranscript),
                    .status = 1,
                    .diagnostic = "paklist: options: Illegal function call (5)"},
        OptionsCase{.name = "NoCfg",
                    .args = {"/DOR:C:\\BOARD\\DORINFO1.DEF"},
                    .transcript = std::string(kUsageTranscript),
                    .status = 1,
                    .diagnostic = "paklist: options: Illegal function call (5)"},
        // "/DOR:" first leaves "/CFG:" without the " /" that ends its value.
        OptionsCase{.name = "CfgWithoutEndMarker",
                    .args = {"/DOR:C:\\BOARD\\DORINFO1.DEF", "/CFG:C:\\BOARD\\PAKLIST.CFG"},
                    .transcript = std::string(kUsageTranscript),
                    .status = 1,
                    .diagnostic = "paklist: options: Illegal function call (5)"},
        // A name the file rules refuse ends the run right after its echo.
        OptionsCase{.name = "BadConfigurationName",
                    .args = {"/CFG:C:\\BOARD\\PAK+LIST.CFG", "/DOR:C:\\BOARD\\DORINFO1.DEF"},
                    .transcript = "PAKLIST Config=C:\\BOARD\\PAK+LIST.CFG\n",
                    .status = 1,
                    .diagnostic = "paklist: options: Bad file name (64)"},
        OptionsCase{.name = "MissingDrive",
                    .args = {"/CFG:Q:\\PAKLIST.CFG", "/DOR:C:\\BOARD\\DORINFO1.DEF"},
                    .transcript = "PAKLIST Config=Q:\\PAKLIST.CFG\n",
                    .status = 1,
                    .diagnostic = "paklist: options: Device unavailable (68)"},
        // The configuration message and the common error exit.
        OptionsCase{
            .name = "MissingConfiguration",
            .args = {"/CFG:C:\\BOARD\\NONE.CFG", "/DOR:C:\\BOARD\\DORINFO1.DEF"},
            .transcript = "PAKLIST Config=C:\\BOARD\\NONE.CFG\n"
                          "PAKLIST.CFG seems to be missing....\n" +
                          kErrorExitTranscript,
            .status = 2,
            .diagnostic = "paklist: configuration: File not found (53): C:\\BOARD\\NONE.CFG"},
        // The existence test comes first: only its message is shown.
        OptionsCase{
            .name = "MissingConfigurationAndDor",
            .args = {"/CFG:C:\\BOARD\\NONE.CFG", "/NODE:1"},
            .transcript = "PAKLIST Config=C:\\BOARD\\NONE.CFG\n"
                          "PAKLIST.CFG seems to be missing....\n" +
                          kErrorExitTranscript,
            .status = 2,
            .diagnostic = "paklist: configuration: File not found (53): C:\\BOARD\\NONE.CFG"},
        // No "/DOR:": the caller message with the empty path, and no
        // "Dorinfo?.def=" line.
        OptionsCase{.name = "NoDor",
                    .args = {"/CFG:C:\\BOARD\\PAKLIST.CFG", "/NODE:1"},
                    .transcript = "PAKLIST Config=C:\\BOARD\\PAKLIST.CFG\n"
                                  "PAKLIST is unable to find  or it may be corrupt.\n" +
                                  kErrorExitTranscript,
                    .status = 3,
                    .diagnostic = "paklist: caller: Bad file name or number (52)"}),
    [](const auto& info) { return info.param.name; });

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

TEST(OptionsRun, LowerCaseOptionsAndHostPathsAreFound) {
  Board board;
  board.WriteDirectory(DirectoryLine("ABC.ZIP", "JOHN SMITH", '*') + "\r\n");
  const std::string config = board.ConfigurationFile();
  const std::string door_info = board.DoorInfoFile();
  // Longer than the 25 characters DOS boards were held to.
  ASSERT_GT(door_info.size(), 25u);

  const ProgramRun run = board.Run({"/cfg:" + config, "/dor:" + door_info});

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // Both values come out upper-cased; the lookup still finds the lower-case
  // names on disk.
  EXPECT_THAT(run.out, HasSubstr(Upper(config) + "\n"));
  EXPECT_THAT(run.out, HasSubstr("Dorinfo?.def=" + Upper(door_info) + "\n"));
  EXPECT_THAT(ReadFile(board.ListFile()),
              Optional(Eq("C:\\FILES\\ABC.ZIP     \r\nC:\\FILES\\EPILOG\r\n")));
}

}  // namespace
}  // namespace paklist::testing
