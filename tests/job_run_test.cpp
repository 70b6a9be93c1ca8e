// SPDX-License-Identifier: MIT
// Whole runs of the real binary on a board in a scratch folder: what it
// prints, the files it leaves and its exit status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/board.h"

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
  EXPECT_EQ(run.err, "");
  EXPECT_THAT(ReadFile(board_.ListFile()), Optional(Eq("C:\\FILES\\FIRST.ZIP   \r\n"
                                                       "C:\\FILES\\SECOND.ARJ  \r\n"
                                                       "C:\\FILES\\EPILOG\r\n")));
  EXPECT_THAT(ReadFile(board_.DirectoryFile()), Optional(Eq(new_directory)));
  EXPECT_THAT(ReadFile(board_.OldFile()), Optional(Eq(old_directory)));
  EXPECT_THAT(ReadFile(board_.NewFile()), Optional(Eq(new_directory)));
  // The copy-back reused the directory's own spelling instead of making a
  // second, upper-case file beside it.
  EXPECT_THAT(ListFolder(board_.Host("files")),
              ElementsAre("PAKLIST.NEW", "PAKLIST.OLD", "personal.fms"));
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
  // there, so the backup is the stage that fails.
  ExpectFailedRun(run, 4,
                  "paklist: backup: File not found (53): " + board_.Root() + "/FILESPERSONAL.FMS");
  EXPECT_EQ(run.out, std::string(kBannerTranscript) +
                         "PAKLIST Config=C:\\BOARD\\PAKLIST.CFG\n"
                         "Dorinfo?.def=C:\\BOARD\\DORINFO1.DEF\n"
                         "Personal Files Path=C:\\FILES\n"
                         "Personal FMS=PERSONAL.FMS\n"
                         "Copying C:\\FILESPERSONAL.FMS to C:\\FILESPAKLIST.OLD\n"
                         "File not found - C:\\FILESPERSONAL.FMS\n"
                         "PAKLIST had a problem copying C:\\FILESPERSONAL.FMS to PAKLIST.OLD\n" +
                         std::string(kBellTranscript) + std::string(kExitTranscript));
  EXPECT_THAT(ListFolder(board_.Root()), ElementsAre("board", "cwd", "files"));
  EXPECT_THAT(ListFolder(board_.Host("files")), ElementsAre("personal.fms"));
  EXPECT_THAT(ListFolder(board_.Host("cwd")), IsEmpty());
  EXPECT_THAT(ReadFile(board_.DirectoryFile()), Optional(Eq(directory)));
}

struct EmptyDirectoryCase {
  std::string name;
  std::string bytes;
  friend void PrintTo(const EmptyDirectoryCase& c, std::ostream* out) { *out << c.name; }
};

class EmptyDirectoryRun : public JobRun,
                          public ::testing::WithParamInterface<EmptyDirectoryCase> {};

TEST_P(EmptyDirectoryRun, ListsNothingAndPutsTheEmptyDirectoryInPlace) {
  board_.WriteDirectory(GetParam().bytes);

  const ProgramRun run = board_.Run();

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            Board::EchoTranscript() + Board::RotationTranscript() + std::string(kExitTranscript));
  EXPECT_EQ(run.err, "");
  EXPECT_THAT(ListFolder(board_.Host("cwd")), IsEmpty());
  EXPECT_THAT(ReadFile(board_.NewFile()), Optional(Eq("")));
  EXPECT_THAT(ReadFile(board_.DirectoryFile()), Optional(Eq("")));
  EXPECT_THAT(ReadFile(board_.OldFile()), Optional(Eq(GetParam().bytes)));
}

INSTANTIATE_TEST_SUITE_P(
    Directories, EmptyDirectoryRun,
    ::testing::Values(EmptyDirectoryCase{"NoBytes", ""},
                      // What follows the Ctrl-Z is never read, a waiting entry included.
                      EmptyDirectoryCase{
                          "CtrlZFirst",
                          "\x1a" + Lines({DirectoryLine("ABC.ZIP", "JOHN SMITH", '*')})}),
    [](const auto& info) { return info.param.name; });

TEST_F(JobRun, ConfigurationOfOneLineIsReported) {
  WriteFile(board_.ConfigurationFile(), "C:\\FILES\\\r\n");
  const std::string directory = Lines({DirectoryLine("ABC.ZIP", "JOHN SMITH", '*')});
  board_.WriteDirectory(directory);

  const ProgramRun run = board_.RunFailing();

  ExpectFailedRun(run, 2, "paklist: configuration: Input past end of file (62)");
  // Nothing is echoed when the second line is missing.
  EXPECT_EQ(run.out, std::string(kBannerTranscript) +
                         "PAKLIST Config=C:\\BOARD\\PAKLIST.CFG\n"
                         "Dorinfo?.def=C:\\BOARD\\DORINFO1.DEF\n"
                         "PAKLIST.CFG seems to be missing....\n" +
                         std::string(kBellTranscript) + std::string(kExitTranscript));
  EXPECT_THAT(ListFolder(board_.Host("files")), ElementsAre("personal.fms"));
  EXPECT_THAT(ListFolder(board_.Host("cwd")), IsEmpty());
}

TEST_F(JobRun, DoorInfoOfSevenLinesIsReportedWithItsPath) {
  std::string seven = DoorInfo("JOHN", "SMITH");
  seven.resize(seven.size() - std::string("SMITH\r\n").size());
  WriteFile(board_.DoorInfoFile(), seven);
  const std::string directory = Lines({DirectoryLine("ABC.ZIP", "JOHN SMITH", '*')});
  board_.WriteDirectory(directory);

  const ProgramRun run = board_.RunFailing();

  ExpectFailedRun(run, 3, "paklist: caller: Input past end of file (62)");
  EXPECT_EQ(run.out,
            Board::EchoTranscript() +
                "PAKLIST is unable to find C:\\BOARD\\DORINFO1.DEF or it may be corrupt.\n" +
                std::string(kBellTranscript) + std::string(kExitTranscript));
  EXPECT_THAT(ListFolder(board_.Host("files")), ElementsAre("personal.fms"));
  EXPECT_THAT(ReadFile(board_.DirectoryFile()), Optional(Eq(directory)));
}

TEST_F(JobRun, DoorInfoWithLineFeedEndsGivesTheCaller) {
  WriteFile(board_.DoorInfoFile(), DoorInfo("JOHN", "SMITH", "\n"));
  board_.WriteDirectory(Lines({DirectoryLine("ABC.ZIP", "JOHN SMITH", '*')}));

  const ProgramRun run = board_.Run();

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_THAT(ReadFile(board_.ListFile()),
              Optional(Eq("C:\\FILES\\ABC.ZIP     \r\nC:\\FILES\\EPILOG\r\n")));
  EXPECT_THAT(ReadFile(board_.DirectoryFile()),
              Optional(Eq(Lines({DirectoryLine("ABC.ZIP", "JOHN SMITH", '!')}))));
}

TEST_F(JobRun, MissingDirectoryIsReportedByTheBackup) {
  const ProgramRun run = board_.RunFailing();

  ExpectFailedRun(run, 4,
                  "paklist: backup: File not found (53): " + board_.Root() + "/files/PERSONAL.FMS");
  EXPECT_EQ(run.out, Board::EchoTranscript() + Board::BackupLine() +
                         "File not found - C:\\FILES\\PERSONAL.FMS\n"
                         "PAKLIST had a problem copying C:\\FILES\\PERSONAL.FMS to PAKLIST.OLD\n" +
                         std::string(kBellTranscript) + std::string(kExitTranscript));
  // Stopped before any of the scan's files was opened.
  EXPECT_THAT(ListFolder(board_.Host("files")), IsEmpty());
  EXPECT_THAT(ListFolder(board_.Host("cwd")), IsEmpty());
}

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
  EXPECT_EQ(run.out, Board::EchoTranscript() + Board::BackupTranscript() +
                         "PAKLIST ran into problems while opening files.  During this stage the\n"
                         "PAKLIST.NEW file is opened for output, the PAKLIST.LST file is opened\n"
                         "for output and the C:\\FILES\\PERSONAL.FMS is opened \n"
                         "for input in shared mode.\n" +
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
              ::testing::EndsWith(
                  "\nPAKLIST had problems copying PAKLIST.NEW as /proc/sys/kernel/ostype\n" +
                  std::string(kBellTranscript) + std::string(kExitTranscript)));
  EXPECT_THAT(run.out, ::testing::Not(::testing::HasSubstr("1 file(s) copied\nPAKLIST had")));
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
  std::string list = {};           // PAKLIST.LST as the failure left it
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
  EXPECT_EQ(run.out, Board::EchoTranscript() + Board::BackupTranscript() + c.message +
                         std::string(kBellTranscript) + std::string(kExitTranscript));
  EXPECT_THAT(ReadFile(board_.DirectoryFile()), Optional(Eq(directory)));
  EXPECT_THAT(ReadFile(board_.OldFile()), Optional(Eq(directory)));
  // What was written before the failure stays, and the list is not removed.
  EXPECT_THAT(ReadFile(board_.ListFile()), Optional(Eq(c.list)));
  EXPECT_THAT(ReadFile(board_.NewFile()), Optional(Eq(c.new_directory)));
}

INSTANTIATE_TEST_SUITE_P(
    Positions, OverlongLineRun,
    ::testing::Values(
        // Nothing was taken in yet: the list and PAKLIST.NEW stay empty.
        OverlongCase{
            .name = "FirstLine",
            .lines = {kOverlong, DirectoryLine("ABC.ZIP", "JOHN SMITH", '*')},
            .status = 6,
            .diagnostic_stage = "reading",
            .message = "PAKLIST ran into problems while reading in C:\\FILES\\PERSONAL.FMS\n"
                       "and attempting to find matches.\n",
        },
        OverlongCase{
            .name = "LaterLine",
            .lines = {DirectoryLine("ABC.ZIP", "JOHN SMITH", '*'), kOverlong,
                      DirectoryLine("DEF.ZIP", "JOHN SMITH", '*')},
            .status = 7,
            .diagnostic_stage = "list writing",
            .message = "PAKLIST ran into problems while attempting to write its PAKLIST.LST\n"
                       "file which is the list of files to be added to the .QWK\n",
            .list = "C:\\FILES\\ABC.ZIP     \r\n",
            .new_directory = Lines({DirectoryLine("ABC.ZIP", "JOHN SMITH", '!')}),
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
  for (const RoundTripLine& line : GetParam().lines) {
    old_directory += line.in;
    new_directory += line.out;
    if (!line.listed.empty()) list += "C:\\FILES\\" + line.listed + "\r\n";
  }
  ASSERT_FALSE(list.empty()) << "every case takes a line";
  board_.WriteDirectory(old_directory);

  const ProgramRun run = board_.Run();

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_THAT(ReadFile(board_.DirectoryFile()), Optional(Eq(new_directory)));
  EXPECT_THAT(ReadFile(board_.NewFile()), Optional(Eq(new_directory)));
  EXPECT_THAT(ReadFile(board_.OldFile()), Optional(Eq(old_directory)));
  EXPECT_THAT(ReadFile(board_.ListFile()), Optional(Eq(list + "C:\\FILES\\EPILOG\r\n")));
}

RoundTripLine Waiting(std::string_view name, std::string_view end, std::string_view rest = "") {
  return {DirectoryLine(name, "JOHN SMITH", '*', rest) + std::string(end),
          DirectoryLine(name, "JOHN SMITH", '!', rest) + std::string(end), NameColumns(name)};
}

RoundTripLine Kept(std::string text, std::string_view end) {
  return {text + std::string(end), text + std::string(end), ""};
}

RoundTripLine Other(std::string_view name, std::string_view end) {
  return Kept(DirectoryLine(name, "MARY JONES", '*'), end);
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
        RoundTripCase{"Mixed",
                      {Other("A.ZIP", "\r\n"),
                       Waiting("B.ZIP", "\n"),
                       // A CR alone ends a line and comes back as CR LF.
                       {DirectoryLine("C.ZIP", "MARY JONES", '*') + "\r",
                        DirectoryLine("C.ZIP", "MARY JONES", '*') + "\r\n", ""},
                       Waiting("D.ZIP", "\r\n"),
                       {"\r", "\r\n", ""},
                       Other("E.ZIP", "\n")}},
        RoundTripCase{"PastColumn105",
                      {// What the board keeps after the flag survives, taken or not.
                       Waiting("A.ZIP", "\r\n", " 12-24-93 board data"),
                       Kept(DirectoryLine("B.ZIP", "MARY JONES", '*', "\tmore\x7f data"), "\r\n"),
                       // The longest line there can be.
                       Kept(std::string(32767, 'y'), "\r\n")}},
        RoundTripCase{"Nul",
                      {// NULs are dropped before the line is cut, so the flag of this
                       // one is still found in column 105.
                       {"A.Z\0IP"s + DirectoryLine("A.ZIP", "JOHN SMITH", '*').substr(5) + "\r\n",
                        DirectoryLine("A.ZIP", "JOHN SMITH", '!') + "\r\n", NameColumns("A.ZIP")},
                       {"\0\0No entry\0 here\r\n"s, "No entry here\r\n", ""}}},
        RoundTripCase{"LastLineWithoutEnd",
                      {Other("A.ZIP", "\r\n"),
                       {DirectoryLine("B.ZIP", "JOHN SMITH", '*'),
                        DirectoryLine("B.ZIP", "JOHN SMITH", '!') + "\r\n", NameColumns("B.ZIP")}}},
        RoundTripCase{
            "CtrlZ",
            {Waiting("A.ZIP", "\r\n"),
             // Nothing from the Ctrl-Z on is read: the line before it ends
             // there, and the waiting entry after it is neither listed nor
             // kept.
             {"Tail\x1a" + DirectoryLine("B.ZIP", "JOHN SMITH", '*') + "\r\n", "Tail\r\n", ""}}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace paklist::testing
