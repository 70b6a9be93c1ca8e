// SPDX-License-Identifier: MIT
// Hostile values in the board's files and on the command line: names that
// would make the list point outside the personal files folder, shell
// metacharacters, overlong lines and binary garbage. All of it is data: no
// command is ever started (every run here is traced for fork, clone and
// exec), and a failure shows the stage's own message.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support/board.h"
#include "support/fault_board.h"
#include "support/line_model.h"
#include "support/traced_run.h"

namespace paklist::testing {
namespace {

using ::testing::Eq;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Optional;

const std::string kCaller = "JOHN SMITH";

struct WatchedRun {
  ProgramRun run;
  std::vector<long> processes;  // system calls that would start a process
};

// Runs on the board from its cwd/ and notes every attempt to start another
// process or program.
WatchedRun RunWatched(const Board& board,
                      const std::vector<std::string>& args = Board::StandardArgs()) {
  ProgramOptions options;
  options.cwd = board.Host("cwd");
  options.env = {{"PAKLIST_DRIVE_C", board.Root()}};
  options.press_keys = true;
  WatchedRun watched;
  watched.run = TracePaklist(args, options, "", [&](const SyscallStop& stop) {
                  if (StartsProcess(stop)) watched.processes.push_back(stop.number);
                  return TraceAction::kContinue;
                }).run;
  return watched;
}

// Files a shell would have made from the payloads: named PWNED, anywhere
// under `root`.
std::vector<std::string> PayloadTraces(const std::string& root) {
  std::vector<std::string> found;
  // A folder the test may not read (the test can run from anywhere) can't
  // hold what a payload made either.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(
           root, std::filesystem::directory_options::skip_permission_denied)) {
    std::string name = entry.path().filename().string();
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name == "PWNED") found.push_back(entry.path().string());
  }
  return found;
}

void ExpectNothingStarted(const Board& board, const WatchedRun& watched) {
  EXPECT_THAT(watched.processes, IsEmpty()) << "the run started a process";
  EXPECT_THAT(PayloadTraces(board.Root()), IsEmpty());
  EXPECT_THAT(PayloadTraces(std::filesystem::current_path().string()), IsEmpty());
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Every run here is traced; a machine that refuses it skips them, loudly.
class HostileRun : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = TracingRefusal();
    if (!why.empty()) GTEST_SKIP() << "can't watch for started processes: " << why;
  }
};

// Names that leave the folder, or could split a list line, are kept out of
// the list, each with one line on standard error that shows every byte a
// terminal would act on escaped; the names beside them that only look alike
// are listed.
TEST_F(HostileRun, NamesThatLeaveTheFolderAreNotListed) {
  struct Name {
    std::string name;
    bool leaves;
    std::string logged = {};  // its twelve columns as the log shows them
  };
  const std::vector<Name> names = {
      {"../SECRET", true, "../SECRET   "},
      {"..\\BOOT.INI", true, "..\\\\BOOT.INI "},
      {"SUB/FILE.ZIP", true, "SUB/FILE.ZIP"},
      {"A\\B.ZIP", true, "A\\\\B.ZIP     "},
      {".", true, ".           "},
      {"..", true, "..          "},
      {"/ETC/PASSWD", true, "/ETC/PASSWD "},
      {"../../../../", true, "../../../../"},
      {"C:\\AUTOEXEC", true, "C:\\\\AUTOEXEC "},
      {"*.*", true, "*.*         "},
      {"A\x1b]0;T\a", true, "A\\x1b]0;T\\x07     "},
      {"..ZIP", false},
      {"...", false},
      {".HIDDEN", false},
      {"A..B.ZIP", false},
      {". .", false},
      {"OK.ZIP", false},
  };
  Board board;
  std::vector<std::string> old_lines, new_lines;
  std::string list, diagnostics;
  for (const Name& n : names) {
    old_lines.push_back(DirectoryLine(n.name, kCaller, '*'));
    new_lines.push_back(DirectoryLine(n.name, kCaller, n.leaves ? '*' : '!'));
    const std::string field = NameColumns(n.name);
    if (n.leaves) {
      diagnostics +=
          "paklist: list writing: not listed, its name leaves the personal files folder: " +
          n.logged + "\n";
    } else {
      list += "C:\\FILES\\" + field + "\r\n";
    }
  }
  board.WriteDirectory(Lines(old_lines));

  const WatchedRun watched = RunWatched(board);

  EXPECT_EQ(watched.run.status, 0) << watched.run.out;
  EXPECT_EQ(
      watched.run.err,
      WithPid(diagnostics + DeliveryNotice(list + "C:\\FILES\\EPILOG\r\n", kCaller), watched.run));
  EXPECT_THAT(ReadFile(board.ListFile()), Optional(Eq(list + "C:\\FILES\\EPILOG\r\n")));
  EXPECT_THAT(ReadFile(board.DirectoryFile()), Optional(Eq(Lines(new_lines))));
  ExpectNothingStarted(board, watched);
}

// Shell metacharacters where a shell would have run them: in the paths of
// the configuration, in the door information and on the command line, and
// in every field of a directory line. A case names the fields it puts a
// payload in; the others make a plain run on the standard board that goes
// through.
struct PayloadCase {
  std::string name;
  // Host folder of the personal files, in the board.
  std::string folder = "files";
  // The configuration's lines: the personal files path and the directory's
  // name.
  std::string path = "C:\\FILES\\";
  std::string fms = "PERSONAL.FMS";
  // Lines 7 and 8 of the door information file.
  std::string first_name = "JOHN";
  std::string last_name = "SMITH";
  // The door information file's host name, and its name on the command line.
  std::string door_file = "dorinfo1.def";
  std::string door_option = "C:\\BOARD\\DORINFO1.DEF";
  // The caller's entry: columns 1 to 12, and what follows the flag.
  std::string entry_name = "ABC.ZIP";
  std::string entry_rest = {};
  int status = 0;
  // A line the run must show, with its end.
  std::string shown = std::string(kCopied);
  // PAKLIST.LST after a run that went through.
  std::string list = "C:\\FILES\\ABC.ZIP     \r\nC:\\FILES\\EPILOG\r\n";
  friend void PrintTo(const PayloadCase& c, std::ostream* out) { *out << c.name; }
};

class PayloadRun : public HostileRun, public ::testing::WithParamInterface<PayloadCase> {};

TEST_P(PayloadRun, IsDataAndStartsNothing) {
  const PayloadCase& c = GetParam();
  Board board;
  WriteFile(board.ConfigurationFile(), c.path + "\r\n" + c.fms + "\r\n");
  WriteFile(board.Host("board/" + c.door_file), DoorInfo(c.first_name, c.last_name));
  const std::string caller = c.first_name + " " + c.last_name;
  const std::string directory = Lines({DirectoryLine(c.entry_name, caller, '*', c.entry_rest)});
  const std::string taken = Lines({DirectoryLine(c.entry_name, caller, '!', c.entry_rest)});
  const std::string directory_file = board.Host(c.folder + "/" + c.fms);
  WriteFile(directory_file, directory);
  WriteFile(board.Host(c.folder + "/" + c.entry_name), "the upload");

  const WatchedRun watched =
      RunWatched(board, {"/CFG:C:\\BOARD\\PAKLIST.CFG", "/DOR:" + c.door_option});

  EXPECT_EQ(watched.run.status, c.status) << watched.run.out << watched.run.err;
  EXPECT_THAT(watched.run.out, HasSubstr(c.shown));
  if (c.status == 0) {
    EXPECT_THAT(ReadFile(board.ListFile()), Optional(Eq(c.list)));
    EXPECT_THAT(ReadFile(directory_file), Optional(Eq(taken)));
  } else {
    EXPECT_THAT(ReadFile(directory_file), Optional(Eq(directory)));
  }
  ExpectNothingStarted(board, watched);
}

// A payload without blanks keeps a path one word, so the run goes through
// with the payload in its paths; ${IFS} is a shell's blank.
const std::string kSubstitution = "$(touch${IFS}PWNED)";
const std::string kChain = ";touch${IFS}PWNED;&&touch${IFS}PWNED||touch${IFS}PWNED|";
const std::string kBackquote = "`touch${IFS}PWNED`>PWNED";

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Payloads, PayloadRun,
    ::testing::Values(
        PayloadCase{
            .name = "SubstitutionInThePath",
            .folder = kSubstitution,
            .path = "C:\\" + kSubstitution + "\\",
            .shown = "Personal Files Path=C:\\" + kSubstitution + "\\\n",
            .list = "C:\\" + kSubstitution + "\\ABC.ZIP     \r\nC:\\" + kSubstitution +
                    "\\EPILOG\r\n",
        },
        PayloadCase{
            .name = "ChainInTheDirectorysName",
            .fms = "P" + kChain,
            .shown = "Personal FMS=P" + kChain + "\n",
        },
        PayloadCase{
            .name = "BackquoteInTheDoorInformationPath",
            .door_file = kBackquote + ".def",
            .door_option = "C:\\BOARD\\" + kBackquote + ".DEF",
            // The command line is taken in upper case.
            .shown = "Dorinfo?.def=C:\\BOARD\\" + Upper(kBackquote) + ".DEF\n",
        },
        // The copy commands put the path, blank and all, in quotes: one
        // name, whatever else it holds.
        PayloadCase{
            .name = "BlankInThePath",
            .folder = "files/;touch PWNED;",
            .path = "C:\\FILES\\;touch PWNED;\\",
            .list =
                "C:\\FILES\\;touch PWNED;\\ABC.ZIP     \r\nC:\\FILES\\;touch PWNED;\\EPILOG\r\n",
        },
        // A quote of its own would close the copy's quotes early and make
        // the rest of the path another name: the configuration stage
        // refuses it.
        PayloadCase{
            .name = "QuoteInThePath",
            .path = "C:\\FILES\\\" \"C:\\BOARD\\ \"",
            .status = 2,
            .shown = std::string(kConfigurationFailedMessage),
        },
        PayloadCase{
            .name = "CallerNamedLikeACommand",
            .first_name = "$(touch",
            .last_name = "PWNED)",
        },
        // Twelve columns of command as the file name, and more in what
        // follows the flag; the list line carries the name as it is.
        PayloadCase{
            .name = "CommandsInTheEntry",
            .entry_name = ";touch PWNED",
            .entry_rest = " `touch PWNED` | sh > PWNED & $(touch PWNED)",
            .list = "C:\\FILES\\;touch PWNED\r\nC:\\FILES\\EPILOG\r\n",
        }),
    [](const auto& info) { return info.param.name; });

// Lines longer than the longest text in the files read before the scan stop
// the run in their stage. (The directory's own are the scan's tests.)
struct OverlongCase {
  std::string name;
  bool in_config;  // else in the door information file
  int line;        // which line, from 1
  int status;
  std::string message;
  friend void PrintTo(const OverlongCase& c, std::ostream* out) { *out << c.name; }
};

class OverlongInputRun : public HostileRun, public ::testing::WithParamInterface<OverlongCase> {};

TEST_P(OverlongInputRun, ShowsTheStagesMessage) {
  const OverlongCase& c = GetParam();
  Board board;
  const std::string directory = Lines({DirectoryLine("ABC.ZIP", kCaller, '*')});
  board.WriteDirectory(directory);
  const std::string overlong(32768, 'x');
  if (c.in_config) {
    std::vector<std::string> lines = {"C:\\FILES\\", "PERSONAL.FMS"};
    lines[static_cast<std::size_t>(c.line - 1)] = overlong;
    WriteFile(board.ConfigurationFile(), Lines(lines));
  } else {
    std::vector<std::string> lines = {"BOARD", "SYSOP", "NAME", "COM1",
                                      "2400",  "0",     "JOHN", "SMITH"};
    lines[static_cast<std::size_t>(c.line - 1)] = overlong;
    WriteFile(board.DoorInfoFile(), Lines(lines));
  }

  const WatchedRun watched = RunWatched(board);

  ExpectFailedRun(watched.run, c.status, "paklist: ");
  EXPECT_THAT(watched.run.err, HasSubstr("Illegal function call (5)"));
  EXPECT_THAT(watched.run.err,
              HasSubstr(": line " + std::to_string(c.line) + " is longer than 32767 characters\n"));
  EXPECT_THAT(watched.run.out, HasSubstr("\n" + c.message));
  EXPECT_THAT(ReadFile(board.DirectoryFile()), Optional(Eq(directory)));
  EXPECT_THAT(board.FilesBesideTheDirectory(), ::testing::ElementsAre("personal.fms"));
  ExpectNothingStarted(board, watched);
}

const std::string kCallerFailed = Board::CallerFailed();
const std::string kConfigurationFailed(kConfigurationFailedMessage);

INSTANTIATE_TEST_SUITE_P(Lines, OverlongInputRun,
                         ::testing::Values(OverlongCase{.name = "ConfigurationPath",
                                                        .in_config = true,
                                                        .line = 1,
                                                        .status = 2,
                                                        .message = kConfigurationFailed},
                                           OverlongCase{.name = "ConfigurationDirectoryName",
                                                        .in_config = true,
                                                        .line = 2,
                                                        .status = 2,
                                                        .message = kConfigurationFailed},
                                           OverlongCase{.name = "DoorInfoSkippedLine",
                                                        .in_config = false,
                                                        .line = 3,
                                                        .status = 3,
                                                        .message = kCallerFailed},
                                           OverlongCase{.name = "DoorInfoFirstName",
                                                        .in_config = false,
                                                        .line = 7,
                                                        .status = 3,
                                                        .message = kCallerFailed},
                                           OverlongCase{.name = "DoorInfoLastName",
                                                        .in_config = false,
                                                        .line = 8,
                                                        .status = 3,
                                                        .message = kCallerFailed}),
                         [](const auto& info) { return info.param.name; });

// `size` random bytes, none of them in `left_out`.
std::string Garbage(std::size_t size, unsigned seed, std::string_view left_out = "") {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string bytes;
  while (bytes.size() < size) {
    const char c = static_cast<char>(byte(random));
    if (left_out.find(c) == std::string_view::npos) bytes.push_back(c);
  }
  return bytes;
}

TEST_F(HostileRun, GarbageDirectoryWithoutLineRulesComesBackUnchanged) {
  // No NUL, CR or Ctrl-Z, which reading changes, and a LF at the end: every
  // line is data to pass through as it is.
  Board board;
  const std::string garbage = Garbage(200000, 1, std::string("\0\r\x1a", 3)) + "\n";
  board.WriteDirectory(garbage);

  const WatchedRun watched = RunWatched(board);

  EXPECT_EQ(watched.run.status, 0) << watched.run.out << watched.run.err;
  EXPECT_EQ(watched.run.err, "");
  EXPECT_TRUE(ReadFile(board.DirectoryFile()) == garbage);
  EXPECT_FALSE(Exists(board.ListFile()));
  ExpectNothingStarted(board, watched);
}

// What the rewritten directory must hold, from the plain model of the line
// rule: every byte as it stands, but for the flag of each line in `taken`
// (by index), a LF after a CR alone, the file's own end after a last line
// without one, and from a Ctrl-Z on everything unchanged.
std::string Rewritten(std::string_view directory, const std::vector<bool>& taken = {}) {
  const ModelFile model = ModelLines(directory, LineEnds::kFirstEnd);
  std::string expected;
  for (std::size_t i = 0; i < model.lines.size(); ++i) {
    std::string bytes = model.lines[i].bytes;
    if (i < taken.size() && taken[i]) {
      // The 105th byte that is not a NUL.
      for (std::size_t at = 0, seen = 0; at < bytes.size(); ++at) {
        if (bytes[at] != '\0' && seen++ == 104) {
          bytes[at] = '!';
          break;
        }
      }
    }
    expected += bytes;
    if (model.lines[i].end == LineEnd::kCr) expected += "\n";
    if (model.lines[i].end == LineEnd::kNone) {
      expected += model.convention == LineEnds::kUnix ? "\n" : "\r\n";
    }
  }
  return expected + model.rest;
}

TEST_F(HostileRun, GarbageDirectoryOfEveryByteComesBackByteForByte) {
  Board board;
  const std::string garbage = Garbage(200000, 2);
  ASSERT_NE(garbage.find('\x1a'), std::string::npos);  // the bytes after it must survive too
  board.WriteDirectory(garbage);

  const WatchedRun watched = RunWatched(board);

  EXPECT_EQ(watched.run.status, 0) << watched.run.out << watched.run.err;
  EXPECT_THAT(watched.run.out,
              ::testing::EndsWith(Board::CopyBackTranscript() + std::string(kExitTranscript)));
  EXPECT_TRUE(ReadFile(board.OldFile()) == garbage);
  EXPECT_TRUE(ReadFile(board.DirectoryFile()) == Rewritten(garbage));
  EXPECT_TRUE(ReadFile(board.NewFile()) == Rewritten(garbage));
  EXPECT_GE(garbage.size(), 200000u);
  ExpectNothingStarted(board, watched);
}

// Whether a NUL stands after the 73rd byte of `bytes` that is not one and
// before the 105th: among the addressee's columns, or at their edges.
bool NulByTheAddressee(std::string_view bytes) {
  std::size_t seen = 0;
  for (const char c : bytes) {
    if (c != '\0' && ++seen == 105) return false;
    if (c == '\0' && seen >= 73) return true;
  }
  return false;
}

// Directories of entries for the caller and for others, with the bytes the
// line rule acts on strewn among them at random: whatever the bytes, the
// rewritten directory changes only the flags of the lines that were listed,
// and the list names exactly those. An addressee with a NUL among its
// columns is another caller's, whatever the rules see of it.
TEST_F(HostileRun, AnyDirectoryChangesOnlyInTheFlagsOfWhatIsListed) {
  std::mt19937 random(20261224);
  int listed = 0;
  const std::string strewn("\0\r\n\x1a\t\x1b", 6);
  for (int round = 0; round < 24 && !HasFailure(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string directory;
    for (int i = 0; i < 12; ++i) {
      const bool mine = random() % 3 == 0;
      std::string line = DirectoryLine("F" + std::to_string(round * 100 + i) + ".ZIP",
                                       mine ? kCaller : "MARY JONES", '*');
      for (int k = static_cast<int>(random() % 3); k > 0; --k) {
        line.insert(random() % line.size(), 1, strewn[random() % (round < 12 ? 3 : strewn.size())]);
      }
      const char* ends[] = {"\r\n", "\n", "\r", "\r\0\n", ""};
      directory += line + ends[random() % 5];
    }
    Board board;
    board.WriteDirectory(directory);

    const ProgramRun run = board.Run();

    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // The listed lines, as the model reads them: waiting for the caller.
    const ModelFile model = ModelLines(directory, LineEnds::kFirstEnd);
    std::vector<bool> taken;
    std::string list;
    for (const ModelLine& line : model.lines) {
      const std::string& text = line.text;
      std::string addressee = text.size() >= 105 ? text.substr(73, 31) : "";
      addressee.erase(0, addressee.find_first_not_of(' '));
      addressee.erase(addressee.find_last_not_of(' ') + 1);
      const bool waiting = text.size() >= 105 && text[104] == '*' && addressee == kCaller;
      const std::string name = text.substr(0, 12);
      const bool listable = waiting && name.find_first_of(strewn) == std::string::npos &&
                            !NulByTheAddressee(line.bytes);
      taken.push_back(listable);
      if (listable) list += "C:\\FILES\\" + name + "\r\n";
      listed += listable ? 1 : 0;
    }
    EXPECT_TRUE(ReadFile(board.DirectoryFile()) == Rewritten(directory, taken));
    if (list.empty()) {
      EXPECT_FALSE(Exists(board.ListFile()));
    } else {
      EXPECT_THAT(ReadFile(board.ListFile()), Optional(Eq(list + "C:\\FILES\\EPILOG\r\n")));
    }
  }
  EXPECT_GE(listed, 10) << "too few lines were taken for the flags to be checked";
}

TEST_F(HostileRun, GarbageDoorInformationWithoutLineEndsIsTheCallerStages) {
  Board board;
  const std::string directory = Lines({DirectoryLine("ABC.ZIP", kCaller, '*')});
  board.WriteDirectory(directory);
  WriteFile(board.DoorInfoFile(), Garbage(5000, 3, "\r\n"));

  const WatchedRun watched = RunWatched(board);

  ExpectFailedRun(watched.run, 3, "paklist: caller: Input past end of file (62)");
  EXPECT_THAT(watched.run.out, HasSubstr("\n" + kCallerFailed));
  EXPECT_THAT(ReadFile(board.DirectoryFile()), Optional(Eq(directory)));
  ExpectNothingStarted(board, watched);
}

TEST_F(HostileRun, BinaryCallerNameMatchesAsData) {
  // Names of bytes that reading keeps as they are (no line end, NUL,
  // Ctrl-Z or blank), of a length that fits the addressee columns.
  const std::string left_out("\0\r\n\x1a ", 5);
  const std::string first = Garbage(9, 4, left_out);
  const std::string last = Garbage(12, 5, left_out);
  Board board;
  WriteFile(board.DoorInfoFile(), DoorInfo(first, last));
  const std::string caller = first + " " + last;
  board.WriteDirectory(
      Lines({DirectoryLine("BIN.ZIP", caller, '*'), DirectoryLine("OTHER.ZIP", kCaller, '*')}));

  const WatchedRun watched = RunWatched(board);

  EXPECT_EQ(watched.run.status, 0) << watched.run.out << watched.run.err;
  EXPECT_THAT(ReadFile(board.ListFile()),
              Optional(Eq("C:\\FILES\\BIN.ZIP     \r\nC:\\FILES\\EPILOG\r\n")));
  EXPECT_THAT(ReadFile(board.DirectoryFile()),
              Optional(Eq(Lines({DirectoryLine("BIN.ZIP", caller, '!'),
                                 DirectoryLine("OTHER.ZIP", kCaller, '*')}))));
  ExpectNothingStarted(board, watched);
}

}  // namespace
}  // namespace paklist::testing
