// SPDX-License-Identifier: MIT
// A name not found as spelled is looked for in the two spellings boards give
// names, all lower case and then all upper case, and only then matched in
// its folder without regard to case, the first match in byte order winning;
// where only one file may answer, two that do are refused; the program's
// own files are only as spelled; a name from the command line is first the
// file it names as typed. On real folders, and on the real binary.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "services/dos_names.h"
#include "services/file_finder.h"
#include "services/run_error.h"
#include "support/board.h"
#include "support/real_file_system.h"
#include "support/temp_dir.h"

namespace paklist {
namespace {

using testing::TempDir;
using testing::WriteFile;

class CaseLookupTest : public ::testing::Test {
 protected:
  // With a fresh DosNames, as a run starts with.
  std::string Resolve(const std::string& name) {
    DosNames names(real_.files, Drives());
    return names.HostPath(name);
  }
  DriveMap Drives() const {
    DriveMap drives;
    drives.Set('C', temp_.path());
    return drives;
  }

  testing::RealFileSystem real_;
  TempDir temp_;
};

struct SpellingCase {
  const char* label;
  std::vector<std::string> on_disk;  // in the folder a/
  std::string asked;                 // the name in a/, as the program is given it
  std::string found;
};

class Spellings : public CaseLookupTest, public ::testing::WithParamInterface<SpellingCase> {};

TEST_P(Spellings, FindTheFileTheRuleNames) {
  const SpellingCase& c = GetParam();
  for (const std::string& name : c.on_disk) WriteFile(temp_ / ("a/" + name), name);
  EXPECT_EQ(Resolve("C:\\A\\" + c.asked), temp_ / ("a/" + c.found));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Spellings,
    ::testing::Values(
        SpellingCase{"AsSpelled", {"Personal.fms", "PERSONAL.FMS"}, "Personal.fms", "Personal.fms"},
        // The usual spelling on Linux comes before what byte order would pick.
        SpellingCase{"AllLowerCase",
                     {"PersonaL.fmS", "personal.fms", "pERSONAL.FMS"},
                     "Personal.FMS",
                     "personal.fms"},
        SpellingCase{
            "AllUpperCase", {"Personal.fms", "PERSONAL.FMS"}, "personal.Fms", "PERSONAL.FMS"},
        // Neither: the folder is read, and the first match in byte order wins.
        SpellingCase{"FirstInByteOrder",
                     {"Personal.fms", "pERSONAL.FMS", "PersonaL.fmS"},
                     "PERSONAL.fms",
                     "PersonaL.fmS"},
        SpellingCase{
            "OnlyAsciiLettersAreFolded", {"\xe9t\xe9-1.txt"}, "\xe9T\xe9-1.TXT", "\xe9t\xe9-1.txt"},
        SpellingCase{"HighBytesDoNotMatchAcrossCase",
                     {"\xe9t\xe9-1.txt"},
                     "\xc9T\xc9-1.TXT",
                     "\xc9T\xc9-1.TXT"},
        SpellingCase{"MissingKeepsItsSpelling", {"other.txt"}, "Paklist.Old", "Paklist.Old"},
        SpellingCase{
            "LongNames", {"abcdefghijklmnop.txt"}, "ABCDEFGHIJKLMNOP.TXT", "abcdefghijklmnop.txt"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(CaseLookupTest, FoldersOnTheWayAndFoldersThemselves) {
  WriteFile(temp_ / "Board/Personal/list.dat", "");
  WriteFile(temp_ / "board/personal/list.dat", "");
  EXPECT_EQ(Resolve("C:\\BOARD\\PERSONAL\\LIST.DAT"), temp_ / "board/personal/list.dat");
  EXPECT_EQ(Resolve("C:\\BoArD\\pErSoNaL\\"), temp_ / "board/personal");
  EXPECT_EQ(Resolve("C:\\NOPE\\DATA.TXT"), temp_ / "NOPE/DATA.TXT");
}

TEST_F(CaseLookupTest, OneRunAnswersTheSameNameTheSameWayAfterTheFolderChanges) {
  WriteFile(temp_ / "d/DATA.TXT", "");
  DosNames names(real_.files, Drives());
  EXPECT_EQ(names.HostPath("C:\\D\\data.txt"), temp_ / "d/DATA.TXT");
  // However many uploads a long directory names after it.
  for (int i = 0; i < 5000; ++i) names.HostPath("C:\\D\\F" + std::to_string(i) + ".ZIP");
  WriteFile(temp_ / "d/data.txt", "");  // comes first by the rule, but too late
  EXPECT_EQ(names.HostPath("C:\\D\\data.txt"), temp_ / "d/DATA.TXT");
}

// A caller that must look at the file takes the lookup's own look at the
// answer: it is of that very path, and where the answer was known already
// (the file may have changed kind since) there is none to take.
TEST_F(CaseLookupTest, TheLookHandedBackIsOfTheAnswerAsItIsNow) {
  WriteFile(temp_ / "d/data.txt", "");
  WriteFile(temp_ / "d/Mixed.Zip", "");
  WriteFile(temp_ / "elsewhere", "");
  DosNames names(real_.files, Drives());
  std::optional<Look> seen;
  EXPECT_EQ(names.HostPath("C:\\D\\DATA.TXT", seen), temp_ / "d/data.txt");
  ASSERT_TRUE(seen);
  EXPECT_TRUE(seen->IsRegularFile());
  EXPECT_EQ(seen->status.identity,
            real_.files.LookAt(temp_ / "d/data.txt", Links::kDontFollow).status.identity);
  // Found by reading the folder: no look was taken at the answer.
  EXPECT_EQ(names.HostPath("C:\\D\\MIXED.ZIP", seen), temp_ / "d/Mixed.Zip");
  EXPECT_FALSE(seen);
  // The same name again, once its file is a link to one elsewhere.
  std::filesystem::remove(temp_ / "d/data.txt");
  std::filesystem::create_symlink(temp_ / "elsewhere", temp_ / "d/data.txt");
  EXPECT_EQ(names.HostPath("C:\\D\\DATA.TXT", seen), temp_ / "d/data.txt");
  EXPECT_FALSE(seen && seen->IsRegularFile());
}

// What one run learnt of a name is kept for that spelling only: another
// spelling of it may name another file, found as spelled.
TEST_F(CaseLookupTest, OneRunLooksUpEachSpellingByTheRule) {
  WriteFile(temp_ / "d/A.ZIP", "");
  WriteFile(temp_ / "d/a.zip", "");
  DosNames names(real_.files, Drives());
  EXPECT_EQ(names.HostPath("C:\\D\\a.zip"), temp_ / "d/a.zip");
  EXPECT_EQ(names.HostPath("C:\\D\\A.ZIP"), temp_ / "d/A.ZIP");
  EXPECT_EQ(names.HostPath("C:\\D\\A.zip"), temp_ / "d/a.zip");
}

// What stands in the folder a/ before a lookup: a file with bytes of its
// own, a second name of the file made before it (`hard`), or a symbolic
// link to `link_to`.
struct Standing {
  std::string name;
  std::string link_to;
  bool hard = false;
};
Standing File(std::string name) { return {std::move(name), {}, false}; }
Standing Link(std::string name, std::string to) { return {std::move(name), std::move(to), false}; }
Standing SecondName(std::string name, std::string of) {
  return {std::move(name), std::move(of), true};
}

void Make(const TempDir& temp, const std::vector<Standing>& standing) {
  std::filesystem::create_directories(temp / "a");
  for (const Standing& entry : standing) {
    const std::string path = temp / ("a/" + entry.name);
    if (entry.hard) {
      std::filesystem::create_hard_link(temp / ("a/" + entry.link_to), path);
    } else if (!entry.link_to.empty()) {
      std::filesystem::create_symlink(entry.link_to, path);
    } else {
      WriteFile(path, "bytes of " + entry.name);
    }
  }
}

// A name only one file may answer, as the directory's: the lookup order
// names it, but where it sees two files, it takes neither.
struct OnlyOneCase {
  const char* label;
  std::vector<Standing> on_disk;
  std::string asked;
  std::string found;  // empty: refused
  std::string first;  // refused: the file the order would take,
  std::string other;  // and another that answers too
  friend void PrintTo(const OnlyOneCase& c, std::ostream* out) { *out << c.label; }
};
OnlyOneCase Takes(const char* label, std::vector<Standing> on_disk, std::string asked,
                  std::string found) {
  return {label, std::move(on_disk), std::move(asked), std::move(found), {}, {}};
}
OnlyOneCase Refuses(const char* label, std::vector<Standing> on_disk, std::string asked,
                    std::string first, std::string other) {
  return {label, std::move(on_disk), std::move(asked), {}, std::move(first), std::move(other)};
}

class OnlyOne : public CaseLookupTest, public ::testing::WithParamInterface<OnlyOneCase> {};

TEST_P(OnlyOne, TakesTheFileOnlyWhereNoOtherAnswers) {
  const OnlyOneCase& c = GetParam();
  Make(temp_, c.on_disk);
  DosNames names(real_.files, Drives());
  const std::string name = "C:\\A\\" + c.asked;
  if (!c.found.empty()) {
    EXPECT_EQ(names.HostPath(name, Spelling::kOnlyOne), temp_ / ("a/" + c.found));
    return;
  }
  EXPECT_THAT([&] { names.HostPath(name, Spelling::kOnlyOne); },
              ::testing::Throws<RunError>(::testing::AllOf(
                  ::testing::Property(&RunError::number, error::kAccessError),
                  ::testing::Property(&RunError::cause, ErrorCause::kSeveralFilesAnswer),
                  ::testing::Property(&RunError::name, name),
                  ::testing::Property(&RunError::host_path, temp_ / ("a/" + c.first)),
                  ::testing::Property(&RunError::found, temp_ / ("a/" + c.other)))));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OnlyOne,
    ::testing::Values(
        Takes("OneFile", {File("personal.fms")}, "PERSONAL.FMS", "personal.fms"),
        Takes("OneFileOnlyInTheFolder", {File("Personal.fms")}, "PERSONAL.FMS", "Personal.fms"),
        Takes("NoFileKeepsTheSpelling", {File("other.fms")}, "PERSONAL.FMS", "PERSONAL.FMS"),
        // An upload spelled as the name is asked for, beside the file found
        // in lower case.
        Refuses("UploadSpelledAsAsked", {File("personal.fms"), File("PERSONAL.FMS")},
                "PERSONAL.FMS", "PERSONAL.FMS", "personal.fms"),
        // The file spelled as asked, an upload in upper case beside it.
        Refuses("FileSpelledAsAsked", {File("Personal.fms"), File("PERSONAL.FMS")}, "Personal.fms",
                "Personal.fms", "PERSONAL.FMS"),
        Refuses("LowerAndUpperCase", {File("PERSONAL.FMS"), File("personal.fms")}, "Personal.Fms",
                "personal.fms", "PERSONAL.FMS"),
        Refuses("TwoInTheFolder", {File("pERSONAL.FMS"), File("Personal.fms")}, "PERSONAL.FMS",
                "Personal.fms", "pERSONAL.FMS"),
        // Two names of one file are one file.
        Takes("SecondName", {File("personal.fms"), SecondName("PERSONAL.FMS", "personal.fms")},
              "PERSONAL.FMS", "PERSONAL.FMS"),
        Takes("LinkToIt", {File("personal.fms"), Link("PERSONAL.FMS", "personal.fms")},
              "PERSONAL.FMS", "PERSONAL.FMS"),
        Refuses("LinkToNothing", {File("personal.fms"), Link("PERSONAL.FMS", "gone.fms")},
                "PERSONAL.FMS", "PERSONAL.FMS", "personal.fms"),
        // A spelling tried directly answers without the folder: what only
        // the folder would show beside it is not seen.
        Takes("FoundWithoutTheFolder", {File("personal.fms"), File("Personal.Fms")}, "PERSONAL.FMS",
              "personal.fms")),
    [](const auto& info) { return std::string(info.param.label); });

// What the run has read of a folder already shows a second file that a
// spelling tried directly would not.
TEST_F(CaseLookupTest, OnlyOneLooksAtAFolderTheRunHasRead) {
  Make(temp_, {File("personal.fms"), File("Personal.Fms"), File("Other.Zip")});
  DosNames names(real_.files, Drives());
  EXPECT_EQ(names.HostPath("C:\\A\\OTHER.ZIP"), temp_ / "a/Other.Zip");  // read here
  EXPECT_THAT(
      [&] { names.HostPath("C:\\A\\PERSONAL.FMS", Spelling::kOnlyOne); },
      ::testing::Throws<RunError>(::testing::Property(&RunError::found, temp_ / "a/Personal.Fms")));
}

TEST_F(CaseLookupTest, AsSpelledTakesNoOtherSpellingOfTheLastComponent) {
  Make(temp_, {File("paklist.new"), File("Paklist.Old")});
  DosNames names(real_.files, Drives());
  // The folders on the way are still found in any case.
  EXPECT_EQ(names.HostPath("C:\\A\\PAKLIST.NEW", Spelling::kAsSpelled), temp_ / "a/PAKLIST.NEW");
  EXPECT_EQ(names.HostPath("C:\\A\\PAKLIST.OLD", Spelling::kAsSpelled), temp_ / "a/PAKLIST.OLD");
  EXPECT_EQ(names.HostPath("C:\\A\\paklist.new", Spelling::kAsSpelled), temp_ / "a/paklist.new");
}

// A settled name is looked up by its spelling wherever it is looked up, and
// keeps its first answer for the run; other names keep the lookup order.
TEST_F(CaseLookupTest, SettledNamesKeepTheirSpellingAndTheirFirstAnswer) {
  Make(temp_, {File("paklist.new"), File("personal.fms")});
  DosNames names(real_.files, Drives());
  names.Settle("C:\\A\\PAKLIST.NEW", Spelling::kAsSpelled);
  names.Settle("C:\\A\\PERSONAL.FMS", Spelling::kOnlyOne);
  EXPECT_EQ(names.HostPath("C:\\A\\PAKLIST.NEW  "), temp_ / "a/PAKLIST.NEW");
  EXPECT_EQ(names.HostPathIfValid("C:\\A\\PAKLIST.NEW"), temp_ / "a/PAKLIST.NEW");
  EXPECT_EQ(names.HostPath("C:\\A\\PERSONAL.FMS"), temp_ / "a/personal.fms");
  // An upload that comes later does not take the name over, nor stop what
  // the run does with the file it found.
  WriteFile(temp_ / "a/PERSONAL.FMS", "an upload");
  EXPECT_EQ(names.HostPathIfValid("C:\\A\\PERSONAL.FMS"), temp_ / "a/personal.fms");
  EXPECT_EQ(names.HostPath("C:\\A\\Paklist.New"), temp_ / "a/paklist.new");
}

TEST_F(CaseLookupTest, SettledNameThatTwoFilesAnswerRaisesEvenWhereValidityIsAsked) {
  Make(temp_, {File("personal.fms"), File("PERSONAL.FMS")});
  DosNames names(real_.files, Drives());
  names.Settle("C:\\A\\PERSONAL.FMS", Spelling::kOnlyOne);
  EXPECT_THAT(
      [&] { names.HostPathIfValid("C:\\A\\PERSONAL.FMS "); },
      ::testing::Throws<RunError>(::testing::Property(&RunError::name, "C:\\A\\PERSONAL.FMS")));
  // A name the rules refuse is still only not valid.
  names.Settle("C:\\A\\*.FMS", Spelling::kOnlyOne);
  EXPECT_EQ(names.HostPathIfValid("C:\\A\\*.FMS"), std::nullopt);
}

// A name from the command line, upper-cased from what was typed: the file
// typed, where there is one; else the one file the lookup finds.
struct TypedCase {
  const char* label;
  std::vector<std::string> on_disk;  // in the scratch folder
  std::string typed;                 // "{T}" for the scratch folder, "{B}" with backslashes
  std::string found;                 // in the scratch folder; empty: two answer
  friend void PrintTo(const TypedCase& c, std::ostream* out) { *out << c.label; }
};

class Typed : public CaseLookupTest, public ::testing::WithParamInterface<TypedCase> {
 protected:
  std::string Expand(std::string text) const {
    std::string backslashed = temp_.path();
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    for (const auto& [key, value] :
         std::map<std::string, std::string>{{"{T}", temp_.path()}, {"{B}", backslashed}}) {
      if (const auto at = text.find(key); at != std::string::npos) text.replace(at, 3, value);
    }
    return text;
  }
};

TEST_P(Typed, NameTheFileTypedWhereThereIsOne) {
  const TypedCase& c = GetParam();
  for (const std::string& name : c.on_disk) WriteFile(temp_ / name, name);
  const std::string typed = Expand(c.typed);
  std::string name = typed;
  std::transform(name.begin(), name.end(), name.begin(),
                 [](char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 32) : ch; });
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(temp_.path());
  DosNames names(real_.files, Drives());
  names.SettleAsTyped(name, typed);
  if (c.found.empty()) {
    EXPECT_THAT([&] { names.HostPath(name); },
                ::testing::Throws<RunError>(
                    ::testing::Property(&RunError::cause, ErrorCause::kSeveralFilesAnswer)));
  } else {
    const std::string found = c.found.starts_with('/') ? temp_.path() + c.found : c.found;
    EXPECT_EQ(names.HostPath(name), found);
    // The search of the existence test finds the same file.
    FileFinder finder(real_.files, names);
    EXPECT_EQ(finder.Find(name).host_path, found);
  }
  std::filesystem::current_path(previous);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Typed,
    ::testing::Values(
        TypedCase{
            "AsTyped", {"b/paklist.cfg", "b/PAKLIST.CFG"}, "{T}/b/paklist.cfg", "/b/paklist.cfg"},
        TypedCase{"AsTypedInMixedCase",
                  {"b/Paklist.cfg", "b/paklist.cfg", "b/PAKLIST.CFG"},
                  "{T}/b/Paklist.cfg",
                  "/b/Paklist.cfg"},
        TypedCase{"AsTypedWithBackslashes",
                  {"b/paklist.cfg", "b/PAKLIST.CFG"},
                  "{B}\\b\\paklist.cfg",
                  "/b/paklist.cfg"},
        TypedCase{"RelativeAsTyped",
                  {"b/paklist.cfg", "b/PAKLIST.CFG"},
                  "b/paklist.cfg",
                  "b/paklist.cfg"},
        // Not there as typed: the lookup order, where one file answers.
        TypedCase{"OneOtherSpelling", {"b/PAKLIST.CFG"}, "{T}/b/Paklist.cfg", "/b/PAKLIST.CFG"},
        TypedCase{"TwoOtherSpellings", {"b/paklist.cfg", "b/PAKLIST.CFG"}, "{T}/b/Paklist.cfg", ""},
        // The whole path is what was typed: a folder typed in another case
        // is not the folder.
        TypedCase{
            "FolderTypedOtherwise", {"b/paklist.cfg", "b/PAKLIST.CFG"}, "{T}/B/paklist.cfg", ""},
        // A name on a drive is a DOS name: never as typed.
        TypedCase{"OnADrive", {"b/paklist.cfg", "b/PAKLIST.CFG"}, "c:\\b\\paklist.cfg", ""}),
    [](const auto& info) { return std::string(info.param.label); });

// The machine's file system, counting the folder reads it is asked for.
class CountingFileSystem : public PosixFileSystem {
 public:
  explicit CountingFileSystem(const BreakWatch& watch) : PosixFileSystem(watch) {}
  int reads(const std::string& folder) const {
    const auto found = reads_.find(folder);
    return found == reads_.end() ? 0 : found->second;
  }

  int ReadFolder(const std::string& path, const EachName& each) override {
    ++reads_[path];
    return PosixFileSystem::ReadFolder(path, each);
  }

 private:
  std::map<std::string, int> reads_;
};

// A folder is read only for a name that no spelling tried directly finds,
// and once in a run: the search of the existence test (the run's first look
// at a folder) indexes it for every lookup after.
TEST_F(CaseLookupTest, AFolderIsReadOnlyWhenNeededAndOnce) {
  Make(temp_, {File("abc.zip"), File("DEF.ZIP"), File("Mixed.Zip"), File("Other.Txt"),
               File("paklist.cfg")});
  const std::string folder = temp_ / "a";
  CountingFileSystem counting(real_.watch);
  DosNames names(counting, Drives());
  FileFinder finder(counting, names);

  EXPECT_EQ(finder.Find("C:\\A\\PAKLIST.CFG").found, "paklist.cfg");
  EXPECT_EQ(names.HostPath("C:\\A\\ABC.ZIP"), temp_ / "a/abc.zip");
  EXPECT_EQ(names.HostPath("C:\\A\\def.zip"), temp_ / "a/DEF.ZIP");
  EXPECT_EQ(counting.reads(folder), 0);

  EXPECT_EQ(finder.Find("C:\\A\\O*.TXT").found, "Other.Txt");
  EXPECT_EQ(names.HostPath("C:\\A\\MIXED.ZIP"), temp_ / "a/Mixed.Zip");
  EXPECT_EQ(names.HostPath("C:\\A\\other.TXT"), temp_ / "a/Other.Txt");
  EXPECT_EQ(names.HostPath("C:\\A\\NONE.ZIP"), temp_ / "a/NONE.ZIP");
  EXPECT_EQ(counting.reads(folder), 1);
}

// --- On the real binary ---------------------------------------------------

using testing::Board;
using testing::DirectoryLine;
using testing::ProgramRun;
using testing::ReadFile;

const std::string kDirectory = DirectoryLine("ABC.ZIP", "JOHN SMITH", '*') + "\r\n" +
                               DirectoryLine("OTHER.ZIP", "MARY JONES", '*') + "\r\n";
// What an upload named like the directory holds: Mary's file for John.
const std::string kForged = DirectoryLine("OTHER.ZIP", "JOHN SMITH", '*') + "\r\n";

// The board's configuration naming the directory `fms`, and the directory
// standing in its folder as `on_disk`.
void MakeBoard(const Board& board, const std::string& fms, const std::string& on_disk) {
  WriteFile(board.ConfigurationFile(), "C:\\FILES\\\r\n" + fms + "\r\n");
  board.WriteDirectory(kDirectory);
  std::filesystem::rename(board.DirectoryFile(), board.Host("files/" + on_disk));
}

// An upload in the personal files folder that answers the directory's name
// as well as the directory does: the run takes neither, so no entry is
// marked and no list is left, and the line names both.
struct UploadCase {
  const char* label;
  std::string fms;        // line 2 of the configuration
  std::string directory;  // how the directory is spelled in the folder
  std::string upload;     // how the upload is
  std::string first;      // the one the lookup order would take
  std::string other;
  friend void PrintTo(const UploadCase& c, std::ostream* out) { *out << c.label; }
};

class UploadNamedLikeTheDirectory : public ::testing::TestWithParam<UploadCase> {};

TEST_P(UploadNamedLikeTheDirectory, StopsTheRunBeforeAnyWork) {
  const UploadCase& c = GetParam();
  Board board;
  MakeBoard(board, c.fms, c.directory);
  const std::string upload = board.Host("files/" + c.upload);
  WriteFile(upload, kForged);

  const ProgramRun run = board.RunFailing();

  const std::string line = "paklist: backup: Path/File access error (75): C:\\\\FILES\\\\" + c.fms +
                           ": " + board.Host("files/" + c.first) + ": " +
                           board.Host("files/" + c.other) +
                           " answers the name too, in other letter case; remove the one that is "
                           "not meant";
  testing::ExpectFailedRun(run, 4, line);
  EXPECT_EQ(run.err, testing::WithPid(line + "\n", run));
  EXPECT_THAT(run.out, ::testing::HasSubstr("Personal FMS=" + c.fms + "\n"));
  EXPECT_THAT(run.out, ::testing::Not(::testing::HasSubstr("Copying")));
  EXPECT_EQ(ReadFile(board.Host("files/" + c.directory)), kDirectory);
  EXPECT_EQ(ReadFile(upload), kForged);
  EXPECT_FALSE(testing::Exists(board.OldFile()));
  EXPECT_FALSE(testing::Exists(board.NewFile()));
  EXPECT_THAT(testing::ListFolder(board.Host("cwd")), ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, UploadNamedLikeTheDirectory,
                         ::testing::Values(
                             // The directory found in lower case, the upload spelled as configured.
                             UploadCase{"SpelledAsConfigured", "PERSONAL.FMS", "personal.fms",
                                        "PERSONAL.FMS", "PERSONAL.FMS", "personal.fms"},
                             // The directory spelled as configured does not settle it either.
                             UploadCase{"BesideTheDirectorySpelledAsConfigured", "PERSONAL.FMS",
                                        "PERSONAL.FMS", "personal.fms", "PERSONAL.FMS",
                                        "personal.fms"},
                             UploadCase{"InUpperCase", "personal.fms", "personal.fms",
                                        "PERSONAL.FMS", "personal.fms", "PERSONAL.FMS"},
                             // Neither found but by reading the folder.
                             UploadCase{"BothInTheFolder", "PERSONAL.FMS", "Personal.fms",
                                        "personal.FMS", "Personal.fms", "personal.FMS"}),
                         [](const auto& info) { return std::string(info.param.label); });

// A link in another spelling is the directory under a second name: one
// file, and the run goes through it.
TEST(DirectorySpellings, ALinkToTheDirectoryIsTheDirectory) {
  Board board;
  MakeBoard(board, "PERSONAL.FMS", "personal.fms");
  std::filesystem::create_symlink("personal.fms", board.Host("files/PERSONAL.FMS"));

  const ProgramRun run = board.Run();

  EXPECT_EQ(run.status, 0) << run.err;
  const std::string list = "C:\\FILES\\ABC.ZIP     \r\nC:\\FILES\\EPILOG\r\n";
  EXPECT_EQ(run.err, testing::WithPid(testing::DeliveryNotice(list, "JOHN SMITH"), run));
  EXPECT_EQ(ReadFile(board.ListFile()), list);
  EXPECT_EQ(ReadFile(board.DirectoryFile()), DirectoryLine("ABC.ZIP", "JOHN SMITH", '!') + "\r\n" +
                                                 DirectoryLine("OTHER.ZIP", "MARY JONES", '*') +
                                                 "\r\n");
  EXPECT_TRUE(std::filesystem::is_symlink(board.Host("files/PERSONAL.FMS")));
}

}  // namespace
}  // namespace paklist
