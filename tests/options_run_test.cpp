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

constexpr std::string_view kErrorExitTranscript =
    "\n"  // the bell line
    "Thank you for using PAKLIST\n"
    "       Another FINE User-Developed Program\n";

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
        OptionsCase{"NoArguments",
                    {},
                    std::string(kUsageTranscript),
                    1,
                    "paklist: options: Illegal function call (5)"},
        OptionsCase{"NoCfg",
                    {"/DOR:C:\\BOARD\\DORINFO1.DEF"},
                    std::string(kUsageTranscript),
                    1,
                    "paklist: options: Illegal function call (5)"},
        // "/DOR:" first leaves "/CFG:" without the " /" that ends its value.
        OptionsCase{"CfgWithoutEndMarker",
                    {"/DOR:C:\\BOARD\\DORINFO1.DEF", "/CFG:C:\\BOARD\\PAKLIST.CFG"},
                    std::string(kUsageTranscript),
                    1,
                    "paklist: options: Illegal function call (5)"},
        // A name the file rules refuse ends the run right after its echo.
        OptionsCase{"BadConfigurationName",
                    {"/CFG:C:\\BOARD\\PAK+LIST.CFG", "/DOR:C:\\BOARD\\DORINFO1.DEF"},
                    "PAKLIST Config=C:\\BOARD\\PAK+LIST.CFG\n",
                    1,
                    "paklist: options: Bad file name (64)"},
        OptionsCase{"MissingDrive",
                    {"/CFG:Q:\\PAKLIST.CFG", "/DOR:C:\\BOARD\\DORINFO1.DEF"},
                    "PAKLIST Config=Q:\\PAKLIST.CFG\n",
                    1,
                    "paklist: options: Device unavailable (68)"},
        // The configuration message and the common error exit.
        OptionsCase{"MissingConfiguration",
                    {"/CFG:C:\\BOARD\\NONE.CFG", "/DOR:C:\\BOARD\\DORINFO1.DEF"},
                    "PAKLIST Config=C:\\BOARD\\NONE.CFG\n"
                    "PAKLIST.CFG seems to be missing....\n" +
                        std::string(kErrorExitTranscript),
                    2,
                    "paklist: configuration: File not found (53): C:\\BOARD\\NONE.CFG"},
        // The existence test comes first: only its message is shown.
        OptionsCase{"MissingConfigurationAndDor",
                    {"/CFG:C:\\BOARD\\NONE.CFG", "/NODE:1"},
                    "PAKLIST Config=C:\\BOARD\\NONE.CFG\n"
                    "PAKLIST.CFG seems to be missing....\n" +
                        std::string(kErrorExitTranscript),
                    2,
                    "paklist: configuration: File not found (53): C:\\BOARD\\NONE.CFG"},
        // No "/DOR:": the caller message with the empty path, and no
        // "Dorinfo?.def=" line.
        OptionsCase{"NoDor",
                    {"/CFG:C:\\BOARD\\PAKLIST.CFG", "/NODE:1"},
                    "PAKLIST Config=C:\\BOARD\\PAKLIST.CFG\n"
                    "PAKLIST is unable to find  or it may be corrupt.\n" +
                        std::string(kErrorExitTranscript),
                    3,
                    "paklist: caller: Bad file name or number (52)"}),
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
