// SPDX-License-Identifier: MIT
// The run as a whole on an in-memory screen and file system: the order of
// the stages, the dispatch of failures to the armed stage, the common error
// exit, the failure report and the break.
#include "run/run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sstream>
#include <string>

#include "run/options.h"
#include "stage/command_shell.h"
#include "support/board_lines.h"
#include "support/memory_file_system.h"
#include "support/memory_screen.h"
#include "support/scripted_keyboard.h"
#include "support/transcript.h"

namespace paklist {
namespace {

using testing::DirectoryLine;
using ::testing::HasSubstr;
using testing::MemoryFileSystem;
using ::testing::Not;

constexpr std::string_view kCrLf = "\r\n";

// The board lives in memory: /bbs holds the configuration and the door
// information file, /bbs/personal the directory, and the run starts in
// /bbs/node, where the list is made. The command line is upper-cased, so
// every run finds the lower-case names without regard to case.
class RunTest : public ::testing::Test {
 protected:
  RunTest() { files_.SetCurrentFolder("/bbs/node"); }

  // A board whose directory holds `lines` (each ended with CR LF).
  void MakeBoard(const std::vector<std::string>& lines) {
    std::string directory;
    for (const auto& line : lines) directory += line + std::string(kCrLf);
    files_.WriteFile(Personal("PERSONAL.FMS"), directory);
    files_.WriteFile("/bbs/paklist.cfg", "/bbs/personal/\r\nPERSONAL.FMS\r\n");
    files_.WriteFile("/bbs/dorinfo1.def",
                     "BBS\r\nSYS\r\nOP\r\nCOM1\r\n38400\r\n0\r\nJOHN\r\nSMITH\r\n");
  }
  static std::string Personal(std::string_view name) {
    return "/bbs/personal/" + std::string(name);
  }
  std::optional<std::string> ReadFile(const std::string& path) { return files_.ReadFile(path); }

  int Execute(const std::string& command_line) {
    Services services{console_, channels_, finder_, shell_, lock_, watch_, diagnostics_};
    paklist::Run run(services, TakeCommandLine(command_line));
    return run.Execute();
  }
  int ExecuteOnBoard() { return Execute("/CFG:/bbs/paklist.cfg /DOR:/bbs/dorinfo1.def"); }

  // Rows 1 to 24 blank but the two lines of the exit screen.
  void ExpectExitScreenAlone() {
    for (int row = 1; row <= 24; ++row) {
      if (row == 12) {
        EXPECT_EQ(screen_.TrimmedRow(12), std::string(25, ' ') + "Thank you for using PAKLIST");
      } else if (row == 13) {
        EXPECT_EQ(screen_.TrimmedRow(13),
                  std::string(21, ' ') + "Another FINE User-Developed Program");
      } else {
        EXPECT_EQ(screen_.TrimmedRow(row), "") << "row " << row;
      }
    }
    EXPECT_EQ(screen_.At(12, 26).colours, (Colours{15, 0}));
  }
  int Count(std::string_view text) {
    int count = 0;
    for (auto at = screen_.History().find(text); at != std::string::npos;
         at = screen_.History().find(text, at + 1)) {
      ++count;
    }
    return count;
  }

  MemoryFileSystem files_;
  testing::MemoryScreen screen_;
  testing::ScriptedKeyboard keyboard_;
  volatile std::sig_atomic_t flag_ = 0;
  BreakWatch watch_{flag_};
  Console console_{screen_, keyboard_, watch_};
  DosNames names_{files_, DriveMap{}};
  TextChannels channels_{files_, names_, watch_};
  FileFinder finder_{files_, names_};
  CommandShell shell_{files_, names_, console_, watch_};
  FolderLock lock_{files_, names_};
  std::ostringstream diagnostics_;
};

TEST_F(RunTest, GoesThroughTheStagesInOrder) {
  MakeBoard({DirectoryLine("A.ZIP", "  JOHN SMITH", '*'), DirectoryLine("B.ZIP", "MARY", '*')});
  EXPECT_EQ(ExecuteOnBoard(), 0);
  const std::string p = Personal("");
  EXPECT_EQ(screen_.History(), std::string(testing::kBannerTranscript) +
                                   "PAKLIST Config=/BBS/PAKLIST.CFG\n"
                                   "Dorinfo?.def=/BBS/DORINFO1.DEF\n"
                                   "Personal Files Path=/bbs/personal/\n"
                                   "Personal FMS=PERSONAL.FMS\n" +
                                   testing::BackupTranscript(p, "PERSONAL.FMS") +
                                   testing::CopyBackTranscript(p, "PERSONAL.FMS") +
                                   std::string(testing::kExitTranscript));
  ExpectExitScreenAlone();
  EXPECT_EQ(screen_.Bells(), 0);
  EXPECT_TRUE(keyboard_.pauses.empty());
  EXPECT_EQ(ReadFile("/bbs/node/PAKLIST.LST"), p + "A.ZIP       \r\n" + p + "EPILOG\r\n");
  EXPECT_EQ(diagnostics_.str(), "");
}

TEST_F(RunTest, StageFailureShowsItsMessageThenTheErrorExit) {
  files_.MakeFolder("/bbs/node/PAKLIST.LST");  // can't be opened for output
  MakeBoard({DirectoryLine("A.ZIP", "JOHN SMITH", '*')});
  EXPECT_EQ(ExecuteOnBoard(), 5);
  const std::string p = Personal("");
  EXPECT_THAT(screen_.History(),
              HasSubstr("PAKLIST ran into problems while opening files.  During this stage the\n"
                        "PAKLIST.NEW file is opened for output, the PAKLIST.LST file is opened\n"
                        "for output and the " +
                        p +
                        "PERSONAL.FMS is opened \n"
                        "for input in shared mode.\n"
                        "\n"  // the bell line
                        "Thank you for using PAKLIST\n"));
  EXPECT_EQ(screen_.Bells(), 1);
  ASSERT_EQ(keyboard_.pauses.size(), 1u);
  EXPECT_EQ(keyboard_.pauses[0], std::chrono::seconds(5));
  for (int channel = 1; channel <= 3; ++channel) EXPECT_FALSE(channels_.IsOpen(channel));
  ExpectExitScreenAlone();
  EXPECT_EQ(diagnostics_.str(), "paklist: opening: Path/File access error (75): PAKLIST.LST\n");
}

TEST_F(RunTest, FailureDuringTheErrorExitShowsTheMessageAgain) {
  // Both outputs go to a full disk: the scan's flush of PAKLIST.NEW fails
  // first; then the error exit's close of the list fails too.
  std::vector<std::string> lines(4000, DirectoryLine("A.ZIP", "JOHN SMITH", '*'));
  MakeBoard(lines);
  files_.Fail(MemoryFileSystem::Operation::kWrite, Personal("PAKLIST.NEW"), ENOSPC);
  files_.Fail(MemoryFileSystem::Operation::kWrite, "/bbs/node/PAKLIST.LST", ENOSPC);
  const std::string before = *ReadFile(Personal("PERSONAL.FMS"));

  EXPECT_EQ(ExecuteOnBoard(), 7);
  EXPECT_EQ(Count("PAKLIST ran into problems while attempting to write its PAKLIST.LST\n"
                  "file which is the list of files to be added to the .QWK\n"),
            2);
  EXPECT_EQ(screen_.Bells(), 2);
  EXPECT_EQ(keyboard_.pauses.size(), 2u);
  ExpectExitScreenAlone();
  EXPECT_EQ(ReadFile(Personal("PERSONAL.FMS")), before);
  EXPECT_THAT(diagnostics_.str(), HasSubstr("paklist: list writing: Disk full (61)"));
}

TEST_F(RunTest, FailureWhileAHandlerPrintsEndsWithTheFailureReport) {
  MakeBoard({});
  files_.WriteFile("/bbs/paklist.cfg", "one line only\r\n");
  screen_.OnWrite([](std::string_view text) {
    if (text.find("seems to be missing") != std::string_view::npos) RaiseError(57);
  });
  keyboard_.interactive = true;
  EXPECT_EQ(ExecuteOnBoard(), 255);
  EXPECT_THAT(
      screen_.History(),
      HasSubstr("\n\nDevice I/O error while reporting a failure of the configuration stage\n"
                "\nHit any key to return to system\n"));
  EXPECT_EQ(keyboard_.keys_taken, 1);
  EXPECT_EQ(screen_.Bells(), 0);
  EXPECT_TRUE(keyboard_.pauses.empty());
  EXPECT_THAT(screen_.History(), Not(HasSubstr("Thank you")));
  EXPECT_FALSE(channels_.IsOpen(1));
}

TEST_F(RunTest, FailureBeforeTheOptionsStageIsNotHandled) {
  screen_.OnWrite([](std::string_view text) {
    if (text.starts_with("(Debugging")) RaiseError(57);
  });
  EXPECT_EQ(Execute("/CFG:X /DOR:Y"), 255);
  EXPECT_THAT(screen_.History(), HasSubstr("Device I/O error at the start of the run\n"));
  EXPECT_THAT(screen_.History(), Not(HasSubstr("Hit any key")));  // output is not a person
  EXPECT_THAT(screen_.History(), Not(HasSubstr("PAKLIST Config=")));
}

struct OptionsCase {
  const char* label;
  std::string command_line;
  bool usage;
  std::string echo = {};  // the value echoed, when the run ends right after it
  friend void PrintTo(const OptionsCase& c, std::ostream* out) { *out << c.label; }
};

class OptionsHandler : public RunTest, public ::testing::WithParamInterface<OptionsCase> {};

TEST_P(OptionsHandler, EndsTheRunAtOnce) {
  EXPECT_EQ(Execute(GetParam().command_line), 1);
  EXPECT_EQ(Count("Here is how to invoke PAKLIST:"), GetParam().usage ? 1 : 0);
  if (GetParam().usage) {
    EXPECT_EQ(screen_.TrimmedRow(6), "Here is how to invoke PAKLIST:");
    EXPECT_EQ(screen_.CursorRow(), 17);
    EXPECT_EQ(screen_.TrimmedRow(15),
              "C:\\Utility\\Paklist C:\\Utility\\Paklist.Cfg C:\\Rbbs\\Dorinfo%node%.Def");
  } else {
    // Nothing after the echo of the value.
    EXPECT_THAT(screen_.History(), ::testing::EndsWith("PAKLIST Config=" + GetParam().echo + "\n"));
  }
  EXPECT_EQ(screen_.Bells(), 0);
  EXPECT_TRUE(keyboard_.pauses.empty());
  EXPECT_THAT(screen_.History(), Not(HasSubstr("Thank you")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OptionsHandler,
    ::testing::Values(
        OptionsCase{.label = "EmptyCommandLine", .command_line = "", .usage = true},
        OptionsCase{.label = "NoEndMarker", .command_line = "/CFG:PAKLIST.CFG", .usage = true},
        OptionsCase{.label = "BadName",
                    .command_line = "/CFG:pak+list.cfg /DOR:X",
                    .usage = false,
                    .echo = "PAK+LIST.CFG"},
        OptionsCase{.label = "MissingDrive",
                    .command_line = "/CFG:Q:\\PAKLIST.CFG /DOR:X",
                    .usage = false,
                    .echo = "Q:\\PAKLIST.CFG"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(RunTest, MissingConfigurationFileTakesTheErrorExit) {
  EXPECT_EQ(Execute("/CFG:/bbs/none.cfg /DOR:X"), 2);
  EXPECT_THAT(screen_.History(), HasSubstr("PAKLIST.CFG seems to be missing....\n\nThank you"));
  EXPECT_THAT(screen_.History(), Not(HasSubstr("Dorinfo?.def=")));
  EXPECT_EQ(screen_.Bells(), 1);
  EXPECT_EQ(keyboard_.pauses.size(), 1u);
}

TEST_F(RunTest, MissingDoorInfoOptionShowsTheCallerMessage) {
  MakeBoard({});
  EXPECT_EQ(Execute("/CFG:/bbs/paklist.cfg /X"), 3);
  EXPECT_THAT(screen_.History(), HasSubstr("\nPAKLIST is unable to find  or it may be corrupt.\n"));
  EXPECT_THAT(screen_.History(), Not(HasSubstr("Dorinfo?.def=")));
}

TEST_F(RunTest, DirectoryWrittenDuringTheRunIsLeftAsTheBoardLeftIt) {
  MakeBoard({DirectoryLine("A.ZIP", "JOHN SMITH", '*')});
  const std::string appended = DirectoryLine("NEW.ZIP", "MARY", '*') + "\r\n";
  // The board adds an entry after the scan has read the file.
  screen_.OnWrite([this, &appended](std::string_view text) {
    if (text.find("PAKLIST.NEW ") != std::string_view::npos) {
      files_.WriteFile(Personal("PERSONAL.FMS"), *ReadFile(Personal("PAKLIST.OLD")) + appended);
    }
  });
  EXPECT_EQ(ExecuteOnBoard(), 8);
  EXPECT_THAT(screen_.History(), HasSubstr("PAKLIST had problems copying PAKLIST.NEW as "));
  EXPECT_EQ(ReadFile(Personal("PERSONAL.FMS")), *ReadFile(Personal("PAKLIST.OLD")) + appended);
  EXPECT_THAT(diagnostics_.str(), HasSubstr("paklist: copy-back: Permission denied (70): "));
}

TEST_F(RunTest, NameThatLeavesTheFolderIsNeitherListedNorMarked) {
  const std::string hostile = DirectoryLine("../../ETC/X", "JOHN SMITH", '*');
  MakeBoard({hostile, DirectoryLine("A.ZIP", "JOHN SMITH", '*')});
  EXPECT_EQ(ExecuteOnBoard(), 0);
  const std::string p = Personal("");
  EXPECT_EQ(ReadFile("/bbs/node/PAKLIST.LST"), p + "A.ZIP       \r\n" + p + "EPILOG\r\n");
  std::string taken = DirectoryLine("A.ZIP", "JOHN SMITH", '!');
  EXPECT_EQ(ReadFile(Personal("PERSONAL.FMS")), hostile + "\r\n" + taken + "\r\n");
  EXPECT_EQ(diagnostics_.str(),
            "paklist: list writing: not listed, its name leaves the personal files folder: "
            "../../ETC/X \n");
}

TEST_F(RunTest, AnotherNodeHoldingTheFolderFailsTheBackup) {
  MakeBoard({DirectoryLine("A.ZIP", "JOHN SMITH", '*')});
  const std::string before = *ReadFile(Personal("PERSONAL.FMS"));
  FolderLock other(files_, names_);
  other.Acquire(Personal("PERSONAL.FMS"), std::chrono::milliseconds(0));
  EXPECT_EQ(ExecuteOnBoard(), 4);
  EXPECT_THAT(
      screen_.History(),
      HasSubstr("\nPAKLIST had a problem copying /bbs/personal/PERSONAL.FMS to PAKLIST.OLD\n"));
  EXPECT_THAT(screen_.History(), Not(HasSubstr("Copying ")));
  EXPECT_EQ(diagnostics_.str(),
            "paklist: backup: Permission denied (70): /bbs/personal: another run holds the "
            "personal files folder\n");
  EXPECT_EQ(ReadFile(Personal("PERSONAL.FMS")), before);
  EXPECT_FALSE(files_.Exists(Personal("PAKLIST.OLD")));
}

struct BreakCase {
  const char* label;
  int signal;
  bool interactive;
  int status;
  bool waits_for_key;
  friend void PrintTo(const BreakCase& c, std::ostream* out) { *out << c.label; }
};

class BreakTest : public RunTest, public ::testing::WithParamInterface<BreakCase> {};

TEST_P(BreakTest, StopsAtTheNextStepWithoutReplacingTheDirectory) {
  const BreakCase& c = GetParam();
  MakeBoard({DirectoryLine("A.ZIP", "JOHN SMITH", '*')});
  const std::string before = *ReadFile(Personal("PERSONAL.FMS"));
  keyboard_.interactive = c.interactive;
  // The break comes while the copy-back's line is shown, right after the scan.
  screen_.OnWrite([this, signal = c.signal](std::string_view text) {
    if (text.find("PAKLIST.NEW ") != std::string_view::npos) flag_ = signal;
  });
  EXPECT_EQ(ExecuteOnBoard(), c.status);
  const std::string& history = screen_.History();
  EXPECT_THAT(history, HasSubstr("PERSONAL.FMS\n*Break*"));  // at the cursor, no line end first
  EXPECT_EQ(Count("Hit any key to return to system"), c.waits_for_key ? 1 : 0);
  EXPECT_EQ(keyboard_.keys_taken, c.waits_for_key ? 1 : 0);
  EXPECT_GE(keyboard_.discards, 1);
  EXPECT_THAT(history, Not(HasSubstr("Thank you")));
  EXPECT_EQ(ReadFile(Personal("PERSONAL.FMS")), before);
  EXPECT_TRUE(files_.Exists(Personal("PAKLIST.NEW")));
}

INSTANTIATE_TEST_SUITE_P(Signals, BreakTest,
                         ::testing::Values(BreakCase{"CtrlCAtATerminal", SIGINT, true, 130, true},
                                           BreakCase{"CtrlCRedirected", SIGINT, false, 130, false},
                                           BreakCase{"Terminated", SIGTERM, true, 143, false},
                                           BreakCase{"LineDropped", SIGHUP, true, 129, false}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace paklist
