// SPDX-License-Identifier: MIT
// The options stage on the real binary: the command lines a board may give
// and how each run ends.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <string>
#include <utility>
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
  std::string diagnostic;  // the whole line, "{ROOT}" for the board's host folder
  friend void PrintTo(const OptionsCase& c, std::ostream* out) { *out << c.name; }
};

std::string WithRoot(std::string text, const Board& board) {
  for (auto at = text.find("{ROOT}"); at != std::string::npos; at = text.find("{ROOT}")) {
    text.replace(at, 6, board.Root());
  }
  return text;
}

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

class OptionsStageRun : public ::testing::TestWithParam<OptionsCase> {
 protected:
  Board board_;
};

TEST_P(OptionsStageRun, EndsAsTheCommandLineDemands) {
  const OptionsCase& c = GetParam();
  board_.WriteDirectory(DirectoryLine("ABC.ZIP", "JOHN SMITH", '*') + "\r\n");

  const ProgramRun run = board_.Run(c.args, /*press_keys=*/true);

  ExpectFailedRun(run, c.status, WithRoot(c.diagnostic, board_));
  EXPECT_EQ(run.err, WithPid(WithRoot(c.diagnostic, board_) + "\n", run));
  EXPECT_EQ(run.out, std::string(kBannerTranscript) + c.transcript);
  // No stage after the options ran.
  EXPECT_THAT(board_.FilesBesideTheDirectory(), ::testing::ElementsAre("personal.fms"));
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
                    .diagnostic = "paklist: options: no /CFG: value (5)"},
        OptionsCase{.name = "NoCfg",
                    .args = {"/DOR:C:\\BOARD\\DORINFO1.DEF"},
                    .transcript = std::string(kUsageTranscript),
                    .status = 1,
                    .diagnostic = "paklist: options: no /CFG: value (5)"},
        // "/DOR:" first leaves "/CFG:" without the " /" that ends its value.
        OptionsCase{.name = "CfgWithoutEndMarker",
                    .args = {"/DOR:C:\\BOARD\\DORINFO1.DEF", "/CFG:C:\\BOARD\\PAKLIST.CFG"},
                    .transcript = std::string(kUsageTranscript),
                    .status = 1,
                    .diagnostic = "paklist: options: no /DOR: after the /CFG: value (5)"},
        // A short form of --help with more after it is a command line for
        // the run.
        OptionsCase{.name = "ShortHelpWithMore",
                    .args = {"-h", "/CFG:C:\\BOARD\\PAKLIST.CFG"},
                    .transcript = std::string(kUsageTranscript),
                    .status = 1,
                    .diagnostic = "paklist: options: no /DOR: after the /CFG: value (5)"},
        // A name the file rules refuse ends the run right after its echo.
        OptionsCase{
            .name = "BadConfigurationName",
            .args = {"/CFG:C:\\BOARD\\PAK+LIST.CFG", "/DOR:C:\\BOARD\\DORINFO1.DEF"},
            .transcript = "PAKLIST Config=C:\\BOARD\\PAK+LIST.CFG\n",
            .status = 1,
            .diagnostic = "paklist: options: Bad file name (64): C:\\\\BOARD\\\\PAK+LIST.CFG"},
        // On a drive a name is a DOS name: no name may begin with a dot.
        OptionsCase{
            .name = "DotNameOnADrive",
            .args = {"/CFG:C:\\BOARD\\.PAKLIST.CFG", "/DOR:C:\\BOARD\\DORINFO1.DEF"},
            .transcript = "PAKLIST Config=C:\\BOARD\\.PAKLIST.CFG\n",
            .status = 1,
            .diagnostic = "paklist: options: Bad file name (64): C:\\\\BOARD\\\\.PAKLIST.CFG"},
        OptionsCase{.name = "MissingDrive",
                    .args = {"/CFG:Q:\\PAKLIST.CFG", "/DOR:C:\\BOARD\\DORINFO1.DEF"},
                    .transcript = "PAKLIST Config=Q:\\PAKLIST.CFG\n",
                    .status = 1,
                    .diagnostic = "paklist: options: Device unavailable (68): Q:\\\\PAKLIST.CFG: "
                                  "PAKLIST_DRIVE_Q is not set"},
        // The configuration message and the common error exit.
        OptionsCase{
            .name = "MissingConfiguration",
            .args = {"/CFG:C:\\BOARD\\NONE.CFG", "/DOR:C:\\BOARD\\DORINFO1.DEF"},
            .transcript = "PAKLIST Config=C:\\BOARD\\NONE.CFG\n" +
                          std::string(kConfigurationFailedMessage) + kErrorExitTranscript,
            .status = 2,
            .diagnostic = "paklist: configuration: File not found (53): C:\\\\BOARD\\\\NONE.CFG: "
                          "{ROOT}/board/NONE.CFG"},
        // The existence test comes first: only its message is shown.
        OptionsCase{
            .name = "MissingConfigurationAndDor",
            .args = {"/CFG:C:\\BOARD\\NONE.CFG", "/NODE:1"},
            .transcript = "PAKLIST Config=C:\\BOARD\\NONE.CFG\n" +
                          std::string(kConfigurationFailedMessage) + kErrorExitTranscript,
            .status = 2,
            .diagnostic = "paklist: configuration: File not found (53): C:\\\\BOARD\\\\NONE.CFG: "
                          "{ROOT}/board/NONE.CFG"},
        // No "/DOR:": the caller message with the empty path, and no
        // "Dorinfo?.def=" line.
        OptionsCase{.name = "NoDor",
                    .args = {"/CFG:C:\\BOARD\\PAKLIST.CFG", "/NODE:1"},
                    .transcript = "PAKLIST Config=C:\\BOARD\\PAKLIST.CFG\n" +
                                  CallerFailedMessage("") + kErrorExitTranscript,
                    .status = 3,
                    .diagnostic = "paklist: caller: no /DOR: on the command line (52)"}),
    [](const auto& info) { return info.param.name; });

TEST(OptionsRun, LowerCaseOptionsAndHostPathsAreFound) {
  Board board;
  board.WriteDirectory(DirectoryLine("ABC.ZIP", "JOHN SMITH", '*') + "\r\n");
  const std::string config = board.ConfigurationFile();
  const std::string door_info = board.DoorInfoFile();
  // Longer than the 25 characters DOS boards were held to.
  ASSERT_GT(door_info.size(), 25u);

  const ProgramRun run = board.Run({"/cfg:" + config, "/dor:" + door_info});

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, WithPid(DeliveryNotice("C:\\FILES\\ABC.ZIP     \r\nC:\\FILES\\EPILOG\r\n",
                                            "JOHN SMITH"),
                             run));
  // Both values come out upper-cased; the lookup still finds the lower-case
  // names on disk.
  EXPECT_THAT(run.out, HasSubstr(Upper(config) + "\n"));
  EXPECT_THAT(run.out, HasSubstr("Dorinfo?.def=" + Upper(door_info) + "\n"));
  EXPECT_THAT(ReadFile(board.ListFile()),
              Optional(Eq("C:\\FILES\\ABC.ZIP     \r\nC:\\FILES\\EPILOG\r\n")));
}

// A host path on the command line is the file typed where a file has
// exactly that name, beside others that answer its upper-cased form (here
// PAKLIST.CFG, which names a directory the board does not have, or
// DORINFO1.DEF, for another caller). Only where none has is the name looked
// up, and then one file only may answer it, as for a name on a drive. The
// echo lines stay upper case.
struct TypedNameCase {
  std::string name;
  std::vector<std::string> args;          // "{ROOT}" for the board's host folder
  std::vector<std::string> planted = {};  // of PAKLIST.CFG and DORINFO1.DEF
  int status = 0;
  std::string diagnostic = {};  // for a failed run; "{UPPER}" for "{ROOT}" upper-cased
  friend void PrintTo(const TypedNameCase& c, std::ostream* out) { *out << c.name; }
};

class TypedName : public ::testing::TestWithParam<TypedNameCase> {};

TEST_P(TypedName, IsTheFileTypedOrTheOneThatAnswers) {
  const TypedNameCase& c = GetParam();
  Board board;
  board.WriteDirectory(DirectoryLine("ABC.ZIP", "JOHN SMITH", '*') + "\r\n");
  for (const std::string& planted : c.planted) {
    WriteFile(board.Host("board/" + planted), planted == "PAKLIST.CFG"
                                                  ? "C:\\FILES\\\r\nOTHER.FMS\r\n"
                                                  : DoorInfo("MARY", "JONES"));
  }
  std::vector<std::string> args;
  for (const std::string& arg : c.args) args.push_back(WithRoot(arg, board));
  auto expand = [&board](std::string text) {
    for (auto at = text.find("{UPPER}"); at != std::string::npos; at = text.find("{UPPER}")) {
      text.replace(at, 7, Upper(board.Root()));
    }
    return WithRoot(text, board);
  };

  const ProgramRun run = board.Run(args, /*press_keys=*/true);

  EXPECT_THAT(run.out, HasSubstr("PAKLIST Config=" + Upper(args[0].substr(5)) + "\n"));
  if (c.status != 0) {
    ExpectFailedRun(run, c.status, expand(c.diagnostic));
    EXPECT_FALSE(Exists(board.ListFile()));
    return;
  }
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string list = "C:\\FILES\\ABC.ZIP     \r\nC:\\FILES\\EPILOG\r\n";
  EXPECT_EQ(run.err, WithPid(DeliveryNotice(list, "JOHN SMITH"), run));
  EXPECT_THAT(ReadFile(board.ListFile()), Optional(Eq(list)));
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, TypedName,
    ::testing::Values(
        // The existence test and the open both take the file typed.
        TypedNameCase{.name = "ConfigurationAsTyped",
                      .args = {"/CFG:{ROOT}/board/paklist.cfg", "/DOR:C:\\BOARD\\DORINFO1.DEF"},
                      .planted = {"PAKLIST.CFG"}},
        TypedNameCase{.name = "DoorInfoAsTyped",
                      .args = {"/cfg:C:\\BOARD\\paklist.cfg", "/dor:{ROOT}/board/dorinfo1.def"},
                      .planted = {"DORINFO1.DEF"}},
        TypedNameCase{.name = "OneFileAnswers",
                      .args = {"/CFG:{ROOT}/board/Paklist.CFG", "/DOR:{ROOT}/board/Dorinfo1.def"}},
        TypedNameCase{
            .name = "ConfigurationTwoFilesAnswer",
            .args = {"/CFG:{ROOT}/board/Paklist.cfg", "/DOR:{ROOT}/board/dorinfo1.def"},
            .planted = {"PAKLIST.CFG"},
            .status = 1,
            .diagnostic =
                "paklist: options: Path/File access error (75): {UPPER}/BOARD/PAKLIST.CFG: "
                "{ROOT}/board/PAKLIST.CFG: {ROOT}/board/paklist.cfg answers the name too, "
                "in other letter case; remove the one that is not meant"},
        TypedNameCase{
            .name = "DoorInfoTwoFilesAnswer",
            .args = {"/CFG:{ROOT}/board/paklist.cfg", "/DOR:{ROOT}/board/DorInfo1.def"},
            .planted = {"DORINFO1.DEF"},
            .status = 3,
            .diagnostic =
                "paklist: caller: Path/File access error (75): {UPPER}/BOARD/DORINFO1.DEF: "
                "{ROOT}/board/DORINFO1.DEF: {ROOT}/board/dorinfo1.def answers the name too, "
                "in other letter case; remove the one that is not meant"},
        TypedNameCase{
            .name = "OnADriveTwoFilesAnswer",
            .args = {"/CFG:C:\\BOARD\\paklist.cfg", "/DOR:{ROOT}/board/dorinfo1.def"},
            .planted = {"PAKLIST.CFG"},
            .status = 1,
            .diagnostic =
                "paklist: options: Path/File access error (75): C:\\\\BOARD\\\\PAKLIST.CFG: "
                "{ROOT}/board/PAKLIST.CFG: {ROOT}/board/paklist.cfg answers the name too, "
                "in other letter case; remove the one that is not meant"}),
    [](const auto& info) { return info.param.name; });

// A name without a drive is a host path, with the host's rules: names DOS
// refused are found, and so are paths longer than DOS allowed.
class HostConfigurationName : public ::testing::TestWithParam<std::string> {};

TEST_P(HostConfigurationName, IsFound) {
  Board board;
  board.WriteDirectory(DirectoryLine("ABC.ZIP", "JOHN SMITH", '*') + "\r\n");
  const std::string config = board.Host("board/" + GetParam());
  WriteFile(config, "C:\\FILES\\\r\nPERSONAL.FMS\r\n");

  const ProgramRun run = board.Run({"/CFG:" + config, "/DOR:C:\\BOARD\\DORINFO1.DEF"});

  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, WithPid(DeliveryNotice("C:\\FILES\\ABC.ZIP     \r\nC:\\FILES\\EPILOG\r\n",
                                            "JOHN SMITH"),
                             run));
  EXPECT_THAT(ReadFile(board.ListFile()),
              Optional(Eq("C:\\FILES\\ABC.ZIP     \r\nC:\\FILES\\EPILOG\r\n")));
}

INSTANTIATE_TEST_SUITE_P(Names, HostConfigurationName,
                         ::testing::Values(".config/paklist/paklist.cfg", "paklist.door.cfg",
                                           "bbs+doors/p.cfg", "odd;name=[1],x.cfg",
                                           "a \"quoted\" name.cfg", "...",
                                           "long/" + std::string(150, 'l') + "/paklist.cfg"));

// --help, --version and their short forms, on the real binary.
struct AnswerRunCase {
  std::string name;
  std::vector<std::string> args;
  std::string out;
  friend void PrintTo(const AnswerRunCase& c, std::ostream* out) { *out << c.name; }
};

class AnswerRun : public ::testing::TestWithParam<AnswerRunCase> {};

TEST_P(AnswerRun, AnswersAndDoesNothingElse) {
  TempDir cwd;
  ProgramOptions options;
  options.cwd = cwd.path();
  const ProgramRun run = RunPaklist(GetParam().args, options);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, GetParam().out);
  EXPECT_EQ(run.err, "");
  EXPECT_THAT(ListFolder(cwd.path()), ::testing::IsEmpty());
}

const std::string kHelpOut = std::string(kUsageTranscript) + std::string(kHelpLinuxTranscript);

INSTANTIATE_TEST_SUITE_P(
    Options, AnswerRun,
    ::testing::Values(AnswerRunCase{"Help", {"--help"}, kHelpOut},
                      AnswerRunCase{"ShortHelp", {"-h"}, kHelpOut},
                      AnswerRunCase{"Version", {"--version"}, "paklist .90b1\n"},
                      AnswerRunCase{"ShortVersion", {"-V"}, "paklist .90b1\n"}),
    [](const auto& info) { return info.param.name; });

// A setting of no known value ends the run in the options stage, before any
// file is looked at, with a line that names it and its values.
struct SettingCase {
  std::string name;
  std::pair<std::string, std::string> setting;
  std::string diagnostic;
  friend void PrintTo(const SettingCase& c, std::ostream* out) { *out << c.name; }
};

class SettingRun : public ::testing::TestWithParam<SettingCase> {
 protected:
  Board board_;
};

TEST_P(SettingRun, OfNoKnownValueEndsTheRunInTheOptionsStage) {
  const SettingCase& c = GetParam();
  const std::string directory = DirectoryLine("ABC.ZIP", "JOHN SMITH", '*') + "\r\n";
  board_.WriteDirectory(directory);

  const ProgramRun run = board_.RunWith({c.setting});

  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, std::string(kBannerTranscript));
  EXPECT_EQ(run.err, WithPid(c.diagnostic + "\n", run));
  EXPECT_THAT(ReadFile(board_.DirectoryFile()), Optional(Eq(directory)));
  EXPECT_THAT(board_.FilesBesideTheDirectory(), ::testing::ElementsAre("personal.fms"));
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SettingRun,
    ::testing::Values(
        SettingCase{"MatchInUpperCase",
                    {"PAKLIST_MATCH", "FOLD"},
                    "paklist: options: Feature unavailable (73): PAKLIST_MATCH=FOLD: the values "
                    "are exact and fold"},
        SettingCase{"MatchEmpty",
                    {"PAKLIST_MATCH", ""},
                    "paklist: options: Feature unavailable (73): PAKLIST_MATCH=: the values are "
                    "exact and fold"},
        SettingCase{"MatchOther",
                    {"PAKLIST_MATCH", "ignore-case"},
                    "paklist: options: Feature unavailable (73): PAKLIST_MATCH=ignore-case: the "
                    "values are exact and fold"},
        SettingCase{"NameInUpperCase",
                    {"PAKLIST_NAME", "ALIAS"},
                    "paklist: options: Feature unavailable (73): PAKLIST_NAME=ALIAS: the values "
                    "are real and alias"},
        SettingCase{"NameOther",
                    {"PAKLIST_NAME", "handle\x1b"},
                    "paklist: options: Feature unavailable (73): PAKLIST_NAME=handle\\x1b: the "
                    "values are real and alias"}),
    [](const auto& info) { return info.param.name; });

// An answer that can't be written is a failure, and standard error says so.
struct UnwrittenRunCase {
  std::string name;
  std::string redirection;  // of the program's standard output, in sh
  std::string diagnostic;
  friend void PrintTo(const UnwrittenRunCase& c, std::ostream* out) { *out << c.name; }
};

class UnwrittenAnswerRun : public ::testing::TestWithParam<UnwrittenRunCase> {};

TEST_P(UnwrittenAnswerRun, FailsWithALineOnStandardError) {
  const UnwrittenRunCase& c = GetParam();
  // sh's exec keeps the process, so the line carries the id the run had.
  const ProgramRun run =
      RunProgram("/bin/sh", {"-c", "exec \"$0\" --help " + c.redirection, PaklistBinary()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, WithPid(c.diagnostic, run));
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, UnwrittenAnswerRun,
    ::testing::Values(
        UnwrittenRunCase{"ReadOnly", "1</dev/null",
                         "paklist: options: Path/File access error (75): standard output\n"},
        UnwrittenRunCase{"Closed", ">&-",
                         "paklist: options: Path/File access error (75): standard output\n"}),
    [](const auto& info) { return info.param.name; });

// --help into a pipe whose reader is gone, started with SIGPIPE at its
// default, as a shell that does not ignore it leaves it: the program ignores
// the signal itself before it writes, so the failed write is told and the
// status is 1, not a silent death by the signal.
TEST(UnreadAnswerRun, IntoAPipeWithoutReaderFailsWithALineOnStandardError) {
  const std::string binary = PaklistBinary();
  int out[2], err[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
  close(out[0]);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    execl(binary.c_str(), binary.c_str(), "--help", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  std::string logged;
  char buffer[512];
  for (ssize_t got; (got = read(err[0], buffer, sizeof buffer)) > 0;) logged.append(buffer, got);
  close(err[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(logged,
            WithPid("paklist: options: Path/File access error (75): standard output\n", pid));
}

}  // namespace
}  // namespace paklist::testing
