// SPDX-License-Identifier: MIT
// The built-in command interpreter on an in-memory file system: what it
// understands, what it answers on the console, and that a command that did
// not do its work raises after its message. The durable copy underneath is
// tested on real disks with the machine's file system.
#include "stage/command_shell.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "services/run_error.h"
#include "support/memory_file_system.h"
#include "support/memory_screen.h"
#include "support/scripted_keyboard.h"
#include "support/transcript.h"

namespace paklist {
namespace {

using namespace std::string_literals;
using ::testing::ElementsAre;
using testing::kCopied;
using testing::MemoryFileSystem;

constexpr std::string_view kBadCommand = "Bad command or file name\n";

// Every byte value, and the ones a text reader would act on in the middle.
std::string BinaryBytes() {
  // The result is 264 bytes: the 256 values in order, then the eight of the tail, which put a line
  // end, 0x1A and a zero byte in front of more text. A copy that stopped at one of them would lose
  // " end".
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  // The s suffix is needed because the literal holds a zero byte. As a plain character array it
  // would end there when appended, and " end" would be missing.
  return bytes + "\r\n\x1a\0 end"s;
}

// Matches a callable, not a value: the matcher calls it and looks at the number of the RunError it
// throws. Tests therefore wrap the command in a lambda.
auto RaisesError(int number) {
  return ::testing::Throws<RunError>(::testing::Property(&RunError::number, number));
}

// The folder /c is the current folder and drive C.
class ShellTest : public ::testing::Test {
 protected:
  // The body runs after all members below are built, so names_ already exists when the folder
  // changes. Bare names such as SRC.BIN are then looked up in /c, the same place as C:\SRC.BIN.
  ShellTest() { files_.SetCurrentFolder("/c"); }

  static std::string Path(std::string_view relative) { return "/c/" + std::string(relative); }
  std::string Read(std::string_view relative) { return files_.ReadFile(Path(relative)).value(); }
  mode_t ModeOf(std::string_view relative) {
    return files_.LookAt(Path(relative), Links::kFollow).status.mode;
  }
  void Run(std::string_view command) { shell_.RunCommand(command); }
  // A COPY onto the board's file, through all of its steps.
  void Replace(std::string_view command, const AsRead& read) {
    // The steps have to run in this order on the one ReplacingCopy. When the target has changed,
    // Swap raises, so Finish and Answer are not reached and the exception goes on to the calling
    // test.
    ReplacingCopy copy = shell_.StartReplace(command, read);
    copy.Swap();
    EXPECT_THAT(copy.Finish(), ::testing::IsEmpty());
    copy.Answer();
  }
  // What the console showed, '\n' for each line end.
  const std::string& Shown() const { return screen_.History(); }

  // The members are initialised in the order they stand here, and later ones are built from
  // earlier ones: names_ from files_, console_ from the screen, keyboard and watch, shell_ from
  // four of them. Moving one above something it uses would hand over an object that does not exist
  // yet.
  MemoryFileSystem files_;
  // The type is the one a signal handler may write. Tests set the flag directly after the fixture
  // is built, and watch_ has to see that change; 0 means that no break is pending.
  volatile std::sig_atomic_t break_flag_ = 0;
  BreakWatch watch_{break_flag_};
  // The lambda is called on the spot to fill the map before names_ takes it. C is the only drive
  // set, which is what makes a name on Q: fail as an unavailable device.
  DosNames names_{files_, [] {
                    DriveMap drives;
                    drives.Set('C', "/c");
                    return drives;
                  }()};
  testing::MemoryScreen screen_;
  testing::ScriptedKeyboard keyboard_;
  Console console_{screen_, keyboard_, watch_};
  CommandShell shell_{files_, names_, console_, watch_};
};

// --- COPY -------------------------------------------------------------------

class Copy : public ShellTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    files_.WriteFile(Path("src.bin"), BinaryBytes());
    // The two files get different modes, 0600 and 0754, so that the test can tell whose mode the
    // target has after the copy.
    files_.SetMode(Path("src.bin"), 0600);
    files_.WriteFile(Path("dst.bin"), "old content that is longer than nothing");
    files_.SetMode(Path("dst.bin"), 0754);
  }
};

TEST_P(Copy, MakesTheTargetACopyWithTheSourcesMode) {
  Run(GetParam());
  EXPECT_EQ(Read("dst.bin"), BinaryBytes());
  EXPECT_EQ(Read("src.bin"), BinaryBytes());
  // A plain COPY gives the target the source's mode, here 0600 in place of 0754. The stepwise
  // replacement further down does the opposite and keeps the target's own mode.
  EXPECT_EQ(ModeOf("dst.bin"), 0600u);
  EXPECT_EQ(Shown(), kCopied);
  // The upper-case names found the existing files.
  EXPECT_THAT(files_.Names("/c"), ElementsAre("dst.bin", "src.bin"));
}

// The last spelling mixes upper and lower case, puts several blanks between the words and after
// them, and uses a forward slash after the drive. All four must lead to the same two files.
INSTANTIATE_TEST_SUITE_P(Spellings, Copy,
                         ::testing::Values("COPY SRC.BIN DST.BIN", "copy src.bin dst.bin",
                                           "Copy C:\\SRC.BIN C:\\DST.BIN",
                                           "cOpY  src.bin   C:/dst.bin  "));

TEST_F(ShellTest, CopyCreatesMissingTargetWithGivenSpelling) {
  files_.WriteFile(Path("src.bin"), BinaryBytes());
  Run("COPY SRC.BIN C:\\New.Bin");
  EXPECT_EQ(Read("New.Bin"), BinaryBytes());
  EXPECT_EQ(Shown(), kCopied);
  // With no existing file to match, the target is created as typed, so New.Bin stays in mixed
  // case, while SRC.BIN still finds src.bin.
  EXPECT_THAT(files_.Names("/c"), ElementsAre("New.Bin", "src.bin"));
}

TEST_F(ShellTest, CopyOverAnUnchangedTargetReplacesItKeepingItsMode) {
  files_.WriteFile(Path("src.bin"), "new");
  files_.WriteFile(Path("dst.bin"), "old");
  files_.SetMode(Path("dst.bin"), 0754);
  // The identity is taken before the replacement starts and stands for the file as it was read.
  // The swap goes ahead only while the target still matches it.
  const FileIdentity target = files_.LookAt(Path("dst.bin"), Links::kFollow).status.identity;
  Replace("COPY SRC.BIN DST.BIN", {target, ""});
  EXPECT_EQ(Read("dst.bin"), "new");
  // Both files were written here but only the target was given 0754, so this value can only have
  // come from the file that was replaced.
  EXPECT_EQ(ModeOf("dst.bin"), 0754u);
  EXPECT_EQ(Shown(), kCopied);
}

// A COPY onto the board's file goes in steps, so the run sees the instant
// the file is replaced: a write between the first step and the swap is
// answered at the swap, as the interpreter answers a refused COPY, and the
// target stays as written.
TEST_F(ShellTest, CopyOverATargetWrittenBeforeItsSwapIsAnsweredThere) {
  files_.WriteFile(Path("src.bin"), "new");
  files_.WriteFile(Path("dst.bin"), "old");
  const FileIdentity target = files_.LookAt(Path("dst.bin"), Links::kFollow).status.identity;
  // This step stays outside the matcher below, so an exception from it would fail the test. The
  // refusal has to come from Swap alone.
  ReplacingCopy copy = shell_.StartReplace("COPY SRC.BIN DST.BIN", {target, ""});
  // Nothing is on the console after the first step; the answer belongs to a later one.
  EXPECT_EQ(Shown(), "");
  files_.WriteFile(Path("dst.bin"), "theirs");
  EXPECT_THAT([&] { copy.Swap(); }, ::testing::Throws<RunError>(::testing::Property(
                                        &RunError::cause, ErrorCause::kTargetChanged)));
  EXPECT_EQ(Read("dst.bin"), "theirs");
  EXPECT_EQ(Shown(), "Access denied - DST.BIN\n");
}

TEST_F(ShellTest, CopyOverATargetWrittenMeanwhileLeavesItAlone) {
  files_.WriteFile(Path("src.bin"), "new");
  files_.WriteFile(Path("dst.bin"), "old");
  const FileIdentity target = files_.LookAt(Path("dst.bin"), Links::kFollow).status.identity;
  // Here the write comes before the first step, not between two steps. The whole sequence is put
  // under the matcher, so the test does not fix which step raises, only the error, its cause and
  // the message.
  files_.WriteFile(Path("dst.bin"), "old and one more line");
  EXPECT_THAT(
      [&] {
        Replace("COPY SRC.BIN DST.BIN", {target, ""});
      },
      ::testing::Throws<RunError>(
          ::testing::AllOf(::testing::Property(&RunError::number, error::kPermissionDenied),
                           ::testing::Property(&RunError::cause, ErrorCause::kTargetChanged))));
  EXPECT_EQ(Read("dst.bin"), "old and one more line");
  EXPECT_EQ(Shown(), "Access denied - DST.BIN\n");
}

struct CopyFailure {
  const char* name;
  std::string command;
  int error;
  std::string shown;    // empty: some message, but not the copy's
  // The default lets a case leave this out. An empty value means that the name in the error is not
  // checked for that case.
  std::string named{};  // the name the failure carries to the log, as written
  friend void PrintTo(const CopyFailure& c, std::ostream* out) { *out << c.command; }
};

class FailedCopy : public ShellTest, public ::testing::WithParamInterface<CopyFailure> {
 protected:
  void SetUp() override {
    files_.WriteFile(Path("src.bin"), "source");
    files_.WriteFile(Path("dst.bin"), "old");
    files_.SetMode(Path("dst.bin"), 0754);
    // The empty folder serves the cases that name FOLDER as source or as target.
    files_.MakeFolder(Path("folder"));
  }
};

TEST_P(FailedCopy, RaisesAfterItsMessageAndLeavesTheTargetAsItWas) {
  const CopyFailure& c = GetParam();
  // The listing is taken before the command and compared afterwards, so a half-made target or a
  // leftover working file in /c would be noticed.
  const std::vector<std::string> before = files_.Names("/c");
  // Both arms are spelled out as the same Matcher type because the conditional operator needs a
  // common type, and the wildcard and a string have none.
  const ::testing::Matcher<const std::string&> named =
      c.named.empty() ? ::testing::Matcher<const std::string&>(::testing::_)
                      : ::testing::Matcher<const std::string&>(c.named);
  EXPECT_THAT([&] { Run(c.command); }, ::testing::Throws<RunError>(::testing::AllOf(
                                           ::testing::Property(&RunError::number, c.error),
                                           ::testing::Property(&RunError::name, named))));
  if (c.shown.empty()) {
    EXPECT_NE(Shown(), "");
    EXPECT_NE(Shown(), kCopied);
  } else {
    EXPECT_EQ(Shown(), c.shown + "\n");
  }
  EXPECT_EQ(Read("dst.bin"), "old");
  EXPECT_EQ(ModeOf("dst.bin"), 0754u);
  EXPECT_EQ(files_.Names("/c"), before);
  // A folder as target is refused, not filled: COPY SRC.BIN FOLDER must not leave a SRC.BIN inside
  // it.
  EXPECT_EQ(files_.Names(Path("folder")), std::vector<std::string>{});
}

// Messages repeat the name as typed, with its drive but without its quotes: "NO PE.BIN" in quotes
// is answered as NO PE.BIN. A missing file in an existing folder is "File not found", a missing
// folder is "Path not found". In OntoItself, DST.BIN and dst.bin are the same file because lookup
// ignores case, and the message shows the source's spelling.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedCopy,
    ::testing::Values(CopyFailure{"MissingSource", "COPY NOPE.BIN DST.BIN", error::kFileNotFound,
                                  "File not found - NOPE.BIN", "NOPE.BIN"},
                      CopyFailure{"MissingSourceOnDrive", "COPY C:\\NOPE.BIN DST.BIN",
                                  error::kFileNotFound, "File not found - C:\\NOPE.BIN",
                                  "C:\\NOPE.BIN"},
                      CopyFailure{"MissingQuotedSource", "COPY \"NO PE.BIN\" DST.BIN",
                                  error::kFileNotFound, "File not found - NO PE.BIN", "NO PE.BIN"},
                      CopyFailure{"MissingSourceFolder", "COPY NOPE\\A.BIN DST.BIN",
                                  error::kPathNotFound, "Path not found - NOPE\\A.BIN"},
                      CopyFailure{"SourceOnMissingDrive", "COPY Q:\\A.BIN DST.BIN",
                                  error::kDeviceUnavailable, "Device unavailable - Q:\\A.BIN"},
                      CopyFailure{"SourceIsFolder", "COPY FOLDER DST.BIN", error::kAccessError,
                                  "Access denied - FOLDER"},
                      CopyFailure{"OntoItself", "COPY DST.BIN dst.bin", error::kAccessError,
                                  "Access denied - DST.BIN"},
                      CopyFailure{"TargetIsFolder", "COPY SRC.BIN FOLDER", error::kAccessError,
                                  "Access denied - FOLDER"},
                      CopyFailure{"TargetFolderMissing", "COPY SRC.BIN NOPE\\DST.BIN",
                                  error::kPathNotFound, "Path not found - NOPE\\DST.BIN",
                                  "NOPE\\DST.BIN"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShellTest, FullDiskSaysSoAndRaises61) {
  files_.WriteFile(Path("src.bin"), "source");
  // The failure is planted under the upper-case path because no target exists yet, so the copy
  // uses the name as the command spells it. With dst.bin here the copy would not meet the failure.
  files_.Fail(MemoryFileSystem::Operation::kCopy, Path("DST.BIN"), ENOSPC);
  EXPECT_THAT([&] { Run("COPY SRC.BIN DST.BIN"); }, RaisesError(error::kDiskFull));
  EXPECT_EQ(Shown(), "Insufficient disk space\n");
}

// --- Anything else ----------------------------------------------------------

struct RefusedCase {
  const char* name;
  std::string command;
  std::string shown;
  // PrintToString puts the command in quotes, so the empty and the all-blank case can be seen in a
  // failure report.
  friend void PrintTo(const RefusedCase& c, std::ostream* out) {
    *out << ::testing::PrintToString(c.command);
  }
};

class Refused : public ShellTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(Refused, RaisesFiveAndChangesNothing) {
  // The file exists so that DEL a.txt would have something to remove, and so that COPY a.txt is
  // refused for its missing second name and not for a missing source.
  files_.WriteFile(Path("a.txt"), "a");
  EXPECT_THAT([&] { Run(GetParam().command); }, RaisesError(error::kIllegalFunctionCall));
  EXPECT_EQ(Shown(), GetParam().shown + "\n");
  EXPECT_THAT(files_.Names("/c"), ElementsAre("a.txt"));
  EXPECT_EQ(Read("a.txt"), "a");
}

// The whole first word decides, so COPYX is not COPY. Parameters are counted before any file is
// looked up: with "a b", "c d" and e the answer is about e, although "a b" does not exist. The
// message names the first word too many, without its quotes.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refused,
    ::testing::Values(
        RefusedCase{"OtherCommand", "DIR", "Bad command or file name"},
        RefusedCase{"OtherCommandWithArguments", "ECHO a.txt", "Bad command or file name"},
        RefusedCase{"Empty", "", "Bad command or file name"},
        RefusedCase{"Blanks", "   ", "Bad command or file name"},
        RefusedCase{"LongerWord", "COPYX a.txt b.txt", "Bad command or file name"},
        // The program removes files itself: DEL is a word like any other.
        RefusedCase{"Del", "DEL a.txt", "Bad command or file name"},
        RefusedCase{"DelAlone", "DEL", "Bad command or file name"},
        RefusedCase{"CopyAlone", "COPY", "Required parameter missing"},
        RefusedCase{"CopyOneName", "COPY a.txt", "Required parameter missing"},
        RefusedCase{"CopyThreeNames", "COPY a.txt b.txt c.txt", "Too many parameters - c.txt"},
        // A quoted name is one word, however many blanks it holds.
        RefusedCase{"QuotedNamesAndOneMore", "COPY \"a b\" \"c d\" e", "Too many parameters - e"},
        RefusedCase{"OneQuotedNameWithABlank", "COPY \"a.txt b.txt\"",
                    "Required parameter missing"},
        RefusedCase{"QuotedExtraWord", "COPY a.txt b.txt \"c d\"", "Too many parameters - c d"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShellTest, BreakStopsACommandBeforeItActs) {
  files_.WriteFile(Path("a.txt"), "a");
  // The flag is raised before the command starts. The copy would otherwise succeed, so the missing
  // b.txt shows that the break is noticed before any work, and it arrives as RunBreak, not as a
  // RunError.
  break_flag_ = SIGINT;
  EXPECT_THAT([&] { Run("COPY a.txt b.txt"); }, ::testing::Throws<RunBreak>());
  EXPECT_THAT(files_.Names("/c"), ElementsAre("a.txt"));
}

// --- Names in double quotes ---------------------------------------------------

struct QuotedCase {
  const char* name;
  std::string command;
  std::string made;  // the file the copy made, as the folder lists it
  friend void PrintTo(const QuotedCase& c, std::ostream* out) { *out << c.command; }
};

class QuotedNames : public ShellTest, public ::testing::WithParamInterface<QuotedCase> {
 protected:
  // The names on disk are in lower case while the commands use upper case, so the cases also show
  // that quoting does not turn off the lookup that ignores case.
  void SetUp() override {
    files_.WriteFile(Path("a b.bin"), BinaryBytes());
    files_.MakeFolder(Path("sub dir"));
  }
};

TEST_P(QuotedNames, HoldTheirBlanks) {
  const QuotedCase& c = GetParam();
  Run(c.command);
  EXPECT_EQ(Shown(), kCopied);
  EXPECT_EQ(Read(c.made), BinaryBytes());
  std::vector<std::string> names = {"a b.bin", "sub dir"};
  // A file made in a subfolder, such as sub dir/H.BIN, does not appear in the listing of /c, so
  // only the two starting names are expected there.
  if (c.made.find('/') == std::string::npos) names.push_back(c.made);
  // The listing comes back sorted, and the new name was added at the end. " G.BIN" and "C D.BIN"
  // both belong before "a b.bin", since blanks and capitals sort ahead of small letters.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(files_.Names("/c"), names);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuotedNames,
    ::testing::Values(
        QuotedCase{"BothQuoted", "COPY \"A B.BIN\" \"C D.BIN\"", "C D.BIN"},
        QuotedCase{"QuoteInsideAWord", "COPY A\" \"B.BIN CD.BIN", "CD.BIN"},
        QuotedCase{"BlanksInARowStay", "COPY \"A B.BIN\" \"E  F.BIN\"", "E  F.BIN"},
        QuotedCase{"LeadingBlankStays", "COPY \"A B.BIN\" \" G.BIN\"", " G.BIN"},
        QuotedCase{"OnADrive", "Copy \"C:\\A B.BIN\" \"C:\\SUB DIR\\H.BIN\"", "sub dir/H.BIN"},
        QuotedCase{"UnclosedQuoteRunsToTheEnd", "COPY \"A B.BIN\" \"I J.BIN", "I J.BIN"}),
    [](const auto& info) { return std::string(info.param.name); });

// A command built with CommandWord names exactly its two files, whatever
// they hold besides a double quote.
class CommandWords : public ShellTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(CommandWords, MakeACommandThatNamesTheFile) {
  const std::string& name = GetParam();
  files_.WriteFile(Path(name), BinaryBytes());
  Run("COPY " + CommandWord(name) + " " + CommandWord(name + ".copy"));
  EXPECT_EQ(Read(name + ".copy"), BinaryBytes());
  // The expected list needs no sorting, because a name comes before the same name with something
  // appended.
  EXPECT_EQ(files_.Names("/c"), (std::vector<std::string>{name, name + ".copy"}));
}

// One name looks like a whole COPY command and another is full of shell characters. Each must come
// through as a single word and name a single file.
INSTANTIATE_TEST_SUITE_P(Names, CommandWords,
                         ::testing::Values("plain.fms", "my files.fms", " leading", "two  blanks",
                                           "COPY x y", "$(touch X) ;rm -rf ~", "a\tb c"));

TEST(CommandWord, QuotesOnlyANameWithABlank) {
  EXPECT_EQ(CommandWord("C:\\FILES\\PERSONAL.FMS"), "C:\\FILES\\PERSONAL.FMS");
  EXPECT_EQ(CommandWord("C:\\MY FILES\\PERSONAL.FMS"), "\"C:\\MY FILES\\PERSONAL.FMS\"");
  EXPECT_EQ(CommandWord(""), "");
}

// Quotes are dropped when a command is split, so a name holding one cannot be written in it. C:\A"
// "B would be read back as C:\A B, a different file, and so the name is refused before a command
// is built.
TEST(CommandWord, RefusesANameThatHoldsAQuote) {
  EXPECT_THAT([] { CommandWord("C:\\A\" \"B"); },
              ::testing::Throws<RunError>(::testing::AllOf(
                  ::testing::Property(&RunError::number, error::kBadFileName),
                  ::testing::Property(&RunError::name, "C:\\A\" \"B"),
                  ::testing::Property(&RunError::cause, ErrorCause::kDoubleQuote))));
}

// --- No shell ---------------------------------------------------------------

struct MetaCase {
  const char* name;
  std::string command;
  std::string created;  // the file the command names literally, if any
  friend void PrintTo(const MetaCase& c, std::ostream* out) { *out << c.command; }
};

class ShellCharacters : public ShellTest, public ::testing::WithParamInterface<MetaCase> {};

TEST_P(ShellCharacters, AreOnlyPartsOfNames) {
  files_.WriteFile(Path("a.txt"), "a");
  // Only RunError is swallowed. Any other exception, RunBreak included, still fails the test.
  try {
    Run(GetParam().command);
  } catch (const RunError&) {
    // Some of them name files that are not there; what matters is below.
  }
  std::vector<std::string> expected{"a.txt"};
  if (!GetParam().created.empty()) {
    expected.push_back(GetParam().created);
    EXPECT_EQ(Read(GetParam().created), "a");
  }
  std::sort(expected.begin(), expected.end());
  // The full listing is compared, so a command cut at a special character would show up:
  // c|touch${IFS}X split at the bar would leave a file named c.
  EXPECT_EQ(files_.Names("/c"), expected);
}

// A shell would expand ${IFS} to blanks, but the text itself holds none, so each such name stays
// one word here. $(touch X) does hold a blank, which makes three names and a refusal. In the last
// case the source is a name that does not exist, so f is not made.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShellCharacters,
    ::testing::Values(MetaCase{"CommandSubstitution", "COPY a.txt $(touch${IFS}X)",
                               "$(touch${IFS}X)"},
                      MetaCase{"Backquotes", "COPY a.txt `touch${IFS}X`", "`touch${IFS}X`"},
                      MetaCase{"Semicolon", "COPY a.txt b;touch${IFS}X", "b;touch${IFS}X"},
                      MetaCase{"Pipe", "COPY a.txt c|touch${IFS}X", "c|touch${IFS}X"},
                      MetaCase{"And", "COPY a.txt d&&touch${IFS}X", "d&&touch${IFS}X"},
                      MetaCase{"Redirection", "COPY a.txt e>X", "e>X"},
                      MetaCase{"SubstitutionWithBlank", "COPY a.txt $(touch X)", ""},
                      MetaCase{"SourceName", "COPY a.txt;touch${IFS}X f", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace paklist
