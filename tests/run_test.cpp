// SPDX-License-Identifier: MIT
// The run as a whole on an in-memory screen and file system: the order of
// the stages, the dispatch of failures to the armed stage, the common error
// exit, the failure report and the break.
#include "run/run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <functional>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "run/options.h"
#include "services/durable_copy.h"
#include "stage/command_shell.h"
#include "support/board_lines.h"
#include "support/fake_process_identity.h"
#include "support/fake_wait_clock.h"
#include "support/memory_file_system.h"
#include "support/memory_screen.h"
#include "support/memory_services.h"
#include "support/program_runner.h"
#include "support/scripted_keyboard.h"
#include "support/transcript.h"

namespace paklist {
namespace {

using testing::DirectoryLine;
using ::testing::HasSubstr;
using testing::MemoryFileSystem;
using ::testing::Not;

constexpr std::string_view kCrLf = "\r\n";

// What a run that listed A.ZIP on the board says once it has let go of the
// folder: what it listed, as the list names it, and that a Linux packer
// would not open that name (its columns keep their blanks).
constexpr std::string_view kListedA =
    "paklist: list: 1 file(s) for JOHN SMITH: /bbs/personal/A.ZIP       \n"
    "paklist: list: PAKLIST.LST names files a Linux packer cannot open as written; set "
    "PAKLIST_LIST=host\n";

// The board lives in memory: /bbs holds the configuration and the door
// information file, /bbs/personal the directory, and the run starts in
// /bbs/node, where the list is made. The command line is upper-cased, so
// every run finds the lower-case names without regard to case.
class RunTest : public ::testing::Test, protected testing::MemoryServices {
 protected:
  RunTest() { files_.SetCurrentFolder("/bbs/node"); }

  // A board whose directory holds `lines` (each ended with CR LF).
  void MakeBoard(const std::vector<std::string>& lines) {
    std::string directory;
    for (const auto& line : lines) {
      directory += line + std::string(kCrLf);
      // The entry's file is there, unless its name could not be one.
      const std::string name = line.substr(0, line.find(' '));
      if (name.find('/') == std::string::npos) files_.WriteFile(Personal(name), "bytes of " + name);
    }
    files_.WriteFile(Personal("PERSONAL.FMS"), directory);
    files_.WriteFile("/bbs/paklist.cfg", "/bbs/personal/\r\nPERSONAL.FMS\r\n");
    files_.WriteFile("/bbs/dorinfo1.def",
                     "BBS\r\nSYS\r\nOP\r\nCOM1\r\n38400\r\n0\r\nJOHN\r\nSMITH\r\n");
  }
  static std::string Personal(std::string_view name) {
    return "/bbs/personal/" + std::string(name);
  }
  std::optional<std::string> ReadFile(const std::string& path) { return files_.ReadFile(path); }
  // Log lines written "paklist: ...", as this process writes them.
  static std::string Logged(std::string_view lines) { return testing::WithPid(lines, getpid()); }

  int Execute(const std::string& command_line) {
    paklist::Run run(services(), TakeTypedCommandLine(command_line));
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
  EXPECT_EQ(diagnostics_.str(), Logged(kListedA));
}

TEST_F(RunTest, StageFailureShowsItsMessageThenTheErrorExit) {
  files_.MakeFolder("/bbs/node/PAKLIST.LST");  // can't be opened for output
  MakeBoard({DirectoryLine("A.ZIP", "JOHN SMITH", '*')});
  EXPECT_EQ(ExecuteOnBoard(), 5);
  EXPECT_THAT(screen_.History(), HasSubstr(testing::OpeningFailedMessage(Personal("PERSONAL.FMS")) +
                                           std::string(testing::kBellTranscript) +
                                           std::string(testing::kExitTranscript)));
  EXPECT_EQ(screen_.Bells(), 1);
  ASSERT_EQ(keyboard_.pauses.size(), 1u);
  EXPECT_EQ(keyboard_.pauses[0], std::chrono::seconds(5));
  // PAKLIST.NEW, opened first, was let go of without a write.
  EXPECT_THAT(files_.Log(), ::testing::Contains("drop output /bbs/personal/PAKLIST.NEW"));
  ExpectExitScreenAlone();
  EXPECT_EQ(diagnostics_.str(),
            Logged("paklist: opening: Path/File access error (75): PAKLIST.LST\n"));
}

// The backup's copy goes on while the scan reads, so that its failure is
// known only once the scan has begun. It is the backup's all the same: its
// status and message, no list, the directory as it was, and nothing the scan
// would have told (a name that leaves the folder) told before it.
TEST_F(RunTest, ABackupThatFailsWhileTheScanReadsIsTheBackupsFailure) {
  MakeBoard({DirectoryLine("..\\SECRET.TX", "JOHN SMITH", '*'),
             DirectoryLine("A.ZIP", "JOHN SMITH", '*')});
  const std::string before = *ReadFile(Personal("PERSONAL.FMS"));
  files_.Fail(MemoryFileSystem::Operation::kCopy, Personal("PAKLIST.OLD"), EIO);
  EXPECT_EQ(ExecuteOnBoard(), 4);
  EXPECT_EQ(Count(testing::BackupFailedMessage(Personal("PERSONAL.FMS"))), 1);
  EXPECT_EQ(diagnostics_.str(),
            Logged("paklist: backup: Device I/O error (57): /bbs/personal/PAKLIST.OLD\n"));
  EXPECT_EQ(ReadFile(Personal("PERSONAL.FMS")), before);
  EXPECT_FALSE(files_.Exists("/bbs/node/PAKLIST.LST"));
  EXPECT_FALSE(files_.Exists(Personal("PAKLIST.OLD")));
}

// Both outputs go to a full disk: the scan's write of PAKLIST.NEW (a
// buffer's worth of lines) fails first, while the list's lines for one in
// eight of them still fit in its buffer. The list's buffered bytes are then
// discarded with the scan's other files before the lock goes (another
// node's run may use the folder as soon as it has), so the error exit has
// nothing left to write, and the message comes once; it came twice when the
// error exit's close still wrote the list out.
TEST_F(RunTest, FullDiskInTheScanShowsTheMessageOnce) {
  // One line in eight for the caller: the list's buffer, smaller than
  // PAKLIST.NEW's first write, still fills after it.
  std::vector<std::string> lines;
  lines.reserve(4000);
  for (int i = 0; i < 4000; ++i) {
    lines.push_back(DirectoryLine("A.ZIP", i % 8 == 0 ? "JOHN SMITH" : "MARY JONES", '*'));
  }
  MakeBoard(lines);
  files_.Fail(MemoryFileSystem::Operation::kWrite, Personal("PAKLIST.NEW"), ENOSPC);
  files_.Fail(MemoryFileSystem::Operation::kWrite, TemporaryNameFor("/bbs/node/PAKLIST.LST"),
              ENOSPC);
  const std::string before = *ReadFile(Personal("PERSONAL.FMS"));

  EXPECT_EQ(ExecuteOnBoard(), 7);
  EXPECT_EQ(Count(testing::kListWritingFailedMessage), 1);
  EXPECT_EQ(screen_.Bells(), 1);
  EXPECT_EQ(keyboard_.pauses.size(), 1u);
  ExpectExitScreenAlone();
  EXPECT_EQ(ReadFile(Personal("PERSONAL.FMS")), before);
  EXPECT_EQ(diagnostics_.str(),
            Logged("paklist: list writing: Disk full (61): /bbs/personal/PAKLIST.NEW\n"));
  EXPECT_FALSE(files_.Exists(TemporaryNameFor("/bbs/node/PAKLIST.LST")));
}

// A failure in the error exit itself (here the removal of the list that was
// never delivered) is handled as any other: the message again, then the
// error exit once more.
TEST_F(RunTest, FailureDuringTheErrorExitShowsTheMessageAgain) {
  MakeBoard({DirectoryLine("A.ZIP", "JOHN SMITH", '*')});
  files_.Fail(MemoryFileSystem::Operation::kCopy, Personal("PERSONAL.FMS"), EIO);
  files_.Fail(MemoryFileSystem::Operation::kRemove, "/bbs/node/PAKLIST.LST", EACCES);

  EXPECT_EQ(ExecuteOnBoard(), 8);
  EXPECT_EQ(Count(testing::CopyBackFailedMessage(Personal("PERSONAL.FMS"))), 2);
  EXPECT_EQ(screen_.Bells(), 2);
  EXPECT_EQ(keyboard_.pauses.size(), 2u);
  ExpectExitScreenAlone();
  EXPECT_EQ(diagnostics_.str(),
            Logged("paklist: copy-back: Device I/O error (57): /bbs/personal/PERSONAL.FMS\n"
                   "paklist: copy-back: Permission denied (70): PAKLIST.LST\n"));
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
  EXPECT_THAT(files_.Log(), ::testing::Contains("close input /bbs/paklist.cfg"));
}

// An allocation that fails is the out-of-memory error of the stage it fails
// in: that stage's line in the log, its message and its status; before any
// stage, the failure report. Nothing is marked and no list is left.
struct MemoryCase {
  const char* label;
  std::function<void(MemoryFileSystem&, testing::MemoryScreen&)> fault;
  int status;
  std::string shown;
  std::string line;  // written "paklist: ..."
  friend void PrintTo(const MemoryCase& c, std::ostream* out) { *out << c.label; }
};

class OutOfMemory : public RunTest, public ::testing::WithParamInterface<MemoryCase> {};

TEST_P(OutOfMemory, IsTheArmedStagesFailure) {
  const MemoryCase& c = GetParam();
  MakeBoard({DirectoryLine("A.ZIP", "JOHN SMITH", '*')});
  const std::string before = *ReadFile(Personal("PERSONAL.FMS"));
  c.fault(files_, screen_);
  EXPECT_EQ(ExecuteOnBoard(), c.status);
  EXPECT_THAT(screen_.History(), HasSubstr(c.shown));
  EXPECT_EQ(diagnostics_.str(), Logged(c.line));
  EXPECT_EQ(ReadFile(Personal("PERSONAL.FMS")), before);
  EXPECT_THAT(files_.Names("/bbs/node"), ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutOfMemory,
    ::testing::Values(
        MemoryCase{.label = "BeforeAnyStage",
                   .fault =
                       [](MemoryFileSystem&, testing::MemoryScreen& screen) {
                         screen.OnWrite([](std::string_view text) {
                           if (text.starts_with("(Debugging")) throw std::bad_alloc();
                         });
                       },
                   .status = 255,
                   .shown = "\nOut of memory at the start of the run\n",
                   .line = "paklist: at the start of the run: Out of memory (7)\n"},
        MemoryCase{.label = "ReadingTheConfiguration",
                   .fault =
                       [](MemoryFileSystem& files, testing::MemoryScreen&) {
                         files.RunOutOfMemory(MemoryFileSystem::Operation::kRead,
                                              "/bbs/paklist.cfg");
                       },
                   .status = 2,
                   .shown = "PAKLIST.CFG seems to be missing....\n\nThank you",
                   .line = "paklist: configuration: Out of memory (7)\n"},
        MemoryCase{.label = "ReadingTheDirectory",
                   .fault =
                       [](MemoryFileSystem& files, testing::MemoryScreen&) {
                         files.RunOutOfMemory(MemoryFileSystem::Operation::kRead,
                                              "/bbs/personal/PERSONAL.FMS");
                       },
                   .status = 6,
                   .shown = "PAKLIST ran into problems while reading in /bbs/personal/PERSONAL.FMS",
                   .line = "paklist: reading: Out of memory (7)\n"},
        MemoryCase{.label = "WhileTheHandlerShowsItsMessage",
                   .fault =
                       [](MemoryFileSystem& files, testing::MemoryScreen& screen) {
                         files.Fail(MemoryFileSystem::Operation::kRead,
                                    "/bbs/personal/PERSONAL.FMS", EIO);
                         screen.OnWrite([](std::string_view text) {
                           if (text.starts_with("PAKLIST ran into")) throw std::bad_alloc();
                         });
                       },
                   .status = 255,
                   .shown = "\nOut of memory while reporting a failure of the reading stage\n",
                   .line = "paklist: reading: Device I/O error (57): /bbs/personal/PERSONAL.FMS\n"
                           "paklist: while reporting a failure of the reading stage: "
                           "Out of memory (7)\n"}),
    [](const auto& info) { return std::string(info.param.label); });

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
        // DOS's name rules hold on a drive, even one that does not exist.
        OptionsCase{.label = "BadName",
                    .command_line = "/CFG:Q:pak+list.cfg /DOR:X",
                    .usage = false,
                    .echo = "Q:PAK+LIST.CFG"},

        OptionsCase{.label = "MissingDrive",
                    .command_line = "/CFG:Q:\\PAKLIST.CFG /DOR:X",
                    .usage = false,
                    .echo = "Q:\\PAKLIST.CFG"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(RunTest, MissingConfigurationFileTakesTheErrorExit) {
  EXPECT_EQ(Execute("/CFG:/bbs/none.cfg /DOR:X"), 2);
  EXPECT_THAT(screen_.History(), HasSubstr(std::string(testing::kConfigurationFailedMessage) +
                                           std::string(testing::kBellTranscript) +
                                           std::string(testing::kExitTranscript)));
  EXPECT_THAT(screen_.History(), Not(HasSubstr("Dorinfo?.def=")));
  EXPECT_EQ(screen_.Bells(), 1);
  EXPECT_EQ(keyboard_.pauses.size(), 1u);
}

TEST_F(RunTest, MissingDoorInfoOptionShowsTheCallerMessage) {
  MakeBoard({});
  EXPECT_EQ(Execute("/CFG:/bbs/paklist.cfg /X"), 3);
  EXPECT_THAT(screen_.History(), HasSubstr("\n" + testing::CallerFailedMessage("")));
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
  EXPECT_THAT(screen_.History(),
              HasSubstr(testing::CopyBackFailedMessage(Personal("PERSONAL.FMS"))));
  EXPECT_EQ(ReadFile(Personal("PERSONAL.FMS")), *ReadFile(Personal("PAKLIST.OLD")) + appended);
  EXPECT_EQ(diagnostics_.str(),
            Logged("paklist: copy-back: Permission denied (70): /bbs/personal/PERSONAL.FMS: "
                   "written by another program during the run; left as it is\n"));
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
            Logged("paklist: list writing: not listed, its name leaves the personal files folder: "
                   "../../ETC/X \n" +
                   std::string(kListedA)));
}

// The lock is a record lock on PAKLIST.LCK beside PAKLIST.NEW and
// PAKLIST.OLD, no longer one on the folder: the log names that file, and
// who holds it as the holder wrote itself into it. The wait runs its 30
// seconds on the test's clock, and the caller is told after one.
TEST_F(RunTest, AnotherNodeHoldingTheFolderFailsTheBackup) {
  MakeBoard({DirectoryLine("A.ZIP", "JOHN SMITH", '*')});
  const std::string before = *ReadFile(Personal("PERSONAL.FMS"));
  const std::unique_ptr<LockFile> other = files_.OpenLockFile(Personal("PAKLIST.LCK"), {});
  ASSERT_EQ(other->TryLock(), LockAttempt::kTaken);
  other->WriteHolder("node9 4711\n");
  EXPECT_EQ(ExecuteOnBoard(), 4);
  EXPECT_THAT(screen_.History(),
              HasSubstr("Personal FMS=PERSONAL.FMS\n"
                        "Waiting for another node to finish with the personal files...\n" +
                        testing::BackupFailedMessage(Personal("PERSONAL.FMS"))));
  EXPECT_THAT(screen_.History(), Not(HasSubstr("Copying ")));
  EXPECT_EQ(diagnostics_.str(),
            Logged("paklist: backup: Permission denied (70): /bbs/personal/PAKLIST.LCK: "
                   "another run holds the personal files folder (process 4711 on node9, the last "
                   "run to write PAKLIST.LCK)\n"));
  EXPECT_EQ(clock_.Waited(), std::chrono::seconds(30));
  EXPECT_EQ(ReadFile(Personal("PERSONAL.FMS")), before);
  EXPECT_FALSE(files_.Exists(Personal("PAKLIST.OLD")));
  EXPECT_EQ(ReadFile(Personal("PAKLIST.LCK")), "node9 4711\n");
}

// The host name this process runs on, as a run writes it into PAKLIST.LCK.
std::string ThisHost() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

// Another node's run holds the lock and lets go after `holds_for`: the run
// waits, says why once the wait has lasted a second, and goes through.
struct WaitCase {
  const char* label;
  std::chrono::milliseconds holds_for;
  bool notice;
  friend void PrintTo(const WaitCase& c, std::ostream* out) { *out << c.label; }
};

class WaitForNode : public RunTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(WaitForNode, GoesThroughOnceTheOtherRunLetsGo) {
  const WaitCase& c = GetParam();
  MakeBoard({DirectoryLine("A.ZIP", "JOHN SMITH", '*')});
  std::unique_ptr<LockFile> other = files_.OpenLockFile(Personal("PAKLIST.LCK"), {});
  ASSERT_EQ(other->TryLock(), LockAttempt::kTaken);
  other->WriteHolder("node9 4711\n");
  clock_.OnNap([&](std::chrono::milliseconds waited) {
    if (waited >= c.holds_for) other.reset();
  });
  EXPECT_EQ(ExecuteOnBoard(), 0);
  EXPECT_GE(clock_.Waited(), c.holds_for);
  EXPECT_LT(clock_.Waited(), c.holds_for + std::chrono::milliseconds(100));
  const std::string notice = "Waiting for another node to finish with the personal files...\n";
  EXPECT_EQ(Count(notice), c.notice ? 1 : 0);
  if (c.notice) {
    EXPECT_THAT(screen_.History(),
                HasSubstr("Personal FMS=PERSONAL.FMS\n" + notice + "Copying /bbs/personal/"));
  }
  EXPECT_EQ(ReadFile(Personal("PERSONAL.FMS")), DirectoryLine("A.ZIP", "JOHN SMITH", '!') + "\r\n");
  // This run wrote itself into the lock file, and let go of the lock.
  EXPECT_EQ(ReadFile(Personal("PAKLIST.LCK")), ThisHost() + " " + std::to_string(getpid()) + "\n");
  EXPECT_FALSE(files_.Locked(Personal("PAKLIST.LCK")));
  EXPECT_EQ(diagnostics_.str(), Logged(kListedA));
}

INSTANTIATE_TEST_SUITE_P(
    Holders, WaitForNode,
    ::testing::Values(WaitCase{"NotAtAll", std::chrono::milliseconds(0), false},
                      WaitCase{"UnderASecond", std::chrono::milliseconds(980), false},
                      WaitCase{"OverASecond", std::chrono::milliseconds(1500), true},
                      WaitCase{"AlmostThePatience", std::chrono::milliseconds(29900), true}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(RunTest, ABreakEndsTheWaitForAnotherNode) {
  MakeBoard({DirectoryLine("A.ZIP", "JOHN SMITH", '*')});
  const std::unique_ptr<LockFile> other = files_.OpenLockFile(Personal("PAKLIST.LCK"), {});
  ASSERT_EQ(other->TryLock(), LockAttempt::kTaken);
  clock_.OnNap([this](std::chrono::milliseconds waited) {
    if (waited >= std::chrono::seconds(3)) flag_ = SIGTERM;
  });
  EXPECT_EQ(ExecuteOnBoard(), 143);
  EXPECT_LE(clock_.Waited(), std::chrono::milliseconds(3100));
  EXPECT_THAT(screen_.History(), HasSubstr("personal files...\n*Break*"));
  EXPECT_FALSE(files_.Exists(Personal("PAKLIST.OLD")));
  EXPECT_EQ(diagnostics_.str(), Logged("paklist: backup: ended by SIGTERM\n"));
}

// While the lock is held nothing reaches the screen: the caller's terminal
// could hold a write up, and every other node with it. What the run shows
// meanwhile comes once it has let go, the stage's message of a failure too.
// The scan's files are let go before the lock: dropped later, PAKLIST.NEW
// would be cut to what this run wrote while another node's run writes it.
struct HeldCase {
  const char* label;
  std::function<void(MemoryFileSystem&)> fault = {};
  int status;
  std::string shown;  // what the run shows after letting go, in this order
  friend void PrintTo(const HeldCase& c, std::ostream* out) { *out << c.label; }
};

class OutputWhileLocked : public RunTest, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(OutputWhileLocked, WaitsUntilTheLockIsLetGo) {
  const HeldCase& c = GetParam();
  MakeBoard({DirectoryLine("A.ZIP", "JOHN SMITH", '*')});
  if (c.fault) c.fault(files_);
  const std::string lock = Personal("PAKLIST.LCK");
  std::string shown_while_locked;
  screen_.OnWrite([&](std::string_view text) {
    if (files_.Locked(lock) && !screen_.Held()) shown_while_locked += std::string(text) + "|";
  });
  EXPECT_EQ(ExecuteOnBoard(), c.status);
  EXPECT_EQ(shown_while_locked, "");
  EXPECT_FALSE(screen_.Held());
  EXPECT_FALSE(files_.Locked(lock));
  EXPECT_THAT(screen_.History(), HasSubstr(c.shown));
  const std::vector<std::string>& log = files_.Log();
  const auto unlock = std::find(log.begin(), log.end(), "unlock " + lock);
  ASSERT_NE(unlock, log.end());
  const std::string new_file = Personal("PAKLIST.NEW");
  EXPECT_THAT(std::vector(log.begin(), unlock),
              ::testing::Contains(
                  ::testing::AnyOf("finish output " + new_file, "drop output " + new_file)));
  for (const std::string& let_go : {"finish output " + new_file, "drop output " + new_file,
                                    "close input " + Personal("PERSONAL.FMS")}) {
    EXPECT_THAT(std::vector(unlock, log.end()), Not(::testing::Contains(let_go)));
  }
}

const std::string kCopies = testing::BackupTranscript("/bbs/personal/", "PERSONAL.FMS") +
                            testing::CopyBackTranscript("/bbs/personal/", "PERSONAL.FMS");

INSTANTIATE_TEST_SUITE_P(
    Outcomes, OutputWhileLocked,
    ::testing::Values(
        HeldCase{.label = "WentThrough", .status = 0, .shown = kCopies + "Thank you"},
        HeldCase{
            .label = "OpeningFailed",
            .fault = [](MemoryFileSystem& files) { files.MakeFolder("/bbs/node/PAKLIST.LST"); },
            .status = 5,
            .shown = testing::BackupTranscript("/bbs/personal/", "PERSONAL.FMS") +
                     testing::OpeningFailedMessage("/bbs/personal/PERSONAL.FMS")},
        HeldCase{.label = "ReadingFailed",
                 .fault =
                     [](MemoryFileSystem& files) {
                       files.Fail(MemoryFileSystem::Operation::kRead, "/bbs/personal/PERSONAL.FMS",
                                  EIO);
                     },
                 .status = 6,
                 .shown = testing::BackupTranscript("/bbs/personal/", "PERSONAL.FMS") +
                          testing::ReadingFailedMessage("/bbs/personal/PERSONAL.FMS")},
        HeldCase{.label = "ListWritingFailed",
                 .fault =
                     [](MemoryFileSystem& files) {
                       files.Fail(MemoryFileSystem::Operation::kFinish, "/bbs/personal/PAKLIST.NEW",
                                  EIO);
                     },
                 .status = 7,
                 .shown = testing::BackupTranscript("/bbs/personal/", "PERSONAL.FMS") +
                          std::string(testing::kListWritingFailedMessage)},
        HeldCase{.label = "CopyBackFailed",
                 .fault =
                     [](MemoryFileSystem& files) {
                       files.Fail(MemoryFileSystem::Operation::kCopy, "/bbs/personal/PERSONAL.FMS",
                                  EIO);
                     },
                 .status = 8,
                 .shown = testing::BackupTranscript("/bbs/personal/", "PERSONAL.FMS") +
                          "Copying /bbs/personal/PAKLIST.NEW /bbs/personal/PERSONAL.FMS\n"
                          "Device I/O error - /bbs/personal/PERSONAL.FMS\n" +
                          testing::CopyBackFailedMessage("/bbs/personal/PERSONAL.FMS")}),
    [](const auto& info) { return std::string(info.param.label); });

// The lock file is the board's for good: never replaced, so something at
// its name that is no lock file stops the backup, with a line that says what
// to do about it.
struct LockFileCase {
  const char* label;
  std::function<void(MemoryFileSystem&)> make;
  std::string line;  // written "paklist: ..."
  friend void PrintTo(const LockFileCase& c, std::ostream* out) { *out << c.label; }
};

class LockFileFault : public RunTest, public ::testing::WithParamInterface<LockFileCase> {};

TEST_P(LockFileFault, FailsTheBackup) {
  MakeBoard({DirectoryLine("A.ZIP", "JOHN SMITH", '*')});
  const std::string before = *ReadFile(Personal("PERSONAL.FMS"));
  GetParam().make(files_);
  EXPECT_EQ(ExecuteOnBoard(), 4);
  EXPECT_THAT(screen_.History(), HasSubstr("Personal FMS=PERSONAL.FMS\n" +
                                           testing::BackupFailedMessage(Personal("PERSONAL.FMS"))));
  EXPECT_EQ(diagnostics_.str(), Logged(GetParam().line));
  EXPECT_EQ(clock_.Waited(), std::chrono::milliseconds(0));
  EXPECT_EQ(ReadFile(Personal("PERSONAL.FMS")), before);
  EXPECT_FALSE(files_.Exists(Personal("PAKLIST.OLD")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LockFileFault,
    ::testing::Values(
        LockFileCase{"Link",
                     [](MemoryFileSystem& files) {
                       files.MakeLink("/bbs/personal/PAKLIST.LCK", "/bbs/elsewhere.lck");
                     },
                     "paklist: backup: Path/File access error (75): /bbs/personal/PAKLIST.LCK: "
                     "a symbolic link, not a lock file; remove it, and the next run makes the "
                     "lock file\n"},
        LockFileCase{"Folder",
                     [](MemoryFileSystem& files) { files.MakeFolder("/bbs/personal/PAKLIST.LCK"); },
                     "paklist: backup: Path/File access error (75): /bbs/personal/PAKLIST.LCK: "
                     "a folder, not a lock file; remove it, and the next run makes the lock "
                     "file\n"},
        LockFileCase{
            "Fifo", [](MemoryFileSystem& files) { files.MakeSpecial("/bbs/personal/PAKLIST.LCK"); },
            "paklist: backup: Path/File access error (75): /bbs/personal/PAKLIST.LCK: "
            "not a regular file of one name (a FIFO, a device or a hard link); remove "
            "it, and the next run makes the lock file\n"},
        LockFileCase{"ReadOnly",
                     [](MemoryFileSystem& files) {
                       files.WriteFile("/bbs/personal/PAKLIST.LCK", "");
                       files.SetMode("/bbs/personal/PAKLIST.LCK", 0444);
                     },
                     "paklist: backup: Permission denied (70): /bbs/personal/PAKLIST.LCK: the "
                     "lock file can't be opened for reading and writing; let every node's user "
                     "read and write it\n"},
        LockFileCase{"NoRecordLocks",
                     [](MemoryFileSystem& files) {
                       files.Fail(MemoryFileSystem::Operation::kLock, "/bbs/personal/PAKLIST.LCK",
                                  ENOLCK);
                     },
                     "paklist: backup: Feature unavailable (73): /bbs/personal/PAKLIST.LCK: the "
                     "file system takes no record locks; mount it with locking on (NFS with its "
                     "lock manager, SMB without nobrl)\n"}),
    [](const auto& info) { return std::string(info.param.label); });

// A missing lock file is made with the directory file's permission bits, so
// every node whose user may use the directory may lock it.
TEST_F(RunTest, LockFileIsMadeLikeTheDirectory) {
  MakeBoard({DirectoryLine("A.ZIP", "JOHN SMITH", '*')});
  files_.SetMode(Personal("PERSONAL.FMS"), 0660);
  EXPECT_EQ(ExecuteOnBoard(), 0);
  EXPECT_EQ(files_.LookAt(Personal("PAKLIST.LCK"), Links::kDontFollow).status.mode, 0660u);
}

// Every failure writes one line for the board's log: the stage, what went
// wrong and its number, then the file as the command line or the
// configuration named it and, where it differs, the host path it came to.
struct LogCase {
  const char* label;
  std::string command_line = "/CFG:/bbs/paklist.cfg /DOR:/bbs/dorinfo1.def";
  std::optional<std::string> configuration = {};  // the configuration file's bytes
  std::optional<std::string> door_info = {};      // the door information file's bytes
  int status;
  std::string line;  // written "paklist: ..."
  friend void PrintTo(const LogCase& c, std::ostream* out) { *out << c.label; }
};

class LogLine : public RunTest, public ::testing::WithParamInterface<LogCase> {};

TEST_P(LogLine, SaysWhatWentWrongAndWhere) {
  const LogCase& c = GetParam();
  MakeBoard({DirectoryLine("A.ZIP", "JOHN SMITH", '*')});
  if (c.configuration) files_.WriteFile("/bbs/paklist.cfg", *c.configuration);
  if (c.door_info) files_.WriteFile("/bbs/dorinfo1.def", *c.door_info);
  EXPECT_EQ(Execute(c.command_line), c.status);
  EXPECT_EQ(diagnostics_.str(), Logged(c.line));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogLine,
    ::testing::Values(
        // Why the usage screen came.
        LogCase{.label = "EmptyCommandLine",
                .command_line = "",
                .status = 1,
                .line = "paklist: options: no /CFG: value (5)\n"},
        LogCase{.label = "NoConfigOption",
                .command_line = "/DOR:/bbs/dorinfo1.def",
                .status = 1,
                .line = "paklist: options: no /CFG: value (5)\n"},
        LogCase{.label = "DoorInfoOptionFirst",
                .command_line = "/DOR:/bbs/dorinfo1.def /CFG:/bbs/paklist.cfg",
                .status = 1,
                .line = "paklist: options: no /DOR: after the /CFG: value (5)\n"},
        LogCase{.label = "UnmappedDrive",
                .command_line = "/CFG:q:\\paklist.cfg /DOR:X",
                .status = 1,
                .line = "paklist: options: Device unavailable (68): Q:\\\\PAKLIST.CFG: "
                        "PAKLIST_DRIVE_Q is not set\n"},
        LogCase{.label = "NonLetterDrive",
                .command_line = "/CFG:1:\\PAKLIST.CFG /DOR:X",
                .status = 1,
                .line = "paklist: options: Device unavailable (68): 1:\\\\PAKLIST.CFG\n"},
        LogCase{.label = "DotNameOnADrive",
                .command_line = "/CFG:Q:\\.PAKLIST.CFG /DOR:X",
                .status = 1,
                .line = "paklist: options: Bad file name (64): Q:\\\\.PAKLIST.CFG\n"},
        // A host path meets the host's limits only: a name longer than a
        // component may be.
        LogCase{
            .label = "HostComponentTooLong",
            .command_line = "/CFG:/bbs/" + std::string(256, 'n') + " /DOR:X",
            .status = 1,
            .line = "paklist: options: Bad file name (64): /BBS/" + std::string(256, 'N') + "\n"},
        // The name as given, then where the host looked for it.
        LogCase{.label = "ConfigurationNotFound",
                .command_line = "/CFG:/bbs/none.cfg /DOR:X",
                .status = 2,
                .line = "paklist: configuration: File not found (53): /BBS/NONE.CFG: "
                        "/bbs/NONE.CFG\n"},
        LogCase{.label = "OverlongConfigurationLine",
                .configuration = "/bbs/personal/\r\n" + std::string(32768, 'x') + "\r\n",
                .status = 2,
                .line = "paklist: configuration: Illegal function call (5): /BBS/PAKLIST.CFG: "
                        "/bbs/paklist.cfg: line 2 is longer than 32767 characters\n"},
        LogCase{.label = "OverlongFirstLineEndedByLf",
                .configuration = std::string(32768, 'x') + "\n",
                .status = 2,
                .line = "paklist: configuration: Illegal function call (5): /BBS/PAKLIST.CFG: "
                        "/bbs/paklist.cfg: line 1 is longer than 32767 characters\n"},
        LogCase{.label = "QuoteInThePath",
                .configuration = "/bbs/\"personal/\r\nPERSONAL.FMS\r\n",
                .status = 2,
                .line = "paklist: configuration: Bad file name (64): /BBS/PAKLIST.CFG: "
                        "/bbs/paklist.cfg: line 1 holds a double quote\n"},
        LogCase{.label = "QuoteInTheDirectorysName",
                .configuration = "/bbs/personal/\r\nPERSONAL.FMS\" \"/bbs/x\r\n",
                .status = 2,
                .line = "paklist: configuration: Bad file name (64): /BBS/PAKLIST.CFG: "
                        "/bbs/paklist.cfg: line 2 holds a double quote\n"},
        LogCase{.label = "NoDoorInfoOption",
                .command_line = "/CFG:/bbs/paklist.cfg /X",
                .status = 3,
                .line = "paklist: caller: no /DOR: on the command line (52)\n"},
        LogCase{.label = "DoorInfoNotFound",
                .command_line = "/CFG:/bbs/paklist.cfg /DOR:/bbs/dorinfo9.def  ",
                .status = 3,
                .line = "paklist: caller: File not found (53): /BBS/DORINFO9.DEF: "
                        "/bbs/DORINFO9.DEF\n"},
        LogCase{.label = "DoorInfoTooShort",
                .door_info = "BBS\r\nSYS\r\nOP\r\nCOM1\r\n38400\r\n0\r\nJOHN\r\n",
                .status = 3,
                .line = "paklist: caller: Input past end of file (62): /BBS/DORINFO1.DEF: "
                        "/bbs/dorinfo1.def: the file ends before line 8\n"},
        // As the configuration spells it, the name is the host path.
        LogCase{.label = "DirectoryNotFound",
                .configuration = "/bbs/personal/\r\nNONE.FMS\r\n",
                .status = 4,
                .line = "paklist: backup: File not found (53): /bbs/personal/NONE.FMS\n"},
        // The lock file beside the directory is the first name the backup
        // makes a host path of: it takes the lock before it copies.
        LogCase{.label = "DirectoryOnAnUnmappedDrive",
                .configuration = "c:\\personal\\\r\nPERSONAL.FMS\r\n",
                .status = 4,
                .line = "paklist: backup: Device unavailable (68): c:\\\\personal\\\\PAKLIST.LCK: "
                        "PAKLIST_DRIVE_C is not set\n"}),
    [](const auto& info) { return std::string(info.param.label); });

// A personal files folder or directory name with blanks is one name to the
// copy commands, which put it in quotes.
struct BlankCase {
  const char* label;
  std::string folder;  // line 1 of the configuration, a host path
  std::string fms;     // line 2
  friend void PrintTo(const BlankCase& c, std::ostream* out) { *out << c.label; }
};

class BlankInAName : public RunTest, public ::testing::WithParamInterface<BlankCase> {};

TEST_P(BlankInAName, GoesThroughTheCopies) {
  const BlankCase& c = GetParam();
  const std::string waiting = DirectoryLine("A.ZIP", "JOHN SMITH", '*') + "\r\n";
  MakeBoard({});
  files_.WriteFile("/bbs/paklist.cfg", c.folder + "\r\n" + c.fms + "\r\n");
  files_.WriteFile(c.folder + c.fms, waiting);
  files_.WriteFile(c.folder + "A.ZIP", "bytes of A.ZIP");
  EXPECT_EQ(ExecuteOnBoard(), 0);
  EXPECT_THAT(screen_.History(), HasSubstr(testing::BackupTranscript(c.folder, c.fms) +
                                           testing::CopyBackTranscript(c.folder, c.fms)));
  EXPECT_EQ(ReadFile(c.folder + "PAKLIST.OLD"), waiting);
  EXPECT_EQ(ReadFile(c.folder + c.fms), DirectoryLine("A.ZIP", "JOHN SMITH", '!') + "\r\n");
  EXPECT_EQ(ReadFile("/bbs/node/PAKLIST.LST"),
            c.folder + "A.ZIP       \r\n" + c.folder + "EPILOG\r\n");
  EXPECT_EQ(diagnostics_.str(),
            Logged("paklist: list: 1 file(s) for JOHN SMITH: " + c.folder +
                   "A.ZIP       \n"
                   "paklist: list: PAKLIST.LST names files a Linux packer cannot open as written; "
                   "set PAKLIST_LIST=host\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlankInAName,
    ::testing::Values(BlankCase{"InTheFolder", "/bbs/my files/", "PERSONAL.FMS"},
                      BlankCase{"TwoInARow", "/bbs/two  blanks/", "PERSONAL.FMS"},
                      BlankCase{"LeadingAFolder", "/bbs/ lead/", "PERSONAL.FMS"},
                      BlankCase{"LikeAnotherOption", "/bbs/x /CFG:y/", "PERSONAL.FMS"},
                      BlankCase{"InTheDirectorysName", "/bbs/personal/", "MY LIST.FMS"}),
    [](const auto& info) { return std::string(info.param.label); });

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
  EXPECT_FALSE(files_.Exists("/bbs/node/PAKLIST.LST"));
  EXPECT_EQ(diagnostics_.str(),
            Logged("paklist: copy-back: ended by " + SignalName(c.signal) + "\n"));
}

INSTANTIATE_TEST_SUITE_P(Signals, BreakTest,
                         ::testing::Values(BreakCase{"CtrlCAtATerminal", SIGINT, true, 130, true},
                                           BreakCase{"CtrlCRedirected", SIGINT, false, 130, false},
                                           BreakCase{"Terminated", SIGTERM, true, 143, false},
                                           BreakCase{"LineDropped", SIGHUP, true, 129, false}),
                         [](const auto& info) { return std::string(info.param.label); });

// Line 1 is joined as it stands. Where it names a folder but lacks the
// final separator, the work files and the lock land beside the folder, and
// one notice says where; a line that ends with one, or names no folder,
// gives none.
struct FolderLineCase {
  const char* label;
  std::string line;
  bool noticed;
  friend void PrintTo(const FolderLineCase& c, std::ostream* out) { *out << c.label; }
};

class FolderLine : public RunTest, public ::testing::WithParamInterface<FolderLineCase> {};

TEST_P(FolderLine, WithoutItsSeparatorIsNoticed) {
  const FolderLineCase& c = GetParam();
  MakeBoard({DirectoryLine("A.ZIP", "JOHN SMITH", '*')});
  files_.WriteFile("/bbs/paklist.cfg", c.line + "\r\nPERSONAL.FMS\r\n");
  Execute("/CFG:/bbs/paklist.cfg /DOR:/bbs/dorinfo1.def");
  const std::string notice = Logged(
      "paklist: configuration: line 1 names a folder but does not end with / or \\\\, so "
      "the work files and the lock go beside it, not in it: " +
      c.line + "PAKLIST.OLD, " + c.line + "PAKLIST.NEW, " + c.line + "PAKLIST.LCK\n");
  if (c.noticed) {
    EXPECT_THAT(diagnostics_.str(), ::testing::StartsWith(notice));
  } else {
    EXPECT_THAT(diagnostics_.str(), Not(HasSubstr("line 1 names a folder")));
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, FolderLine,
                         ::testing::Values(FolderLineCase{"NoSeparator", "/bbs/personal", true},
                                           FolderLineCase{"EndsInADot", "/bbs/personal/.", true},
                                           FolderLineCase{"Slash", "/bbs/personal/", false},
                                           FolderLineCase{"Backslash", "/bbs/personal\\", false},
                                           FolderLineCase{"Empty", "", false},
                                           FolderLineCase{"NoSuchFolder", "/bbs/persona", false},
                                           FolderLineCase{"AFile", "/bbs/paklist.cfg", false}),
                         [](const auto& info) { return std::string(info.param.label); });

// In the DOS form with a host path in line 1 a Linux packer reads the names
// as the list writes them: one notice when one of them does not open so.
struct OpenedAsWrittenCase {
  const char* label;
  std::string column;   // the entry's name in its columns
  std::string on_disk;  // the upload's name in the folder
  bool notice;
  friend void PrintTo(const OpenedAsWrittenCase& c, std::ostream* out) { *out << c.label; }
};

class OpenedAsWritten : public RunTest,
                        public ::testing::WithParamInterface<OpenedAsWrittenCase> {};

TEST_P(OpenedAsWritten, OrTheLogSaysSo) {
  const OpenedAsWrittenCase& c = GetParam();
  MakeBoard({DirectoryLine(c.column, "JOHN SMITH", '*')});
  files_.Remove(Personal(c.column));
  files_.WriteFile(Personal(c.on_disk), "the upload");
  EXPECT_EQ(ExecuteOnBoard(), 0);
  const std::string line = Personal(testing::NameColumns(c.column));
  EXPECT_EQ(ReadFile("/bbs/node/PAKLIST.LST"), line + "\r\n" + Personal("EPILOG") + "\r\n");
  EXPECT_EQ(diagnostics_.str(),
            Logged("paklist: list: 1 file(s) for JOHN SMITH: " + line + "\n" +
                   (c.notice ? "paklist: list: PAKLIST.LST names files a Linux packer cannot "
                               "open as written; set PAKLIST_LIST=host\n"
                             : "")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenedAsWritten,
    ::testing::Values(OpenedAsWrittenCase{"AllTwelveColumns", "ABCDEFGH.ZIP", "ABCDEFGH.ZIP",
                                          false},
                      OpenedAsWrittenCase{"TrailingBlanks", "A.ZIP", "A.ZIP", true},
                      OpenedAsWrittenCase{"OtherLetterCase", "ABCDEFGH.ZIP", "abcdefgh.zip", true}),
    [](const auto& info) { return std::string(info.param.label); });

// --- The commit point -----------------------------------------------------------

// The run commits at the instant the copy-back's swap has put the new
// directory in place: an entry is marked taken in the live directory only
// if the list that names it reaches the packer. From the commit on, the list
// stays and the run ends with status 0, whatever fails or comes after it;
// what fails is one notice in the log.
// Where a case reaches into the run: its files, its break flag, its screen.
class CommitFixture : public RunTest {
 public:
  using RunTest::Personal;
  // Runs `then` as the copy-back answers "1 file(s) copied", the backup's
  // answer being the first.
  void OnTheCopyBacksAnswer(std::function<void()> then) {
    screen_.OnWrite([this, then = std::move(then), answers = 0](std::string_view text) mutable {
      if (text.find("1 file(s) copied") != std::string_view::npos && ++answers == 2) then();
    });
  }
  // Runs `then` as the copy-back's "Copying" line is shown.
  void OnTheCopyBacksLine(std::function<void()> then) {
    screen_.OnWrite([then = std::move(then)](std::string_view text) {
      if (text.find("PAKLIST.NEW ") != std::string_view::npos) then();
    });
  }
  void OnTheExitScreen(std::function<void()> then) {
    screen_.OnWrite([then = std::move(then)](std::string_view text) {
      if (text.find("Thank you") != std::string_view::npos) then();
    });
  }
  MemoryFileSystem& files() { return files_; }
  volatile std::sig_atomic_t& flag() { return flag_; }
  volatile std::sig_atomic_t& signals() { return signals_; }
  std::unique_ptr<LockFile> next_node;  // another node's run, where a case has one
};

struct AfterCommitCase {
  const char* label;
  std::function<void(CommitFixture&)> fault;
  std::string log;  // the lines before the one of what was listed, written "paklist: ..."
  bool exit_screen = true;
  friend void PrintTo(const AfterCommitCase& c, std::ostream* out) { *out << c.label; }
};

class AfterTheCommit : public CommitFixture,
                       public ::testing::WithParamInterface<AfterCommitCase> {};

TEST_P(AfterTheCommit, KeepsTheListAndEndsWithStatusZero) {
  const AfterCommitCase& c = GetParam();
  MakeBoard({DirectoryLine("A.ZIP", "JOHN SMITH", '*')});
  c.fault(*this);
  EXPECT_EQ(ExecuteOnBoard(), 0);
  const std::string p = Personal("");
  EXPECT_EQ(ReadFile("/bbs/node/PAKLIST.LST"), p + "A.ZIP       \r\n" + p + "EPILOG\r\n");
  EXPECT_EQ(ReadFile(Personal("PERSONAL.FMS")), DirectoryLine("A.ZIP", "JOHN SMITH", '!') + "\r\n");
  EXPECT_EQ(diagnostics_.str(), Logged(c.log + std::string(kListedA)));
  EXPECT_EQ(Count("Thank you for using PAKLIST"), c.exit_screen ? 1 : 0);
  EXPECT_EQ(screen_.Bells(), 0);
  EXPECT_FALSE(files_.Locked(Personal("PAKLIST.LCK")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AfterTheCommit,
    ::testing::Values(
        AfterCommitCase{
            .label = "FolderFlushFails",
            .fault =
                [](CommitFixture& t) {
                  t.files().Fail(MemoryFileSystem::Operation::kFlush, "/bbs/personal", EIO);
                },
            .log = "paklist: copy-back: Device I/O error (57) after the directory was replaced: "
                   "/bbs/personal/PERSONAL.FMS\n"},
        AfterCommitCase{
            .label = "AnswerCantBeShown",
            .fault = [](CommitFixture& t) { t.OnTheCopyBacksAnswer([] { RaiseError(57); }); },
            .log = "paklist: copy-back: Device I/O error (57) after the directory was replaced: "
                   "standard output\n"},
        AfterCommitCase{
            .label = "ExitScreenCantBeShown",
            .fault = [](CommitFixture& t) { t.OnTheExitScreen([] { RaiseError(57); }); },
            .log = "paklist: copy-back: Device I/O error (57) after the directory was replaced: "
                   "standard output\n",
            .exit_screen = false},
        AfterCommitCase{
            .label = "SignalAfterTheSwap",
            .fault =
                [](CommitFixture& t) {
                  auto& run = t;
                  run.OnTheCopyBacksAnswer([&run] { run.flag() = SIGTERM; });
                },
            .log = "paklist: copy-back: SIGTERM after the directory was replaced: finishing\n"},
        // Between the last look at the break and the swap: the swap goes on.
        AfterCommitCase{
            .label = "SignalInTheLastInstant",
            .fault =
                [](CommitFixture& t) {
                  auto& run = t;
                  run.files().BeforeNextSwap([&run] { run.flag() = SIGHUP; });
                },
            .log = "paklist: copy-back: SIGHUP after the directory was replaced: finishing\n"},
        AfterCommitCase{
            .label = "SecondSignal",
            .fault =
                [](CommitFixture& t) {
                  auto& run = t;
                  run.OnTheCopyBacksAnswer([&run] {
                    run.flag() = SIGTERM;
                    run.signals() = 2;
                  });
                },
            .log = "paklist: copy-back: SIGTERM after the directory was replaced: finishing\n"
                   "paklist: copy-back: SIGTERM again after the directory was replaced: ending "
                   "now; PAKLIST.LST stays\n",
            .exit_screen = false}),
    [](const auto& info) { return std::string(info.param.label); });

// Before the commit, whatever stops the run leaves no list, under either of
// its names, and the directory as the board left it.
struct BeforeCommitCase {
  const char* label;
  std::function<void(CommitFixture&)> fault;
  int status;
  std::string line;              // written "paklist: ..."
  std::string board_wrote = {};  // what the board appended to the directory
  friend void PrintTo(const BeforeCommitCase& c, std::ostream* out) { *out << c.label; }
};

class StoppedBeforeTheCommit : public CommitFixture,
                               public ::testing::WithParamInterface<BeforeCommitCase> {};

const std::string kBoardsLine = DirectoryLine("UP1.ZIP", "BOARD UPLOADS", '*') + "\r\n";

TEST_P(StoppedBeforeTheCommit, LeavesNoListAndTheBoardsDirectory) {
  const BeforeCommitCase& c = GetParam();
  MakeBoard({DirectoryLine("A.ZIP", "JOHN SMITH", '*')});
  const std::string before = *ReadFile(Personal("PERSONAL.FMS"));
  c.fault(*this);
  EXPECT_EQ(ExecuteOnBoard(), c.status);
  EXPECT_EQ(ReadFile(Personal("PERSONAL.FMS")), before + c.board_wrote);
  EXPECT_FALSE(files_.Exists("/bbs/node/PAKLIST.LST"));
  EXPECT_FALSE(files_.Exists(TemporaryNameFor("/bbs/node/PAKLIST.LST")));
  EXPECT_EQ(diagnostics_.str(), Logged(c.line));
  EXPECT_EQ(screen_.Bells(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoppedBeforeTheCommit,
    ::testing::Values(
        // The board appends a line right before the swap, and the disk is
        // full: the line can't go onto the new directory, so the board's
        // file stays, with it.
        BeforeCommitCase{.label = "LineThatCannotBeCarried",
                         .fault =
                             [](CommitFixture& t) {
                               auto& run = t;
                               run.files().BeforeNextSwap([&run] {
                                 const std::string directory =
                                     CommitFixture::Personal("PERSONAL.FMS");
                                 run.files().WriteFile(
                                     directory, *run.files().ReadFile(directory) + kBoardsLine);
                               });
                               run.files().Fail(MemoryFileSystem::Operation::kWrite,
                                                CommitFixture::Personal("PERSONAL.FMS"), ENOSPC);
                             },
                         .status = 8,
                         .line = "paklist: copy-back: Disk full (61): /bbs/personal/PERSONAL.FMS\n",
                         .board_wrote = kBoardsLine},
        // The list has its name, but the rename may not last: it goes
        // under the name it has.
        BeforeCommitCase{.label = "ListsFolderFlushFails",
                         .fault =
                             [](CommitFixture& t) {
                               t.files().Fail(MemoryFileSystem::Operation::kFlush, "/bbs/node",
                                              EIO);
                             },
                         .status = 7,
                         .line = "paklist: list writing: Device I/O error (57): PAKLIST.LST\n"},
        // A sysop removed PAKLIST.LCK while the run held it, and the next
        // node's run holds the one made in its place: this one replaces
        // nothing.
        BeforeCommitCase{
            .label = "LockFileRemovedWhileHeld",
            .fault =
                [](CommitFixture& t) {
                  auto& run = t;
                  run.OnTheCopyBacksLine([&run] {
                    const std::string lock = CommitFixture::Personal("PAKLIST.LCK");
                    run.files().Remove(lock);
                    run.next_node = run.files().OpenLockFile(lock, {});
                    ASSERT_EQ(run.next_node->TryLock(), LockAttempt::kTaken);
                  });
                },
            .status = 8,
            .line = "paklist: copy-back: Permission denied (70): /bbs/personal/PAKLIST.LCK: "
                    "removed or replaced while this run held it, so another run may have worked "
                    "beside it; the directory is left as it is (never remove PAKLIST.LCK)\n"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace paklist
