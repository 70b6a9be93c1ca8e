// SPDX-License-Identifier: MIT
// Whole runs of the real binary on a board in a scratch folder: what it
// prints, the files it leaves and its exit status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/board.h"
#include "texts/texts.h"

namespace paklist::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::Eq;
using ::testing::IsEmpty;
using ::testing::Optional;
using namespace std::string_literals;

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

class JobRun : public ::testing::Test {
 protected:
  Board board_;
};

TEST_F(JobRun, ListsTheCallersWaitingEntriesAndMarksThemTaken) {
  const std::string first = DirectoryLine("FIRST.ZIP", "JOHN SMITH", '*');
  ASSERT_EQ(first.size(), 105u);  // the flag really is in column 105
  const std::string old_directory = Lines({first, DirectoryLine("SECOND.ARJ", "JOHN SMITH", '*')});
  const std::string new_directory = Lines({DirectoryLine("FIRST.ZIP", "JOHN SMITH", '!'),
                                           DirectoryLine("SECOND.ARJ", "JOHN SMITH", '!')});
  board_.WriteDirectory(old_directory);

  const ProgramRun run = board_.Run();

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            Board::EchoTranscript() + Board::RotationTranscript() + std::string(kExitTranscript));
  // What it listed, for the sysop's log: the list's lines, escaped as every
  // log line is.
  EXPECT_EQ(run.err, WithPid("paklist: list: 2 file(s) for JOHN SMITH: "
                             "C:\\\\FILES\\\\FIRST.ZIP   , C:\\\\FILES\\\\SECOND.ARJ  \n",
                             run));
  EXPECT_THAT(ReadFile(board_.ListFile()), Optional(Eq("C:\\FILES\\FIRST.ZIP   \r\n"
                                                       "C:\\FILES\\SECOND.ARJ  \r\n"
                                                       "C:\\FILES\\EPILOG\r\n")));
  EXPECT_THAT(ReadFile(board_.DirectoryFile()), Optional(Eq(new_directory)));
  EXPECT_THAT(ReadFile(board_.OldFile()), Optional(Eq(old_directory)));
  EXPECT_THAT(ReadFile(board_.NewFile()), Optional(Eq(new_directory)));
  // The copy-back reused the directory's own spelling instead of making a
  // second, upper-case file beside it. PAKLIST.LCK, the lock the nodes'
  // runs take turns by, stays for good beside the other work files.
  EXPECT_THAT(board_.FilesBesideTheDirectory(),
              ElementsAre("PAKLIST.LCK", "PAKLIST.NEW", "PAKLIST.OLD", "personal.fms"));
}

TEST_F(JobRun, SecondRunListsNothingAndRemovesTheList) {
  board_.WriteDirectory(Lines({DirectoryLine("FIRST.ZIP", "JOHN SMITH", '*'),
                               DirectoryLine("SECOND.ARJ", "JOHN SMITH", '*')}));
  ASSERT_EQ(board_.Run().status, 0);
  const std::string taken = *ReadFile(board_.DirectoryFile());

  const ProgramRun run = board_.Run();

  EXPECT_EQ(run.status, 0);
  // Removing the list prints nothing of its own.
  EXPECT_EQ(run.out,
            Board::EchoTranscript() + Board::RotationTranscript() + std::string(kExitTranscript));
  EXPECT_EQ(run.err, "");
  EXPECT_THAT(ListFolder(board_.Host("cwd")), IsEmpty());
  EXPECT_THAT(ReadFile(board_.DirectoryFile()), Optional(Eq(taken)));
  // This run's backup replaced the first run's.
  EXPECT_THAT(ReadFile(board_.OldFile()), Optional(Eq(taken)));
  EXPECT_THAT(ReadFile(board_.NewFile()), Optional(Eq(taken)));
}

TEST_F(JobRun, OnlyTheCallersWaitingEntriesAreListed) {
  const std::string others = Lines({
      DirectoryLine("MARY.ZIP", "MARY JONES", '*'),
      DirectoryLine("CASE.ZIP", "John Smith", '*'),
      DirectoryLine("TAKEN.ZIP", "JOHN SMITH", '!'),
      DirectoryLine("BLANK.ZIP", "JOHN SMITH", ' '),
  });
  board_.WriteDirectory(others + Lines({DirectoryLine("ABC.ZIP", "JOHN SMITH", '*')}));

  const ProgramRun run = board_.Run();

  EXPECT_EQ(run.status, 0);
  // A name of 7 characters keeps the 5 blanks of its columns.
  EXPECT_THAT(ReadFile(board_.ListFile()),
              Optional(Eq("C:\\FILES\\ABC.ZIP     \r\nC:\\FILES\\EPILOG\r\n")));
  EXPECT_THAT(ReadFile(board_.DirectoryFile()),
              Optional(Eq(others + Lines({DirectoryLine("ABC.ZIP", "JOHN SMITH", '!')}))));
}

TEST_F(JobRun, PathWithoutFinalSeparatorIsJoinedAsItIs) {
  WriteFile(board_.ConfigurationFile(), "C:\\FILES\r\nPERSONAL.FMS\r\n");
  const std::string directory = Lines({DirectoryLine("ABC.ZIP", "JOHN SMITH", '*')});
  board_.WriteDirectory(directory);

  const ProgramRun run = board_.RunFailing();

  // C:\FILES + PERSONAL.FMS names a file in the drive's root that isn't
  // there, so the backup is the stage that fails. C:\FILES is a folder, so
  // the sysop is told first where the work files and the lock went.
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(run.err,
            WithPid("paklist: configuration: line 1 names a folder but does not end with / or "
                    "\\\\, so the work files and the lock go beside it, not in it: "
                    "C:\\\\FILESPAKLIST.OLD, C:\\\\FILESPAKLIST.NEW, C:\\\\FILESPAKLIST.LCK\n"
                    "paklist: backup: File not found (53): C:\\\\FILESPERSONAL.FMS: " +
                        board_.Root() + "/FILESPERSONAL.FMS\n",
                    run));
  EXPECT_EQ(run.out, std::string(kBannerTranscript) +
                         "PAKLIST Config=C:\\BOARD\\PAKLIST.CFG\n"
                         "Dorinfo?.def=C:\\BOARD\\DORINFO1.DEF\n"
                         "Personal Files Path=C:\\FILES\n"
                         "Personal FMS=PERSONAL.FMS\n"
                         "Copying C:\\FILESPERSONAL.FMS to C:\\FILESPAKLIST.OLD\n"
                         "File not found - C:\\FILESPERSONAL.FMS\n" +
                         BackupFailedMessage("C:\\FILESPERSONAL.FMS") +
                         std::string(kBellTranscript) + std::string(kExitTranscript));
  // The lock file is joined as plainly as the others, so it is where the
  // backup's copy would have gone: the backup takes the lock before it
  // copies.
  EXPECT_THAT(ListFolder(board_.Root()), ElementsAre("FILESPAKLIST.LCK", "board", "cwd", "files"));
  EXPECT_THAT(board_.FilesBesideTheDirectory(), ElementsAre("personal.fms"));
  EXPECT_THAT(ListFolder(board_.Host("cwd")), IsEmpty());
  EXPECT_THAT(ReadFile(board_.DirectoryFile()), Optional(Eq(directory)));
}

struct EmptyDirectoryCase {
  std::string name;
  std::string bytes;
  std::string err = {};  // standard error, "paklist: ..."
  friend void PrintTo(const EmptyDirectoryCase& c, std::ostream* out) { *out << c.name; }
};

class EmptyDirectoryRun : public JobRun,
                          public ::testing::WithParamInterface<EmptyDirectoryCase> {};

TEST_P(EmptyDirectoryRun, ListsNothingAndKeepsEveryByte) {
  board_.WriteDirectory(GetParam().bytes);

  const ProgramRun run = board_.Run();

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            Board::EchoTranscript() + Board::RotationTranscript() + std::string(kExitTranscript));
  EXPECT_EQ(run.err, WithPid(GetParam().err, run));
  EXPECT_THAT(ListFolder(board_.Host("cwd")), IsEmpty());
  EXPECT_THAT(ReadFile(board_.NewFile()), Optional(Eq(GetParam().bytes)));
  EXPECT_THAT(ReadFile(board_.DirectoryFile()), Optional(Eq(GetParam().bytes)));
  EXPECT_THAT(ReadFile(board_.OldFile()), Optional(Eq(GetParam().bytes)));
}

INSTANTIATE_TEST_SUITE_P(
    Directories, EmptyDirectoryRun,
    ::testing::Values(
        EmptyDirectoryCase{.name = "NoBytes", .bytes = ""},
        // An end mark is kept, and the line ends after it say nothing.
        EmptyDirectoryCase{.name = "EndMarkAndLineEnds", .bytes = "\x1a\r\n\r\n"},
        // What follows the Ctrl-Z is never read, a waiting entry included,
        // but it stays, and the sysop is told that no caller will see it.
        EmptyDirectoryCase{
            .name = "CtrlZFirst",
            .bytes = "\x1a" + Lines({DirectoryLine("ABC.ZIP", "JOHN SMITH", '*')}),
            .err = "paklist: reading: entries after a Ctrl-Z are hidden from every caller until it "
                   "is removed: C:\\\\FILES\\\\PERSONAL.FMS\n"}),
    [](const auto& info) { return info.param.name; });

// A configuration the run can't take ends the configuration stage before
// anything is written; nothing of it is echoed.
struct RefusedConfigurationCase {
  std::string name;
  std::string bytes;
  std::string err;  // how the log line starts; "{ROOT}" for the board
};

class RefusedConfiguration : public JobRun,
                             public ::testing::WithParamInterface<RefusedConfigurationCase> {};

TEST_P(RefusedConfiguration, IsReportedAndLeavesEverythingAsItWas) {
  const RefusedConfigurationCase& c = GetParam();
  WriteFile(board_.ConfigurationFile(), c.bytes);
  const std::string directory = Lines({DirectoryLine("ABC.ZIP", "JOHN SMITH", '*')});
  board_.WriteDirectory(directory);

  const ProgramRun run = board_.RunFailing();

  std::string err = c.err;
  if (const auto at = err.find("{ROOT}"); at != std::string::npos) {
    err.replace(at, 6, board_.Root());
  }
  ExpectFailedRun(run, 2, err);
  EXPECT_EQ(run.out, std::string(kBannerTranscript) +
                         "PAKLIST Config=C:\\BOARD\\PAKLIST.CFG\n"
                         "Dorinfo?.def=C:\\BOARD\\DORINFO1.DEF\n" +
                         std::string(kConfigurationFailedMessage) + std::string(kBellTranscript) +
                         std::string(kExitTranscript));
  EXPECT_THAT(board_.FilesBesideTheDirectory(), ElementsAre("personal.fms"));
  EXPECT_THAT(ReadFile(board_.DirectoryFile()), Optional(Eq(directory)));
  EXPECT_THAT(ListFolder(board_.Host("board")), ElementsAre("dorinfo1.def", "paklist.cfg"));
  EXPECT_THAT(ListFolder(board_.Host("cwd")), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Configurations, RefusedConfiguration,
    ::testing::Values(
        RefusedConfigurationCase{.name = "OfOneLine",
                                 .bytes = "C:\\FILES\\\r\n",
                                 .err = "paklist: configuration: Input past end of file (62)"},
        // The quote would close the copy's quotes early and make the rest of
        // the line a name of its own.
        RefusedConfigurationCase{
            .name = "WithAQuote",
            .bytes = "C:\\FILES\\\" \"C:\\BOARD\\\r\nPERSONAL.FMS\r\n",
            .err = "paklist: configuration: Bad file name (64): C:\\\\BOARD\\\\PAKLIST.CFG: "
                   "{ROOT}/board/paklist.cfg: line 1 holds a double quote\n"}),
    [](const auto& info) { return info.param.name; });

TEST_F(JobRun, DoorInfoOfSevenLinesIsReportedWithItsPath) {
  std::string seven = DoorInfo("JOHN", "SMITH");
  seven.resize(seven.size() - std::string("SMITH\r\n").size());
  WriteFile(board_.DoorInfoFile(), seven);
  const std::string directory = Lines({DirectoryLine("ABC.ZIP", "JOHN SMITH", '*')});
  board_.WriteDirectory(directory);

  const ProgramRun run = board_.RunFailing();

  ExpectFailedRun(run, 3, "paklist: caller: Input past end of file (62)");
  EXPECT_EQ(run.out, Board::EchoTranscript() + Board::CallerFailed() +
                         std::string(kBellTranscript) + std::string(kExitTranscript));
  EXPECT_THAT(board_.FilesBesideTheDirectory(), ElementsAre("personal.fms"));
  EXPECT_THAT(ReadFile(board_.DirectoryFile()), Optional(Eq(directory)));
}

TEST_F(JobRun, DoorInfoWithLineFeedEndsGivesTheCaller) {
  WriteFile(board_.DoorInfoFile(), DoorInfo("JOHN", "SMITH", "\n"));
  board_.WriteDirectory(Lines({DirectoryLine("ABC.ZIP", "JOHN SMITH", '*')}));

  const ProgramRun run = board_.Run();

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, WithPid(DeliveryNotice("C:\\FILES\\ABC.ZIP     \r\nC:\\FILES\\EPILOG\r\n",
                                            "JOHN SMITH"),
                             run));
  EXPECT_THAT(ReadFile(board_.ListFile()),
              Optional(Eq("C:\\FILES\\ABC.ZIP     \r\nC:\\FILES\\EPILOG\r\n")));
  EXPECT_THAT(ReadFile(board_.DirectoryFile()),
              Optional(Eq(Lines({DirectoryLine("ABC.ZIP", "JOHN SMITH", '!')}))));
}

TEST_F(JobRun, MissingDirectoryIsReportedByTheBackup) {
  const ProgramRun run = board_.RunFailing();

  ExpectFailedRun(run, 4,
                  "paklist: backup: File not found (53): C:\\\\FILES\\\\PERSONAL.FMS: " +
                      board_.Root() + "/files/PERSONAL.FMS");
  EXPECT_EQ(run.out, Board::EchoTranscript() + Board::BackupLine() +
                         "File not found - C:\\FILES\\PERSONAL.FMS\n" + Board::BackupFailed() +
                         std::string(kBellTranscript) + std::string(kExitTranscript));
  // Stopped before any of the scan's files was opened; only the lock file,
  // which the backup takes before it copies, is there.
  EXPECT_THAT(board_.FilesBesideTheDirectory(), ElementsAre("PAKLIST.LCK"));
  EXPECT_THAT(ListFolder(board_.Host("cwd")), IsEmpty());
}

// A personal files folder with blanks in its name, on a drive or as a host
// path: the copy commands put it in quotes.
struct BlankFolderCase {
  std::string name;
  std::string line;    // the configuration's first line; "{ROOT}" for the board
  std::string folder;  // the host folder, in the board
  // Its list lines are host paths that keep the name's blanks: no Linux
  // packer opens them as written, and the log says so.
  bool unopenable = false;
  friend void PrintTo(const BlankFolderCase& c, std::ostream* out) { *out << c.name; }
};

class BlankFolderRun : public JobRun, public ::testing::WithParamInterface<BlankFolderCase> {};

TEST_P(BlankFolderRun, GoesThrough) {
  const BlankFolderCase& c = GetParam();
  std::string path = c.line;
  if (const auto at = path.find("{ROOT}"); at != std::string::npos) {
    path.replace(at, 6, board_.Root());
  }
  WriteFile(board_.ConfigurationFile(), path + "\r\nPERSONAL.FMS\r\n");
  const std::string directory = Lines({DirectoryLine("ABC.ZIP", "JOHN SMITH", '*')});
  WriteFile(board_.Host(c.folder + "/personal.fms"), directory);
  WriteFile(board_.Host(c.folder + "/ABC.ZIP"), "the upload");

  const ProgramRun run = board_.Run();

  EXPECT_EQ(run.status, 0);
  const std::string list = path + "ABC.ZIP     \r\n" + path + "EPILOG\r\n";
  EXPECT_EQ(run.err, WithPid(DeliveryNotice(list, "JOHN SMITH") +
                                 (c.unopenable ? "paklist: list: PAKLIST.LST names files a Linux "
                                                 "packer cannot open as written; set "
                                                 "PAKLIST_LIST=host\n"
                                               : ""),
                             run));
  // Both copies went through (a long path wraps on the screen, so they are
  // counted rather than read).
  std::size_t copied = 0;
  for (auto at = run.out.find(kCopied); at != std::string::npos;
       at = run.out.find(kCopied, at + 1)) {
    ++copied;
  }
  EXPECT_EQ(copied, 2u) << run.out;
  EXPECT_THAT(ReadFile(board_.ListFile()), Optional(Eq(list)));
  EXPECT_THAT(ReadFile(board_.Host(c.folder + "/personal.fms")),
              Optional(Eq(Lines({DirectoryLine("ABC.ZIP", "JOHN SMITH", '!')}))));
  EXPECT_THAT(ReadFile(board_.Host(c.folder + "/PAKLIST.OLD")), Optional(Eq(directory)));
}

INSTANTIATE_TEST_SUITE_P(
    Folders, BlankFolderRun,
    ::testing::Values(BlankFolderCase{"OnADrive", "C:\\MY FILES\\", "my files"},
                      BlankFolderCase{"HostPath", "{ROOT}/my files/", "my files", true},
                      BlankFolderCase{"LikeMoreWords", "C:\\A  B /C\\", "a  b /c"}),
    [](const auto& info) { return info.param.name; });

// Which of the scan's files can't be made decides what the opening stage
// leaves behind: they are opened in the order PAKLIST.NEW, PAKLIST.LST.
struct OpeningCase {
  std::string name;
  std::string blocked;          // host path, relative to the board, made a folder
  std::string diagnostic_file;  // the name the diagnostic line ends with
  bool new_made;
  friend void PrintTo(const OpeningCase& c, std::ostream* out) { *out << c.name; }
};

class OpeningRun : public JobRun, public ::testing::WithParamInterface<OpeningCase> {};

TEST_P(OpeningRun, ReportsTheThreeFilesAndKeepsTheDirectory) {
  const OpeningCase& c = GetParam();
  const std::string directory = Lines({DirectoryLine("ABC.ZIP", "JOHN SMITH", '*')});
  board_.WriteDirectory(directory);
  std::filesystem::create_directory(board_.Host(c.blocked));

  const ProgramRun run = board_.RunFailing();

  ExpectFailedRun(run, 5, "paklist: opening: Path/File access error (75): ");
  EXPECT_THAT(run.err, ::testing::EndsWith(c.diagnostic_file + "\n"));
  EXPECT_EQ(run.out, Board::EchoTranscript() + Board::BackupTranscript() + Board::OpeningFailed() +
                         std::string(kBellTranscript) + std::string(kExitTranscript));
  EXPECT_THAT(ReadFile(board_.DirectoryFile()), Optional(Eq(directory)));
  EXPECT_THAT(ReadFile(board_.OldFile()), Optional(Eq(directory)));
  // The list, opened second, is never made here; PAKLIST.NEW only when it
  // was not the one blocked.
  EXPECT_FALSE(std::filesystem::is_regular_file(board_.ListFile()));
  EXPECT_EQ(std::filesystem::is_regular_file(board_.NewFile()), c.new_made);
  if (c.new_made) {
    EXPECT_THAT(ReadFile(board_.NewFile()), Optional(Eq("")));
  }
}

INSTANTIATE_TEST_SUITE_P(Blocked, OpeningRun,
                         ::testing::Values(OpeningCase{.name = "New",
                                                       .blocked = "files/PAKLIST.NEW",
                                                       .diagnostic_file = "files/PAKLIST.NEW",
                                                       .new_made = false},
                                           OpeningCase{.name = "List",
                                                       .blocked = "cwd/PAKLIST.LST",
                                                       .diagnostic_file = "PAKLIST.LST",
                                                       .new_made = true}),
                         [](const auto& info) { return info.param.name; });

// A board that keeps the run's screen and its log in one file: what the
// scan tells comes after the backup's answer, as when the backup's copy came
// first, though that copy now goes on while the scan reads.
TEST_F(JobRun, TheScansNoticesComeAfterTheBackupsAnswer) {
  // Large enough for the backup to be copied beside the scan.
  std::vector<std::string> lines(3000, DirectoryLine("OTHER.ZIP", "MARY JONES", '*'));
  lines.push_back(DirectoryLine("..\\SECRET.TX", "JOHN SMITH", '*'));
  board_.WriteDirectory(Lines(lines));
  ProgramOptions options;
  options.cwd = board_.Host("cwd");
  options.env = {{"PAKLIST_DRIVE_C", board_.Root()}};
  std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" > run.log 2>&1", PaklistBinary()};
  for (const std::string& arg : Board::StandardArgs()) args.push_back(arg);
  const ProgramRun run = RunProgram("/bin/sh", args, options);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string log = ReadFile(board_.Host("cwd/run.log")).value_or("");
  const std::size_t answer = log.find(Board::BackupTranscript());
  const std::size_t notice = log.find(": list writing: " + std::string(texts::kNameLeavesFolder));
  const std::size_t copy_back = log.find(Board::CopyBackLine());
  ASSERT_NE(answer, std::string::npos) << log;
  ASSERT_NE(notice, std::string::npos) << log;
  EXPECT_LT(answer, notice) << log;
  EXPECT_LT(notice, copy_back) << log;
}

TEST_F(JobRun, CopyBackThatCannotWriteTheDirectoryIsReported) {
  // procfs refuses new files even to root, for whom a read-only folder
  // would not. With an empty path the work files go to the current folder.
  const std::string fms = "/proc/sys/kernel/ostype";
  if (!std::filesystem::is_regular_file(fms)) GTEST_SKIP() << "no " << fms;
  const std::string directory = *ReadFile(fms);
  WriteFile(board_.ConfigurationFile(), "\r\n" + fms + "\r\n");
  board_.WriteDirectory(Lines({DirectoryLine("ABC.ZIP", "JOHN SMITH", '*')}));

  const ProgramRun run = board_.RunFailing();

  ExpectFailedRun(run, 8, "paklist: copy-back: ");
  EXPECT_THAT(run.out, ::testing::StartsWith(std::string(kBannerTranscript) +
                                             "PAKLIST Config=C:\\BOARD\\PAKLIST.CFG\n"
                                             "Dorinfo?.def=C:\\BOARD\\DORINFO1.DEF\n"
                                             "Personal Files Path=\n"
                                             "Personal FMS=/proc/sys/kernel/ostype\n" +
                                             BackupTranscript("", fms) + CopyBackLine("", fms)));
  // Between them, the copy's own word on why it failed.
  EXPECT_THAT(run.out,
              ::testing::EndsWith("\n" + CopyBackFailedMessage("/proc/sys/kernel/ostype") +
                                  std::string(kBellTranscript) + std::string(kExitTranscript)));
  EXPECT_THAT(run.out,
              ::testing::Not(::testing::HasSubstr(
                  std::string(kCopied) + CopyBackFailedMessage("/proc/sys/kernel/ostype"))));
  EXPECT_THAT(ReadFile(board_.Host("cwd/PAKLIST.OLD")), Optional(Eq(directory)));
  EXPECT_THAT(ReadFile(board_.Host("cwd/PAKLIST.NEW")), Optional(Eq(directory)));
  EXPECT_FALSE(Exists(board_.ListFile()));
}

// A line one character over the longest text stops the scan; which stage
// reports it depends on whether a line has been taken in before it.
struct OverlongCase {
  std::string name;
  std::vector<std::string> lines;  // kOverlong marks the overlong line
  int status;
  std::string diagnostic_stage;
  std::string message;
  std::string new_directory = {};  // PAKLIST.NEW as the failure left it
  friend void PrintTo(const OverlongCase& c, std::ostream* out) { *out << c.name; }
};

const std::string kOverlong = "<overlong>";

class OverlongLineRun : public JobRun, public ::testing::WithParamInterface<OverlongCase> {};

TEST_P(OverlongLineRun, StopsTheScanAndLeavesTheDirectory) {
  const OverlongCase& c = GetParam();
  std::vector<std::string> lines = c.lines;
  for (std::string& line : lines) {
    if (line == kOverlong) line = std::string(32768, 'x');
  }
  const std::string directory = Lines(lines);
  board_.WriteDirectory(directory);

  const ProgramRun run = board_.RunFailing();

  ExpectFailedRun(run, c.status, "paklist: " + c.diagnostic_stage + ": Illegal function call (5)");
  // The line is named by its number, counted from 1.
  const auto overlong = std::find(c.lines.begin(), c.lines.end(), kOverlong);
  EXPECT_THAT(run.err,
              ::testing::EndsWith(": line " + std::to_string(overlong - c.lines.begin() + 1) +
                                  " is longer than 32767 characters\n"));
  EXPECT_EQ(run.out, Board::EchoTranscript() + Board::BackupTranscript() + c.message +
                         std::string(kBellTranscript) + std::string(kExitTranscript));
  EXPECT_THAT(ReadFile(board_.DirectoryFile()), Optional(Eq(directory)));
  EXPECT_THAT(ReadFile(board_.OldFile()), Optional(Eq(directory)));
  // PAKLIST.NEW keeps what was written out before the failure, and no more:
  // what the scan still buffered for it is dropped before the lock goes, as
  // another node's run may be writing PAKLIST.NEW from then on. The list,
  // whose entries were never marked in the directory, goes.
  EXPECT_THAT(ListFolder(board_.Host("cwd")), IsEmpty());
  EXPECT_THAT(ReadFile(board_.NewFile()), Optional(Eq(c.new_directory)));
}

INSTANTIATE_TEST_SUITE_P(Positions, OverlongLineRun,
                         ::testing::Values(
                             // Nothing was taken in yet: PAKLIST.NEW stays empty.
                             OverlongCase{
                                 .name = "FirstLine",
                                 .lines = {kOverlong, DirectoryLine("ABC.ZIP", "JOHN SMITH", '*')},
                                 .status = 6,
                                 .diagnostic_stage = "reading",
                                 .message = Board::ReadingFailed(),
                             },
                             OverlongCase{
                                 .name = "LaterLine",
                                 .lines = {DirectoryLine("ABC.ZIP", "JOHN SMITH", '*'), kOverlong,
                                           DirectoryLine("DEF.ZIP", "JOHN SMITH", '*')},
                                 .status = 7,
                                 .diagnostic_stage = "list writing",
                                 .message = std::string(kListWritingFailedMessage),
                                 // The first line was taken in, but was still in the write buffer:
                                 // it never reaches PAKLIST.NEW (the error exit used to write it).
                                 .new_directory = "",
                             }),
                         [](const auto& info) { return info.param.name; });

// The directory's bytes come back unchanged but for the flags of taken
// lines and what reading a line normalises.
struct RoundTripLine {
  std::string in;      // bytes in the directory, line end included
  std::string out;     // the same line's bytes after the run
  std::string listed;  // its list line's name, when it is taken
};

struct RoundTripCase {
  std::string name;
  std::vector<RoundTripLine> lines;
  friend void PrintTo(const RoundTripCase& c, std::ostream* out) { *out << c.name; }
};

class RoundTripRun : public JobRun, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(RoundTripRun, DirectoryChangesOnlyInTheFlagsOfTakenLines) {
  std::string old_directory, new_directory, list;
  const bool marked = GetParam().name == "CtrlZ";
  for (const RoundTripLine& line : GetParam().lines) {
    old_directory += line.in;
    new_directory += line.out;
    if (!line.listed.empty()) list += "C:\\FILES\\" + line.listed + "\r\n";
  }
  ASSERT_FALSE(list.empty()) << "every case takes a line";
  board_.WriteDirectory(old_directory);

  const ProgramRun run = board_.Run();

  EXPECT_EQ(run.status, 0);
  const std::string hidden = marked ? "paklist: list writing: entries after a Ctrl-Z are hidden "
                                      "from every caller until it is removed: "
                                      "C:\\\\FILES\\\\PERSONAL.FMS\n"
                                    : "";
  EXPECT_EQ(run.err,
            WithPid(hidden + DeliveryNotice(list + "C:\\FILES\\EPILOG\r\n", "JOHN SMITH"), run));
  EXPECT_THAT(ReadFile(board_.DirectoryFile()), Optional(Eq(new_directory)));
  EXPECT_THAT(ReadFile(board_.NewFile()), Optional(Eq(new_directory)));
  EXPECT_THAT(ReadFile(board_.OldFile()), Optional(Eq(old_directory)));
  EXPECT_THAT(ReadFile(board_.ListFile()), Optional(Eq(list + "C:\\FILES\\EPILOG\r\n")));
}

RoundTripLine Waiting(std::string_view name, std::string_view end, std::string_view rest = "") {
  return {DirectoryLine(name, "JOHN SMITH", '*', rest) + std::string(end),
          DirectoryLine(name, "JOHN SMITH", '!', rest) + std::string(end), NameColumns(name)};
}

RoundTripLine Kept(const std::string& text, std::string_view end) {
  return {text + std::string(end), text + std::string(end), ""};
}

RoundTripLine Other(std::string_view name, std::string_view end) {
  return Kept(DirectoryLine(name, "MARY JONES", '*'), end);
}

// The line with a LF and a CR for columns 41 and 42 of its description, as
// a DOS writer breaks a line inside a record.
std::string WithLfCr(std::string line) { return line.replace(40, 2, "\n\r"); }

// Some 1.5 MiB of lines of every kind, so that the reader's buffer ends
// (every 256 KiB, moved by the line each ends in) fall in runs of lines
// that go back from where they stand, and next to the lines that break
// them: a CR alone that becomes CR LF, a LF CR pair inside an entry, a NUL.
RoundTripCase AcrossBuffers() {
  RoundTripCase c{"AcrossBuffers", {}};
  for (int i = 0; i < 12000; ++i) {
    const std::string name = "F" + std::to_string(i) + ".ZIP";
    switch (i % 10) {
      case 1: c.lines.push_back(Waiting(name, "\r\n")); break;
      case 4:
        c.lines.push_back({DirectoryLine(name, "MARY JONES", '*') + "\r",
                           DirectoryLine(name, "MARY JONES", '*') + "\r\n", ""});
        break;
      case 7:
        c.lines.push_back({WithLfCr(DirectoryLine(name, "JOHN SMITH", '*')) + "\r\n",
                           WithLfCr(DirectoryLine(name, "JOHN SMITH", '!')) + "\r\n",
                           NameColumns(name)});
        break;
      case 8:
        c.lines.push_back(Kept("\0"s + DirectoryLine(name, "MARY JONES", '*'), "\r\n"));
        break;
      default:
        // Of lengths that don't repeat, so that the buffer ends fall
        // anywhere in the cycle.
        c.lines.push_back(
            Kept(DirectoryLine(name, "MARY JONES", '*', std::string(i * 37 % 61, 'r')), "\r\n"));
        break;
    }
  }
  return c;
}

INSTANTIATE_TEST_SUITE_P(
    LineEnds, RoundTripRun,
    ::testing::Values(
        RoundTripCase{"CrLf",
                      {Other("A.ZIP", "\r\n"), Waiting("B.ZIP", "\r\n"), Kept("", "\r\n"),
                       Kept("Short line", "\r\n")}},
        RoundTripCase{"Lf",
                      {Waiting("A.ZIP", "\n"), Other("B.ZIP", "\n"), Kept("", "\n"),
                       Kept("Short line", "\n")}},
        // The first line end makes a DOS file: a LF alone is text there, and
        // a CR alone ends a line and comes back as CR LF.
        RoundTripCase{"DosFile",
                      {Other("A.ZIP", "\r\n"),
                       {DirectoryLine("B.ZIP", "JOHN SMITH", '*') + "\n" +
                            DirectoryLine("C.ZIP", "MARY JONES", '*') + "\r",
                        DirectoryLine("B.ZIP", "JOHN SMITH", '!') + "\n" +
                            DirectoryLine("C.ZIP", "MARY JONES", '*') + "\r\n",
                        NameColumns("B.ZIP")},
                       Waiting("D.ZIP", "\r\n"),
                       {"\r", "\r\n", ""},
                       Other("E.ZIP", "\r\n")}},
        // In a DOS file a CR right after a LF of the text is text too: the
        // entry is one record, listed, and every other byte comes back.
        RoundTripCase{
            "LfCrInADosFile",
            {Other("A.ZIP", "\r\n"),
             {WithLfCr(DirectoryLine("B.ZIP", "JOHN SMITH", '*')) + "\r\n",
              WithLfCr(DirectoryLine("B.ZIP", "JOHN SMITH", '!')) + "\r\n", NameColumns("B.ZIP")},
             Kept("Note\n\r\nmore", "\r\n"),
             // At the very end, the pair is the text of a last line without
             // an end: it gets one.
             {"Tail\n\r", "Tail\n\r\r\n", ""}}},
        // The first line end makes a Unix file: a CR is text there, unless
        // a LF follows it; then both are the line's end, kept as they are.
        RoundTripCase{"UnixFile",
                      {Other("A.ZIP", "\n"), Waiting("B.ZIP", "\r\n"),
                       Kept("carriage\rreturn inside", "\n"), Waiting("D.ZIP", "\n")}},
        RoundTripCase{"PastColumn105",
                      {// What the board keeps after the flag survives, taken or not.
                       Waiting("A.ZIP", "\r\n", " 12-24-93 board data"),
                       Kept(DirectoryLine("B.ZIP", "MARY JONES", '*', "\tmore\x7f data"), "\r\n"),
                       // The longest line there can be.
                       Kept(std::string(32767, 'y'), "\r\n")}},
        RoundTripCase{"Nul",
                      {// NULs stay where they are, but the columns don't count them:
                       // the flag of this one is still found in column 105.
                       {"A.Z\0IP"s + DirectoryLine("A.ZIP", "JOHN SMITH", '*').substr(5) + "\r\n",
                        "A.Z\0IP"s + DirectoryLine("A.ZIP", "JOHN SMITH", '!').substr(5) + "\r\n",
                        NameColumns("A.ZIP")},
                       Kept("\0\0No entry\0 here"s, "\r\n"),
                       // Nor does a NUL between a CR and its LF part them.
                       Kept("Between", "\r\0\n"s)}},
        RoundTripCase{"LastLineWithoutEnd",
                      {Other("A.ZIP", "\r\n"),
                       {DirectoryLine("B.ZIP", "JOHN SMITH", '*'),
                        DirectoryLine("B.ZIP", "JOHN SMITH", '!') + "\r\n", NameColumns("B.ZIP")}}},
        RoundTripCase{"LastLineWithoutEndInAUnixFile",
                      {Other("A.ZIP", "\n"),
                       {DirectoryLine("B.ZIP", "JOHN SMITH", '*'),
                        DirectoryLine("B.ZIP", "JOHN SMITH", '!') + "\n", NameColumns("B.ZIP")}}},
        RoundTripCase{"CtrlZ",
                      {Waiting("A.ZIP", "\r\n"),
                       // Nothing from the Ctrl-Z on is read: the line before it ends
                       // there, unchanged and without an end added, and the mark and
                       // what follows it are kept, a waiting entry included, unlisted.
                       Kept("Tail\x1a" + DirectoryLine("B.ZIP", "JOHN SMITH", '*'), "\r\n")}},
        AcrossBuffers()),
    [](const auto& info) { return info.param.name; });

// A description that holds a LF and then 105 columns of its own can't make
// a record in a DOS file: the LF is text there, and the forged entry is part
// of the caller's line. In a Unix file the same bytes are two lines, as its
// writer meant them.
struct ForgedCase {
  std::string name;
  std::string first_end;  // the first line's end: it decides the convention
  std::vector<std::pair<std::string, std::string>> env = {};
  bool forged_is_a_line;
};

class ForgedRecordRun : public JobRun, public ::testing::WithParamInterface<ForgedCase> {};

TEST_P(ForgedRecordRun, IsARecordOnlyWhereTheWriterEndsLinesWithALf) {
  const ForgedCase& c = GetParam();
  const std::string forged = DirectoryLine("MARYS.ZIP", "JOHN SMITH", '*');
  // Mary's entry, whose description runs on with a LF and John's forged line.
  const std::string marys =
      DirectoryLine("NOTE.TXT", "MARY JONES", '*').substr(0, 40) + "\n" + forged;
  const std::string directory =
      DirectoryLine("FIRST.ZIP", "BOB KING", '*') + c.first_end + marys + "\r\n";
  board_.WriteDirectory(directory);
  WriteFile(board_.Host("files/MARYS.ZIP"), "Mary's file");

  const ProgramRun run = board_.RunWith(c.env);

  EXPECT_EQ(run.status, 0) << run.err;
  if (c.forged_is_a_line) {
    EXPECT_THAT(ReadFile(board_.ListFile()),
                Optional(Eq("C:\\FILES\\MARYS.ZIP   \r\nC:\\FILES\\EPILOG\r\n")));
  } else {
    EXPECT_FALSE(Exists(board_.ListFile()));
    EXPECT_THAT(ReadFile(board_.DirectoryFile()), Optional(Eq(directory)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Conventions, ForgedRecordRun,
    ::testing::Values(ForgedCase{.name = "DosFile", .first_end = "\r\n", .forged_is_a_line = false},
                      ForgedCase{.name = "UnixFile", .first_end = "\n", .forged_is_a_line = true},
                      // The sysop's word goes over the first line end.
                      ForgedCase{.name = "UnixFileReadAsDos",
                                 .first_end = "\n",
                                 .env = {{"PAKLIST_LINE_ENDS", "dos"}},
                                 .forged_is_a_line = false},
                      ForgedCase{.name = "DosFileReadAsUnix",
                                 .first_end = "\r\n",
                                 .env = {{"PAKLIST_LINE_ENDS", "unix"}},
                                 .forged_is_a_line = true}),
    [](const auto& info) { return info.param.name; });

TEST_F(JobRun, LineEndsSettingOfNoKnownValueEndsTheRunInTheOptionsStage) {
  const std::string directory = Lines({DirectoryLine("ABC.ZIP", "JOHN SMITH", '*')});
  board_.WriteDirectory(directory);

  const ProgramRun run = board_.RunWith({{"PAKLIST_LINE_ENDS", "mac\x1b"}});

  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, std::string(kBannerTranscript));
  EXPECT_EQ(run.err,
            WithPid("paklist: options: Feature unavailable (73): PAKLIST_LINE_ENDS=mac\\x1b: "
                    "the values are dos and unix\n",
                    run));
  EXPECT_THAT(ReadFile(board_.DirectoryFile()), Optional(Eq(directory)));
  EXPECT_THAT(board_.FilesBesideTheDirectory(), ElementsAre("personal.fms"));
}

// A list left in the current folder belongs to an earlier caller, or names
// entries that were never marked: no run leaves it for the packer, whatever
// becomes of the run. It is the list as spelled: a file of another spelling
// (the sysop's copy) is not.
struct StaleListCase {
  std::string name;
  std::vector<std::string> args = Board::StandardArgs();
  std::string configuration = "C:\\FILES\\\r\nPERSONAL.FMS\r\n";
  int status;
};

class StaleListRun : public JobRun, public ::testing::WithParamInterface<StaleListCase> {};

TEST_P(StaleListRun, IsRemovedAtTheStart) {
  const StaleListCase& c = GetParam();
  board_.WriteDirectory(Lines({DirectoryLine("OTHER.ZIP", "MARY JONES", '*')}));
  WriteFile(board_.ConfigurationFile(), c.configuration);
  WriteFile(board_.ListFile(), "C:\\FILES\\MARYS.ZIP\r\nC:\\FILES\\EPILOG\r\n");
  WriteFile(board_.Host("cwd/.PAKLIST.LST.paklist-tmp"), "what a killed run left");
  WriteFile(board_.Host("cwd/paklist.lst"), "the sysop's copy\n");

  const ProgramRun run = board_.Run(c.args, true);

  EXPECT_EQ(run.status, c.status) << run.err;
  EXPECT_THAT(ListFolder(board_.Host("cwd")), ElementsAre("paklist.lst"));
  EXPECT_THAT(ReadFile(board_.Host("cwd/paklist.lst")), Optional(Eq("the sysop's copy\n")));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, StaleListRun,
    ::testing::Values(StaleListCase{.name = "NothingListed", .status = 0},
                      StaleListCase{.name = "UsageScreen", .args = {}, .status = 1},
                      StaleListCase{.name = "ConfigurationStage",
                                    .configuration = "one line only\r\n",
                                    .status = 2},
                      StaleListCase{.name = "BackupStage",
                                    .configuration = "C:\\FILES\\\r\nNONE.FMS\r\n",
                                    .status = 4}),
    [](const auto& info) { return info.param.name; });

TEST_F(JobRun, FailedCopyBackLeavesNoList) {
  const std::string directory = Lines({DirectoryLine("ABC.ZIP", "JOHN SMITH", '*')});
  board_.WriteDirectory(directory);
  // Nobody may write the directory: it is not replaced.
  std::filesystem::permissions(board_.DirectoryFile(), std::filesystem::perms::owner_read |
                                                           std::filesystem::perms::group_read |
                                                           std::filesystem::perms::others_read);

  const ProgramRun run = board_.RunFailing();

  ExpectFailedRun(run, 8, "paklist: copy-back: Path/File access error (75)");
  EXPECT_THAT(ReadFile(board_.DirectoryFile()), Optional(Eq(directory)));
  EXPECT_THAT(ListFolder(board_.Host("cwd")), IsEmpty());
}

// With PAKLIST_LIST=host each list line is where the file is on the host,
// as a Linux packer opens it: the drive mapped, the letter case as found on
// disk, trailing blanks dropped, LF at the end.
TEST_F(JobRun, HostListNamesFilesALinuxPackerCanOpen) {
  board_.WriteDirectory(Lines({DirectoryLine("SMITHDOC.ZIP", "JOHN SMITH", '*'),
                               DirectoryLine("TAX.ARJ", "JOHN SMITH", '*'),
                               DirectoryLine("OTHER.ZIP", "MARY JONES", '*')}));
  std::filesystem::remove(board_.Host("files/SMITHDOC.ZIP"));
  WriteFile(board_.Host("files/smithdoc.zip"), "letters");  // as a Linux board names uploads
  WriteFile(board_.Host("files/TAX.ARJ"), "forms");
  WriteFile(board_.Host("files/epilog"), "the board's closing words");

  const ProgramRun run = board_.RunWith({{"PAKLIST_LIST", "host"}});

  EXPECT_EQ(run.status, 0) << run.err;
  const std::string files = board_.Host("files/");
  EXPECT_THAT(ReadFile(board_.ListFile()),
              Optional(Eq(files + "smithdoc.zip\n" + files + "TAX.ARJ\n" + files + "epilog\n")));
  // A packer script that opens every file the list names.
  ProgramOptions options;
  options.cwd = board_.Host("cwd");
  const ProgramRun packer = RunProgram(
      "/bin/sh", {"-c", "while IFS= read -r f; do cat -- \"$f\" || exit 1; done < PAKLIST.LST"},
      options);
  EXPECT_EQ(packer.status, 0) << packer.err;
  EXPECT_EQ(packer.out, "lettersformsthe board's closing words");
}

TEST_F(JobRun, HostListOfAnEpilogThatIsNotThereNamesItAsSpelled) {
  board_.WriteDirectory(Lines({DirectoryLine("A.ZIP", "JOHN SMITH", '*')}));

  const ProgramRun run = board_.RunWith({{"PAKLIST_LIST", "host"}});

  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(ReadFile(board_.ListFile()),
              Optional(Eq(board_.Host("files/A.ZIP") + "\n" + board_.Host("files/EPILOG") + "\n")));
}

TEST_F(JobRun, ListSettingOfNoKnownValueEndsTheRunInTheOptionsStage) {
  board_.WriteDirectory(Lines({DirectoryLine("A.ZIP", "JOHN SMITH", '*')}));

  const ProgramRun run = board_.RunWith({{"PAKLIST_LIST", "HOST"}});

  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, WithPid("paklist: options: Feature unavailable (73): PAKLIST_LIST=HOST: "
                             "the values are dos and host\n",
                             run));
  EXPECT_THAT(ListFolder(board_.Host("cwd")), IsEmpty());
}

// Linux boards write the caller's name as the caller typed it. By default
// the match is exact, and a run that lists nothing while entries wait for
// the name in other letter case says how many; PAKLIST_MATCH=fold takes
// them.
struct LetterCaseCase {
  std::string name;
  std::vector<std::pair<std::string, std::string>> env;
  std::vector<std::string> entries;  // "NAME.ZIP=Addressee=flag"
  std::vector<std::string> listed;
  std::string err = {};
  friend void PrintTo(const LetterCaseCase& c, std::ostream* out) { *out << c.name; }
};

class LetterCaseRun : public JobRun, public ::testing::WithParamInterface<LetterCaseCase> {};

TEST_P(LetterCaseRun, MatchesByTheRuleSet) {
  const LetterCaseCase& c = GetParam();
  std::vector<std::string> lines;
  for (const std::string& entry : c.entries) {
    const auto first = entry.find('=');
    const auto second = entry.rfind('=');
    lines.push_back(DirectoryLine(entry.substr(0, first),
                                  entry.substr(first + 1, second - first - 1), entry.back()));
  }
  board_.WriteDirectory(Lines(lines));

  const ProgramRun run = board_.RunWith(c.env);

  EXPECT_EQ(run.status, 0) << run.err;
  if (c.listed.empty()) {
    EXPECT_EQ(run.err, WithPid(c.err, run));
    EXPECT_FALSE(Exists(board_.ListFile()));
    return;
  }
  std::string list;
  for (const std::string& name : c.listed) list += "C:\\FILES\\" + NameColumns(name) + "\r\n";
  list += "C:\\FILES\\EPILOG\r\n";
  EXPECT_THAT(ReadFile(board_.ListFile()), Optional(Eq(list)));
  EXPECT_EQ(run.err, WithPid(c.err + DeliveryNotice(list, "JOHN SMITH"), run));
}

INSTANTIATE_TEST_SUITE_P(
    Rules, LetterCaseRun,
    ::testing::Values(
        LetterCaseCase{.name = "ExactListsNothingAndSaysHowMany",
                       .env = {},
                       .entries = {"A.ZIP=John Smith=*", "B.ZIP=MARY JONES=*", "C.ZIP=john smith=*",
                                   "D.ZIP=John Smith=!"},
                       .listed = {},
                       .err = "paklist: list writing: nothing listed, but waiting entries match "
                              "the caller's name in other letter case (2 of them; "
                              "PAKLIST_MATCH=fold takes them): JOHN SMITH\n"},
        LetterCaseCase{.name = "ExactSetting",
                       .env = {{"PAKLIST_MATCH", "exact"}},
                       .entries = {"A.ZIP=John Smith=*"},
                       .listed = {},
                       .err = "paklist: list writing: nothing listed, but waiting entries match "
                              "the caller's name in other letter case (1 of them; "
                              "PAKLIST_MATCH=fold takes them): JOHN SMITH\n"},
        // Something listed: the run did its work, and says only what it listed.
        LetterCaseCase{.name = "ExactListsSomething",
                       .env = {},
                       .entries = {"A.ZIP=John Smith=*", "B.ZIP=JOHN SMITH=*"},
                       .listed = {"B.ZIP"}},
        // Taken entries in other letter case wait for nobody.
        LetterCaseCase{.name = "ExactNothingWaiting",
                       .env = {},
                       .entries = {"A.ZIP=John Smith=!", "B.ZIP=MARY JONES=*"},
                       .listed = {}},
        LetterCaseCase{.name = "FoldListsEveryCase",
                       .env = {{"PAKLIST_MATCH", "fold"}},
                       .entries = {"A.ZIP=John Smith=*", "B.ZIP=JOHN SMITH=*", "C.ZIP=john smith=*",
                                   "D.ZIP=John Smith=!", "E.ZIP=Johnny Smith=*"},
                       .listed = {"A.ZIP", "B.ZIP", "C.ZIP"}}),
    [](const auto& info) { return info.param.name; });

// An addressee with a NUL among its columns is another caller's to the
// board, though the rules, which don't see NULs, read it as this caller's:
// it is not listed, the log says so, and its line comes back byte for byte.
TEST_F(JobRun, EntryWhoseAddresseeHoldsANulIsNotListed) {
  std::string nul_line = DirectoryLine("NUL.ZIP", "JOHN SMITH", '*');
  nul_line.insert(80, 1, '\0');
  const std::string directory = Lines({nul_line, DirectoryLine("ABC.ZIP", "JOHN SMITH", '*')});
  board_.WriteDirectory(directory);

  const ProgramRun run = board_.Run();

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, WithPid("paklist: list writing: not listed, its addressee holds a NUL, which "
                             "the board tells from a name without it: NUL.ZIP     \n" +
                                 DeliveryNotice("C:\\FILES\\ABC.ZIP     \r\nC:\\FILES\\EPILOG\r\n",
                                                "JOHN SMITH"),
                             run));
  EXPECT_THAT(ReadFile(board_.ListFile()),
              Optional(Eq("C:\\FILES\\ABC.ZIP     \r\nC:\\FILES\\EPILOG\r\n")));
  EXPECT_THAT(ReadFile(board_.DirectoryFile()),
              Optional(Eq(Lines({nul_line, DirectoryLine("ABC.ZIP", "JOHN SMITH", '!')}))));
}

}  // namespace
}  // namespace paklist::testing
