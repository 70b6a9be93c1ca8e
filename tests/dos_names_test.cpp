// SPDX-License-Identifier: MIT
#include "services/dos_names.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <string>

#include "run/environment.h"
#include "services/file_finder.h"
#include "services/run_error.h"
#include "support/real_file_system.h"
#include "support/temp_dir.h"

namespace paklist {
namespace {

using namespace std::string_literals;
using testing::TempDir;
using testing::WriteFile;

// The search goes back to the front after each replacement, so a value that held the key, or an
// empty key, would keep the loop running for ever. The two marks and a scratch path meet neither
// condition.
void ReplaceAll(std::string& text, std::string_view key, std::string_view value) {
  for (auto at = text.find(key); at != std::string::npos; at = text.find(key)) {
    text.replace(at, key.size(), value);
  }
}

// "{T}" stands for the scratch folder, "{B}" for it written with backslashes.
std::string Expand(std::string text, const std::string& folder) {
  // Only the folder's own slashes are turned, not those of the rest of the text. With the folder
  // /tmp/x, "{B}\SUB" becomes "\tmp\x\SUB" and "{T}/SUB" becomes "/tmp/x/SUB". A text without
  // marks comes back unchanged.
  std::string backslashed = folder;
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  ReplaceAll(text, "{T}", folder);
  ReplaceAll(text, "{B}", backslashed);
  return text;
}

// What a name gives: a result, or the error number it raises.
struct NameCase {
  // Ends up as the last part of the GoogleTest test name, so it may hold only letters and digits
  // and must be unique within its INSTANTIATE block.
  const char* name;
  // A std::string and not a char pointer, so that a name with a NUL inside, such as "C:\A\0B"s,
  // reaches the lookup at its full length.
  std::string input;
  // May hold the same marks as the input. Check expands it before comparing, and doesn't look at
  // it when an error is expected.
  std::string result;
  // Zero means that the lookup must return. Any other value is the number the thrown RunError must
  // carry.
  int error = 0;
  // GoogleTest finds this through the argument's type when it prints a parameter. PrintToString
  // quotes the input and escapes what can't be seen, so a tab or a NUL shows up in a failure
  // message.
  friend void PrintTo(const NameCase& c, std::ostream* out) {
    *out << c.name << " " << ::testing::PrintToString(c.input);
  }
};

// Leaves error at its default of 0, which makes Check compare the result. An empty result is a
// real expectation here: for Find it means that nothing was found.
NameCase Gives(const char* name, std::string input, std::string result) {
  return {name, std::move(input), std::move(result)};
}
// The number must not be 0, or Check would take the case for one that returns an empty string.
NameCase Raises(const char* name, std::string input, int error) {
  return {name, std::move(input), {}, error};
}

std::string CaseName(const ::testing::TestParamInfo<NameCase>& info) { return info.param.name; }

// Runs `lookup` on the case's input and checks what it gives.
template <typename Lookup>
void Check(const NameCase& c, const std::string& folder, Lookup lookup) {
  // The scratch folder's path is known only once the fixture exists, long after the parameter
  // tables were built. That is why the tables hold marks and the expansion waits until here.
  const std::string input = Expand(c.input, folder);
  if (c.error != 0) {
    // The lookup's result is dropped on purpose. Throws fails the test if nothing is thrown or if
    // the exception is not a RunError, and only then looks at the number.
    EXPECT_THAT([&] { lookup(input); },
                ::testing::Throws<RunError>(::testing::Property(&RunError::number, c.error)));
  } else {
    EXPECT_EQ(lookup(input), Expand(c.result, folder));
  }
}

// A scratch folder that is both drive C and, below `cwd`, the current folder.
class NamesScratch : public ::testing::Test {
 protected:
  // Call it at most once in a test, and after the folder has been made: a second call would
  // overwrite the folder to go back to, and current_path throws if the target is missing. The
  // current folder belongs to the whole process, not to the fixture.
  void EnterFolder(const std::string& relative) {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(temp_ / relative);
  }
  void TearDown() override {
    // An empty path means that the test never changed folder. TearDown runs before the fixture's
    // members are destroyed, so the process has left the scratch folder by the time temp_ goes.
    if (!previous_.empty()) std::filesystem::current_path(previous_);
  }
  // Maps drive C and no other, which is what lets the tables use D: and Q: as drives that don't
  // exist. Each call gives a new DosNames, so no lookup of an earlier case can influence the next.
  DosNames Names() {
    DriveMap drives;
    drives.Set('C', temp_.path());
    return DosNames(real_.files, std::move(drives));
  }

  testing::RealFileSystem real_;
  TempDir temp_;
  // Stays empty until EnterFolder is called, and TearDown relies on that.
  std::filesystem::path previous_;
};

// Joins the scratch folder to a NameCase parameter. The parameter is kept out of NamesScratch so
// that plain TEST_F tests and tables of other case types can use the same folder.
class NamesFixture : public NamesScratch, public ::testing::WithParamInterface<NameCase> {};

// --- HostPath ---------------------------------------------------------------

class HostPath : public NamesFixture {
 protected:
  void SetUp() override {
    WriteFile(temp_ / "Sub/Data.txt", "d");
    WriteFile(temp_ / "readme", "r");
    WriteFile(temp_ / "my file.txt", "m");
    // Three files whose names differ in letter case alone, so the host's file system must tell
    // case apart. "C:\SAME\aBc" matches all three and equals none, which forces a choice: "abc" is
    // expected, though "ABC" comes first in byte order.
    WriteFile(temp_ / "Same/abc", "3");
    WriteFile(temp_ / "Same/Abc", "2");
    WriteFile(temp_ / "Same/ABC", "1");
    // Enters the scratch folder itself, so that "SUB\DATA.TXT" finds Sub/Data.txt. The answer
    // stays relative and doesn't gain the folder's path.
    EnterFolder("");
  }
};

TEST_P(HostPath, MapsNameOntoHostPath) {
  DosNames names = Names();
  Check(GetParam(), temp_.path(), [&](const std::string& name) { return names.HostPath(name); });
}

// Drive names and host names treat ".." differently. In "C:\SUB\.\NOPE\..\DATA.TXT" the dots are
// worked out on the text, so NOPE need not exist and the answer is {T}/Sub/Data.txt, while going
// above the drive's folder is an error. In "SUB\..\README" the dots stay, giving Sub/../readme.
// Parts that exist take their spelling on disk, and the others keep the one given. A part of 255
// bytes passes and one of 256 raises, with a drive or without.
INSTANTIATE_TEST_SUITE_P(
    Names, HostPath,
    ::testing::Values(
        Gives("DriveAndBackslashes", "C:\\Sub\\Data.txt", "{T}/Sub/Data.txt"),
        Gives("Slashes", "C:/Sub/Data.txt", "{T}/Sub/Data.txt"),
        Gives("OtherCaseFindsFile", "c:\\SUB\\DATA.TXT", "{T}/Sub/Data.txt"),
        Gives("DriveRelative", "C:SUB\\DATA.TXT", "{T}/Sub/Data.txt"),
        Gives("TrailingBlanksDropped", "C:\\SUB\\DATA.TXT   ", "{T}/Sub/Data.txt"),
        Gives("InnerBlankStays", "C:\\MY FILE.TXT ", "{T}/my file.txt"),
        Gives("DotAndDotDotResolved", "C:\\SUB\\.\\NOPE\\..\\DATA.TXT", "{T}/Sub/Data.txt"),
        Gives("DriveRoot", "C:\\", "{T}"), Gives("DriveAlone", "C:", "{T}"),
        Gives("NewNameKeepsSpelling", "C:\\SUB\\New.Txt", "{T}/Sub/New.Txt"),
        Gives("MissingFolderKeepsSpelling", "C:\\NOPE\\NEW.TXT", "{T}/NOPE/NEW.TXT"),
        Gives("SeveralMatchesLowerCaseFirst", "C:\\SAME\\aBc", "{T}/Same/abc"),
        Gives("ExactSpellingWins", "C:\\SAME\\abc", "{T}/Same/abc"),
        Gives("AbsoluteHostPath", "{T}/SUB/DATA.TXT", "{T}/Sub/Data.txt"),
        Gives("AbsoluteWithBackslashes", "{B}\\SUB\\DATA.TXT", "{T}/Sub/Data.txt"),
        Gives("RelativeToCurrentFolder", "SUB\\DATA.TXT", "Sub/Data.txt"),
        // A host path's ".." is the host's: through a link it is the
        // link target's parent, as any program sees it.
        Gives("RelativeDotDotLeftToTheHost", "SUB\\..\\README", "Sub/../readme"),
        Gives("AbsoluteDotDotLeftToTheHost", "{T}/SUB/../README", "{T}/Sub/../readme"),
        Gives("AboveTheHostRootIsTheHostsBusiness", "\\..", "/.."),
        // The colon is an ordinary character in a host path.
        Gives("ColonInHostPath", "AB:C", "AB:C"), Gives("ColonFirstInHostPath", ":A", ":A"),
        Gives("HostComponentOfNameMax", "{T}/" + std::string(255, 'N'),
              "{T}/" + std::string(255, 'N')),
        Raises("HostComponentPastNameMax", "{T}/" + std::string(256, 'N'), error::kBadFileName),
        Raises("DriveComponentPastNameMax", "C:\\" + std::string(256, 'N'), error::kBadFileName),
        Gives("CurrentFolder", ".", "."), Gives("AboveCurrentFolderIsHostsBusiness", "..", ".."),
        Raises("Empty", "", error::kBadFileNameOrNumber),
        Raises("OnlyBlanks", "   ", error::kBadFileNameOrNumber),
        Raises("Star", "C:\\*.TXT", error::kBadFileName),
        Raises("Nul", "C:\\A\0B"s, error::kBadFileName),
        Raises("QuestionMark", "C:\\SUB\\DAT?.TXT", error::kBadFileName),
        Raises("ColonInComponent", "C:\\A:B", error::kBadFileName),
        Raises("TwoColons", "C::", error::kBadFileName),
        Raises("MissingDrive", "D:\\X", error::kDeviceUnavailable),
        Raises("NonLetterDrive", "1:X", error::kDeviceUnavailable),
        Raises("AboveDriveRoot", "C:\\..", error::kBadFileName),
        Raises("AboveDriveRootRelative", "C:..\\X", error::kBadFileName),
        Raises("AboveDriveRootLater", "C:\\SUB\\..\\..\\X", error::kBadFileName)),
    CaseName);

// One run looks up many names: a folder found for one name is found for
// the next only where the way to it is the same, from the same base folder.
TEST_F(NamesScratch, NamesLookedUpInARowEachTakeTheirOwnWay) {
  // The folder is Sub on one drive and SUB on the other, so a folder remembered for the wrong
  // drive would show in the spelling of the answer.
  WriteFile(temp_ / "c/Sub/A.txt", "a");
  WriteFile(temp_ / "c/Sub/Deep/C.txt", "c");
  WriteFile(temp_ / "d/SUB/B.txt", "b");
  DriveMap drives;
  drives.Set('C', temp_ / "c");
  drives.Set('D', temp_ / "d");
  const std::string t = temp_.path();
  // The order matters, as each name could be misled by one before it. "C:\SUB\B.TXT" follows the
  // same name on D, where B.txt exists; on C it doesn't, so the given B.TXT must stay. The last
  // two reach the same folders by host paths, where C and D are ordinary folder names to be
  // matched with c and d.
  const std::pair<std::string, std::string> names[] = {
      {"C:\\SUB\\A.TXT", t + "/c/Sub/A.txt"},
      {"D:\\SUB\\B.TXT", t + "/d/SUB/B.txt"},
      {"C:\\SUB\\B.TXT", t + "/c/Sub/B.TXT"},
      {"C:\\SUB\\DEEP\\C.TXT", t + "/c/Sub/Deep/C.txt"},
      {"D:\\SUB\\DEEP\\C.TXT", t + "/d/SUB/DEEP/C.TXT"},
      {t + "/C/SUB/A.TXT", t + "/c/Sub/A.txt"},
      {t + "/D/SUB/A.TXT", t + "/d/SUB/A.TXT"},
  };
  // The drive map is passed without a move because the loop needs it again for each lookup made
  // alone.
  DosNames in_a_row(real_.files, drives);
  for (const auto& [name, path] : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(in_a_row.HostPath(name), path);
    // A new object has no earlier lookups behind it. Expecting the same path from both shows that
    // the answer depends on the name and not on what was asked before.
    DosNames alone(real_.files, drives);
    EXPECT_EQ(alone.HostPath(name), path);
  }
}

TEST(DrivesFromEnvironment, ComeFromUpperCaseEntries) {
  // The strings own the characters that the pointer array below refers to, so they must outlive
  // the call and must not be changed in between.
  std::string entries[] = {"PAKLIST_DRIVE_C=/boards/c/", "PAKLIST_DRIVE_d=/lower",
                           "PAKLIST_DRIVE_E=", "OTHER=1", "PAKLIST_DRIVE_Z=/z"};
  // Built like the environment a program receives: pointers to writable text, with a null pointer
  // marking the end.
  char* environment[] = {entries[0].data(), entries[1].data(), entries[2].data(),
                         entries[3].data(), entries[4].data(), nullptr};
  DriveMap drives = DrivesFromEnvironment(environment);
  // ASSERT and not EXPECT, because the next line dereferences the pointer. Folder returns null for
  // a drive without an entry.
  ASSERT_NE(drives.Folder('C'), nullptr);
  // The slash at the end of the entry "/boards/c/" is gone, so a path can be joined on without
  // doubling it.
  EXPECT_EQ(*drives.Folder('C'), "/boards/c");
  // The letter may be asked for in either case, although the variable's own name must have it in
  // upper case.
  ASSERT_NE(drives.Folder('c'), nullptr);
  EXPECT_EQ(*drives.Folder('c'), "/boards/c");
  ASSERT_NE(drives.Folder('Z'), nullptr);
  EXPECT_EQ(*drives.Folder('Z'), "/z");
  // The entry for "d" is in lower case and so maps nothing, not even drive D.
  EXPECT_EQ(drives.Folder('D'), nullptr);
  // A variable that is set but empty counts as no drive at all.
  EXPECT_EQ(drives.Folder('E'), nullptr);
  EXPECT_EQ(drives.Folder('A'), nullptr);
}

// --- Find -------------------------------------------------------------------

class FindFileScratch : public NamesScratch {
 protected:
  void SetUp() override {
    WriteFile(temp_ / "Paklist.cfg", "c");
    // Drive names are measured complete, with "C:\" in front: 3 + 126 = 129 is the longest
    // allowed, and the 127 of the next file make 130, one too many. Both files exist, so the error
    // for the longer one can't come from a missing file.
    WriteFile(temp_ / std::string(126, 'a'), "129 with C:\\ in front");
    WriteFile(temp_ / std::string(127, 'a'), "130 with C:\\ in front");
    WriteFile(temp_ / "Sub/Notes.TXT", "n");
    WriteFile(temp_ / "Sub/noext", "x");
    // The only file in its folder, and without a dot, so "*.*" has to match it for the search to
    // find anything.
    WriteFile(temp_ / "Bare/README", "r");
    // Holds a dot file and a folder but no plain file, so a search of the whole folder must come
    // back empty.
    WriteFile(temp_ / "Empty/.hidden", "h");
    std::filesystem::create_directories(temp_ / "Empty/Inner");
    // Of everything put into Odd, link.cfg alone counts as a plain file: the others are a dot
    // file, a folder, a link to nothing, a link to a folder and a fifo. A search that let one of
    // them through would give another name, since "Dir.cfg" and "dangling.cfg" sort before
    // "link.cfg".
    WriteFile(temp_ / "Odd/.secret", "s");
    std::filesystem::create_directories(temp_ / "Odd/Dir.cfg");
    // A relative link target is resolved from the folder that holds the link, so "../Paklist.cfg"
    // is the file in the scratch folder.
    std::filesystem::create_symlink("../Paklist.cfg", temp_ / "Odd/link.cfg");
    std::filesystem::create_symlink("missing", temp_ / "Odd/dangling.cfg");
    std::filesystem::create_directory_symlink("../Sub", temp_ / "Odd/dirlink");
    // If the fifo can't be made, the ASSERT leaves SetUp and GoogleTest skips the test body, so no
    // case runs on a half-built folder.
    ASSERT_EQ(mkfifo((temp_ / "Odd/fifo.cfg").c_str(), 0600), 0);
    // Names a host allows and DOS did not.
    for (const char* name :
         {".config/paklist/paklist.cfg", "paklist.door.cfg", "bbs+doors/p.cfg", ".paklist",
          "odd;name=[1].cfg", "tab\tname.cfg", ".../x.cfg", "a:b.cfg"}) {
      WriteFile(temp_ / ("Host/" + std::string(name)), "h");
    }
    // 255 bytes is the longest name a Linux folder can usually hold. The tables ask for this one
    // in upper case, and for one byte more as an error.
    WriteFile(temp_ / ("Host/" + std::string(255, 'm')), "h");
    // Sub and not the drive's folder, to keep two kinds of relative name apart: "NOTES.TXT" starts
    // in Sub, but "C:PAKLIST.CFG" starts in the folder of drive C. It comes last because the
    // folder must exist first.
    EnterFolder("Sub");
  }
};

// One test body serves several tables. Each INSTANTIATE block below adds its cases under its own
// prefix, so a case name may appear again in another block.
class FindFile : public FindFileScratch, public ::testing::WithParamInterface<NameCase> {};

TEST_P(FindFile, FindsFirstPlainFile) {
  DosNames names = Names();
  FileFinder finder(real_.files, names);
  // Find's result carries the file's bare name as spelled on disk, so the tables expect
  // "Notes.TXT" and no path.
  Check(GetParam(), temp_.path(), [&](const std::string& name) { return finder.Find(name).found; });
}

// When several files match, byte order decides: upper-case letters come before lower-case ones, so
// "C:\SUB\*" gives Notes.TXT and not noext. The length limit applies after the dots are worked
// out: "C:\SUB\..\" and 126 letters are 136 characters as typed, but 129 once SUB and the dots are
// gone. For the same reason a missing folder or a wildcard before ".." does no harm.
INSTANTIATE_TEST_SUITE_P(
    Found, FindFile,
    ::testing::Values(
        Gives("AsSpelled", "C:\\Paklist.cfg", "Paklist.cfg"),
        Gives("UpperCase", "C:\\PAKLIST.CFG", "Paklist.cfg"),
        Gives("LowerCaseAndSlash", "c:/paklist.cfg", "Paklist.cfg"),
        Gives("DriveRelativeTrailingBlanks", "C:PAKLIST.CFG  ", "Paklist.cfg"),
        Gives("Star", "C:\\P*.CFG", "Paklist.cfg"),
        Gives("QuestionMarksAnyCase", "C:\\p?KLIST.c??", "Paklist.cfg"),
        Gives("StarDotStar", "C:\\*.*", "Paklist.cfg"),
        Gives("StarDotStarMatchesNameWithoutDot", "C:\\BARE\\*.*", "README"),
        Gives("StarAlone", "C:\\BARE\\*", "README"), Gives("LeadingStar", "C:\\SUB\\*EXT", "noext"),
        Gives("FirstInByteOrder", "C:\\SUB\\*", "Notes.TXT"),
        Gives("RelativeToCurrentFolder", "NOTES.TXT", "Notes.TXT"),
        Gives("RelativeDotDot", "..\\PAKLIST.CFG", "Paklist.cfg"),
        Gives("RelativeDot", ".\\NOEXT", "noext"),
        Gives("Absolute", "{T}/PAKLIST.CFG", "Paklist.cfg"),
        Gives("AbsoluteBackslashes", "{B}\\SUB\\NOTES.TXT", "Notes.TXT"),
        Gives("DotDotInside", "C:\\SUB\\..\\PAKLIST.CFG", "Paklist.cfg"),
        Gives("DotDotRemovesMissingFolder", "C:\\NOPE\\..\\PAKLIST.CFG", "Paklist.cfg"),
        Gives("DotDotRemovesWildcard", "C:\\S*\\..\\PAKLIST.CFG", "Paklist.cfg"),
        Gives("DotInside", "C:\\SUB\\.\\NOTES.TXT", "Notes.TXT"),
        Gives("LinkToRegularFile", "C:\\ODD\\LINK.CFG", "link.cfg"),
        Gives("OnlyPlainFileOfFolder", "C:\\ODD\\*.*", "link.cfg"),
        Gives("CompleteNameOf129", "C:\\" + std::string(126, 'A'), std::string(126, 'a')),
        Gives("CompleteNameOf129AfterDots", "C:\\SUB\\..\\" + std::string(126, 'A'),
              std::string(126, 'a'))),
    CaseName);

// With nothing after the last separator or the drive, the whole folder is searched as if for any
// name. An empty name or one of blanks means the current folder, Sub, whereas HostPath raises an
// error for both.
INSTANTIATE_TEST_SUITE_P(WholeFolder, FindFile,
                         ::testing::Values(Gives("TrailingBackslash", "C:\\SUB\\", "Notes.TXT"),
                                           Gives("TrailingSlash", "C:\\SUB/", "Notes.TXT"),
                                           Gives("DriveAlone", "C:", "Paklist.cfg"),
                                           Gives("DriveRoot", "C:\\", "Paklist.cfg"),
                                           Gives("EmptyIsCurrentFolder", "", "Notes.TXT"),
                                           Gives("BlanksAreEmpty", "   ", "Notes.TXT"),
                                           Gives("NameWithoutDot", "C:\\BARE\\", "README"),
                                           Gives("SkipsWhatIsNotPlain", "C:\\ODD\\", "link.cfg"),
                                           Gives("NoPlainFile", "C:\\EMPTY\\", "")),
                         CaseName);

// Finding nothing is an empty result and not an error, even if a folder on the way is missing or
// is really a file. Wildcards count in the last part only: "C:\S*\NOTES.TXT" finds nothing
// although Sub holds that file. A wildcard doesn't reach dot files either.
INSTANTIATE_TEST_SUITE_P(NotFound, FindFile,
                         ::testing::Values(Gives("Missing", "C:\\MISSING.CFG", ""),
                                           Gives("MissingFolder", "C:\\NOPE\\PAKLIST.CFG", ""),
                                           Gives("FileAsFolder", "C:\\PAKLIST.CFG\\X", ""),
                                           Gives("WildcardInFolder", "C:\\S*\\NOTES.TXT", ""),
                                           Gives("Directory", "C:\\SUB", ""),
                                           Gives("DirectoryByWildcard", "C:\\ODD\\DIR.*", ""),
                                           Gives("DotDotNamesFolder", "C:\\SUB\\..", ""),
                                           Gives("DanglingLink", "C:\\ODD\\DANGLING.CFG", ""),
                                           Gives("LinkToDirectory", "C:\\ODD\\DIRLINK", ""),
                                           Gives("Fifo", "C:\\ODD\\FIFO.CFG", ""),
                                           Gives("HiddenByQuestionMark", "C:\\ODD\\?SECRET", ""),
                                           Gives("HiddenByStar", "C:\\ODD\\*SECRET*", ""),
                                           Gives("HiddenInWholeFolder", "C:\\EMPTY\\*.*", "")),
                         CaseName);

// These limits belong to names with a drive; many of the same characters pass in the host names
// further down. The name is checked before the drive is looked up, so "Q:\A+B" is a bad name and
// not a missing device. The first literal is split in two because "\x01B" would be read as a
// single hex escape that swallows the B.
INSTANTIATE_TEST_SUITE_P(
    BadNames, FindFile,
    ::testing::Values(Raises("ControlCharacter",
                             "C:\\A\x01"
                             "B",
                             error::kBadFileName),
                      Raises("Tab", "C:\\A\tB", error::kBadFileName),
                      Raises("DoubleQuote", "C:\\A\"B", error::kBadFileName),
                      Raises("Plus", "C:\\A+B", error::kBadFileName),
                      Raises("Comma", "C:\\A,B", error::kBadFileName),
                      Raises("Semicolon", "C:\\A;B", error::kBadFileName),
                      Raises("Less", "C:\\A<B", error::kBadFileName),
                      Raises("Equals", "C:\\A=B", error::kBadFileName),
                      Raises("Greater", "C:\\A>B", error::kBadFileName),
                      Raises("OpenBracket", "C:\\A[B", error::kBadFileName),
                      Raises("CloseBracket", "C:\\A]B", error::kBadFileName),
                      Raises("Bar", "C:\\A|B", error::kBadFileName),
                      Raises("ColonAfterDrive", "C:\\A:B", error::kBadFileName),
                      Raises("SecondColonOnDrive", "C::", error::kBadFileName),
                      Raises("LeadingDot", "C:\\.CFG", error::kBadFileName),
                      Raises("LeadingDotInFolder", "C:\\.SUB\\A", error::kBadFileName),
                      Raises("ThreeDots", "C:\\...", error::kBadFileName),
                      Raises("SecondDot", "C:\\A.B.C", error::kBadFileName),
                      Raises("AboveRoot", "C:\\..", error::kBadFileName),
                      Raises("AboveRootLater", "C:\\SUB\\..\\..\\PAKLIST.CFG", error::kBadFileName),
                      Raises("CompleteNameOf130", "C:\\" + std::string(127, 'A'),
                             error::kBadFileName),
                      Raises("BadNameOnMissingDrive", "Q:\\A+B", error::kBadFileName),
                      Raises("MissingDrive", "Q:\\PAKLIST.CFG", error::kDeviceUnavailable),
                      Raises("MissingDriveAlone", "Q:", error::kDeviceUnavailable),
                      Raises("NonLetterDrive", "1:X", error::kDeviceUnavailable)),
    CaseName);

// A class of its own because GoogleTest wants one fixture class for each suite, and FindFile's
// tests need a parameter that the test below doesn't have.
class FindFileLength : public FindFileScratch {};

// A name without a drive is a host path: only the host's limits hold.
INSTANTIATE_TEST_SUITE_P(
    HostNames, FindFile,
    ::testing::Values(
        Gives("DotFolder", "{T}/HOST/.CONFIG/PAKLIST/PAKLIST.CFG", "paklist.cfg"),
        Gives("TwoDotsInAName", "{T}/HOST/PAKLIST.DOOR.CFG", "paklist.door.cfg"),
        Gives("PlusInAFolder", "{T}/HOST/BBS+DOORS/P.CFG", "p.cfg"),
        Gives("DotFileNamedAsItIs", "{T}/HOST/.PAKLIST", ".paklist"),
        Gives("DotFileRelative", "..\\HOST\\.PAKLIST", ".paklist"),
        Gives("CharactersDosForbids", "{T}/HOST/ODD;NAME=[1].CFG", "odd;name=[1].cfg"),
        Gives("ControlCharacter", "{T}/HOST/TAB\tNAME.CFG", "tab\tname.cfg"),
        Gives("ThreeDots", "{T}/HOST/.../X.CFG", "x.cfg"),
        Gives("Colon", "{T}/HOST/A:B.CFG", "a:b.cfg"), Gives("ColonThird", "AB:", ""),
        Gives("ColonFirst", ":", ""),
        Gives("ComponentOfNameMax", "{T}/HOST/" + std::string(255, 'M'), std::string(255, 'm')),
        Gives("PastDosLength", "{T}/" + std::string(127, 'A'), std::string(127, 'a')),
        Gives("AboveTheRootIsTheRoot", "\\..{T}/PAKLIST.CFG", "Paklist.cfg"),
        // Odd/dirlink is ../Sub: its ".." is the scratch folder, not Odd.
        Gives("DotDotAsTheHostSeesIt", "{T}/ODD/DIRLINK/../PAKLIST.CFG", "Paklist.cfg"),
        Gives("DotNamesTheFolder", "{T}/HOST/.", ""),
        Gives("WildcardPassesOverDotFiles", "{T}/HOST/.PAK*", ""),
        Gives("StarPassesOverDotFiles", "{T}/ODD/*SECRET*", ""),
        Raises("Nul", "{T}/A\0B"s, error::kBadFileName),
        Raises("ComponentPastNameMax", "{T}/HOST/" + std::string(256, 'M'), error::kBadFileName),
        Raises("FolderPastNameMax", std::string(256, 'M') + "\\X.CFG", error::kBadFileName)),
    CaseName);

// The name's length as given is what the host counts, up to PATH_MAX bytes
// with the NUL that ends it.
TEST_F(FindFileLength, HostNameMayBeAsLongAsTheHostAllows) {
  // 129 characters already fill a DOS name before any folder is added. The file lies in Sub, the
  // current folder, so the bare name is enough to find it.
  const std::string relative(129, 'r');
  WriteFile(temp_ / ("Sub/" + relative), "");
  DosNames names = Names();
  FileFinder finder(real_.files, names);
  // Makes a name of exactly the length asked for, in parts short enough that no single part breaks
  // the limit of 255. Only the total length can then decide the outcome.
  auto name_of = [](std::size_t length) {
    std::string name;
    while (name.size() + 201 < length) name += std::string(200, 'B') + "/";
    // The loop stops once 201 characters or fewer are left, and at least one is, so the last part
    // is never empty or too long. For 4095, twenty folders of 201 make 4020 and leave 75.
    return name + std::string(length - name.size(), 'C');
  };
  // Checks the helper first: a name one byte off would test the wrong side of the limit.
  ASSERT_EQ(name_of(PATH_MAX - 1).size(), static_cast<std::size_t>(PATH_MAX - 1));
  // The longest name that still fits once its closing NUL is counted. None of its folders exist,
  // so an empty result shows that it was searched for and not refused.
  EXPECT_EQ(finder.Find(name_of(PATH_MAX - 1)).found, "");
  EXPECT_THAT(
      [&] { finder.Find(name_of(PATH_MAX)); },
      ::testing::Throws<RunError>(::testing::Property(&RunError::number, error::kBadFileName)));
  // Past the 129 characters of a DOS name, even without the current folder.
  EXPECT_EQ(finder.Find(std::string(129, 'R')).found, relative);
}

// What a failed name carries to the board's log: the name as it was given
// (without the blanks at its end), and why the number alone can't say.
struct NamedFailureCase {
  // Must suit GoogleTest as a test name: letters and digits only, and no label used twice.
  const char* label;
  bool find;  // FileFinder::Find, else HostPath
  // Used as it stands, without Expand, so the marks for the scratch folder have no meaning in this
  // table.
  std::string input;
  int error;
  // Letter case and backslashes stay as typed: "d:\X  " is reported as "d:\X", not as D: and not
  // as a host path.
  std::string name;
  // Tells apart failures with the same number. An unmapped letter and "1:X" both raise
  // kDeviceUnavailable, but only the letter has a cause to report.
  ErrorCause cause;
  friend void PrintTo(const NamedFailureCase& c, std::ostream* out) { *out << c.label; }
};

class NamedFailure : public NamesScratch, public ::testing::WithParamInterface<NamedFailureCase> {};

TEST_P(NamedFailure, CarriesTheNameAsGiven) {
  const NamedFailureCase& c = GetParam();
  DosNames names = Names();
  FileFinder finder(real_.files, names);
  // One throwing call is checked for all three properties together, so a right number with a wrong
  // name or cause still fails.
  EXPECT_THAT([&] { c.find ? finder.Find(c.input).found : names.HostPath(c.input); },
              ::testing::Throws<RunError>(
                  ::testing::AllOf(::testing::Property(&RunError::number, c.error),
                                   ::testing::Property(&RunError::name, c.name),
                                   ::testing::Property(&RunError::cause, c.cause))));
}

// Both ways of looking up a name are covered, since each must attach the name itself. Drive D is
// unmapped because Names sets C alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, NamedFailure,
    ::testing::Values(NamedFailureCase{"UnmappedDrive", false, "d:\\X  ", error::kDeviceUnavailable,
                                       "d:\\X", ErrorCause::kDriveNotMapped},
                      NamedFailureCase{"UnmappedDriveSearched", true, "Q:\\PAKLIST.CFG",
                                       error::kDeviceUnavailable, "Q:\\PAKLIST.CFG",
                                       ErrorCause::kDriveNotMapped},
                      // No variable can map a drive that is not a letter.
                      NamedFailureCase{"NonLetterDrive", false, "1:X", error::kDeviceUnavailable,
                                       "1:X", ErrorCause::kNone},
                      NamedFailureCase{"BadDosName", true, "C:\\A+B ", error::kBadFileName,
                                       "C:\\A+B", ErrorCause::kNone},
                      NamedFailureCase{"Wildcard", false, "C:\\*.CFG", error::kBadFileName,
                                       "C:\\*.CFG", ErrorCause::kNone},
                      NamedFailureCase{"Empty", false, "   ", error::kBadFileNameOrNumber, "",
                                       ErrorCause::kNone}),
    [](const auto& info) { return std::string(info.param.label); });

// Where the search looked, for the log of a configuration file not found.
struct LookedAtCase {
  const char* label;
  std::string input;
  std::string found;
  // Expected even when nothing was found. It may hold marks, which the test expands as it does
  // those of the input.
  std::string host_path;
  friend void PrintTo(const LookedAtCase& c, std::ostream* out) { *out << c.label; }
};

class LookedAt : public FindFileScratch, public ::testing::WithParamInterface<LookedAtCase> {};

TEST_P(LookedAt, SaysWhereTheSearchLooked) {
  const LookedAtCase& c = GetParam();
  DosNames names = Names();
  FileFinder finder(real_.files, names);
  // The whole result is kept, not just the name found, because a search without a match still has
  // a path to report.
  const FindResult result = finder.Find(Expand(c.input, temp_.path()));
  EXPECT_EQ(result.found, c.found);
  EXPECT_EQ(result.host_path, Expand(c.host_path, temp_.path()));
}

// Folders on the way are given as spelled on disk, while a last part that matched nothing stays as
// typed: "C:\SUB\NONE.CFG" gives {T}/Sub/NONE.CFG. A wildcard is replaced by the file it found, or
// kept if it found none. A search of a whole folder without a match reports the folder, with no
// slash at its end.
INSTANTIATE_TEST_SUITE_P(
    Cases, LookedAt,
    ::testing::Values(LookedAtCase{"Found", "C:\\SUB\\NOTES.TXT", "Notes.TXT", "{T}/Sub/Notes.TXT"},
                      LookedAtCase{"Missing", "C:\\SUB\\NONE.CFG", "", "{T}/Sub/NONE.CFG"},
                      LookedAtCase{"MissingHostPath", "{T}/NOPE/NONE.CFG", "", "{T}/NOPE/NONE.CFG"},
                      LookedAtCase{"FoundByWildcard", "C:\\SUB\\N*", "Notes.TXT",
                                   "{T}/Sub/Notes.TXT"},
                      LookedAtCase{"NoMatch", "C:\\SUB\\*.XYZ", "", "{T}/Sub/*.XYZ"},
                      LookedAtCase{"EmptyFolder", "C:\\EMPTY\\", "", "{T}/Empty"},
                      LookedAtCase{"Folder", "C:\\SUB", "", "{T}/Sub"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace paklist
