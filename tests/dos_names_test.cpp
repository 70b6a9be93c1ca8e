// SPDX-License-Identifier: MIT
#include "services/dos_names.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

void ReplaceAll(std::string& text, std::string_view key, std::string_view value) {
  for (auto at = text.find(key); at != std::string::npos; at = text.find(key)) {
    text.replace(at, key.size(), value);
  }
}

// "{T}" stands for the scratch folder, "{B}" for it written with backslashes.
std::string Expand(std::string text, const std::string& folder) {
  std::string backslashed = folder;
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  ReplaceAll(text, "{T}", folder);
  ReplaceAll(text, "{B}", backslashed);
  return text;
}

// What a name gives: a result, or the error number it raises.
struct NameCase {
  const char* name;
  std::string input;
  std::string result;
  int error = 0;
  friend void PrintTo(const NameCase& c, std::ostream* out) {
    *out << c.name << " " << ::testing::PrintToString(c.input);
  }
};

NameCase Gives(const char* name, std::string input, std::string result) {
  return {name, std::move(input), std::move(result)};
}
NameCase Raises(const char* name, std::string input, int error) {
  return {name, std::move(input), {}, error};
}

std::string CaseName(const ::testing::TestParamInfo<NameCase>& info) { return info.param.name; }

// Runs `lookup` on the case's input and checks what it gives.
template <typename Lookup>
void Check(const NameCase& c, const std::string& folder, Lookup lookup) {
  const std::string input = Expand(c.input, folder);
  if (c.error != 0) {
    EXPECT_THAT([&] { lookup(input); },
                ::testing::Throws<RunError>(::testing::Property(&RunError::number, c.error)));
  } else {
    EXPECT_EQ(lookup(input), Expand(c.result, folder));
  }
}

// A scratch folder that is both drive C and, below `cwd`, the current folder.
class NamesFixture : public ::testing::TestWithParam<NameCase> {
 protected:
  void EnterFolder(const std::string& relative) {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(temp_ / relative);
  }
  void TearDown() override {
    if (!previous_.empty()) std::filesystem::current_path(previous_);
  }
  DosNames Names() {
    DriveMap drives;
    drives.Set('C', temp_.path());
    return DosNames(real_.files, std::move(drives));
  }

  testing::RealFileSystem real_;
  TempDir temp_;
  std::filesystem::path previous_;
};

// --- HostPath ---------------------------------------------------------------

class HostPath : public NamesFixture {
 protected:
  void SetUp() override {
    WriteFile(temp_ / "Sub/Data.txt", "d");
    WriteFile(temp_ / "readme", "r");
    WriteFile(temp_ / "my file.txt", "m");
    WriteFile(temp_ / "Same/abc", "3");
    WriteFile(temp_ / "Same/Abc", "2");
    WriteFile(temp_ / "Same/ABC", "1");
    EnterFolder("");
  }
};

TEST_P(HostPath, MapsNameOntoHostPath) {
  DosNames names = Names();
  Check(GetParam(), temp_.path(), [&](const std::string& name) { return names.HostPath(name); });
}

INSTANTIATE_TEST_SUITE_P(
    Names, HostPath,
    ::testing::Values(Gives("DriveAndBackslashes", "C:\\Sub\\Data.txt", "{T}/Sub/Data.txt"),
                      Gives("Slashes", "C:/Sub/Data.txt", "{T}/Sub/Data.txt"),
                      Gives("OtherCaseFindsFile", "c:\\SUB\\DATA.TXT", "{T}/Sub/Data.txt"),
                      Gives("DriveRelative", "C:SUB\\DATA.TXT", "{T}/Sub/Data.txt"),
                      Gives("TrailingBlanksDropped", "C:\\SUB\\DATA.TXT   ", "{T}/Sub/Data.txt"),
                      Gives("InnerBlankStays", "C:\\MY FILE.TXT ", "{T}/my file.txt"),
                      Gives("DotAndDotDotResolved", "C:\\SUB\\.\\NOPE\\..\\DATA.TXT",
                            "{T}/Sub/Data.txt"),
                      Gives("DriveRoot", "C:\\", "{T}"), Gives("DriveAlone", "C:", "{T}"),
                      Gives("NewNameKeepsSpelling", "C:\\SUB\\New.Txt", "{T}/Sub/New.Txt"),
                      Gives("MissingFolderKeepsSpelling", "C:\\NOPE\\NEW.TXT", "{T}/NOPE/NEW.TXT"),
                      Gives("SeveralMatchesFirstInByteOrder", "C:\\SAME\\aBc", "{T}/Same/ABC"),
                      Gives("ExactSpellingWins", "C:\\SAME\\abc", "{T}/Same/abc"),
                      Gives("AbsoluteHostPath", "{T}/SUB/DATA.TXT", "{T}/Sub/Data.txt"),
                      Gives("AbsoluteWithBackslashes", "{B}\\SUB\\DATA.TXT", "{T}/Sub/Data.txt"),
                      Gives("RelativeToCurrentFolder", "SUB\\DATA.TXT", "Sub/Data.txt"),
                      Gives("RelativeDotDotInside", "SUB\\..\\README", "readme"),
                      Gives("CurrentFolder", ".", "."),
                      Gives("AboveCurrentFolderIsHostsBusiness", "..", ".."),
                      Raises("Empty", "", error::kBadFileNameOrNumber),
                      Raises("OnlyBlanks", "   ", error::kBadFileNameOrNumber),
                      Raises("Star", "C:\\*.TXT", error::kBadFileName),
                      Raises("Nul", "C:\\A\0B"s, error::kBadFileName),
                      Raises("QuestionMark", "C:\\SUB\\DAT?.TXT", error::kBadFileName),
                      Raises("ColonInComponent", "C:\\A:B", error::kBadFileName),
                      Raises("ColonThird", "AB:C", error::kBadFileName),
                      Raises("ColonFirst", ":A", error::kBadFileName),
                      Raises("TwoColons", "C::", error::kBadFileName),
                      Raises("MissingDrive", "D:\\X", error::kDeviceUnavailable),
                      Raises("NonLetterDrive", "1:X", error::kDeviceUnavailable),
                      Raises("AboveDriveRoot", "C:\\..", error::kBadFileName),
                      Raises("AboveDriveRootRelative", "C:..\\X", error::kBadFileName),
                      Raises("AboveDriveRootLater", "C:\\SUB\\..\\..\\X", error::kBadFileName),
                      Raises("AboveRoot", "\\..", error::kBadFileName)),
    CaseName);

TEST(DrivesFromEnvironment, ComeFromUpperCaseEntries) {
  std::string entries[] = {"PAKLIST_DRIVE_C=/boards/c/", "PAKLIST_DRIVE_d=/lower",
                           "PAKLIST_DRIVE_E=", "OTHER=1", "PAKLIST_DRIVE_Z=/z"};
  char* environment[] = {entries[0].data(), entries[1].data(), entries[2].data(),
                         entries[3].data(), entries[4].data(), nullptr};
  DriveMap drives = DrivesFromEnvironment(environment);
  ASSERT_NE(drives.Folder('C'), nullptr);
  EXPECT_EQ(*drives.Folder('C'), "/boards/c");
  ASSERT_NE(drives.Folder('c'), nullptr);
  EXPECT_EQ(*drives.Folder('c'), "/boards/c");
  ASSERT_NE(drives.Folder('Z'), nullptr);
  EXPECT_EQ(*drives.Folder('Z'), "/z");
  EXPECT_EQ(drives.Folder('D'), nullptr);
  EXPECT_EQ(drives.Folder('E'), nullptr);
  EXPECT_EQ(drives.Folder('A'), nullptr);
}

// --- FindFile ---------------------------------------------------------------

class FindFile : public NamesFixture {
 protected:
  void SetUp() override {
    WriteFile(temp_ / "Paklist.cfg", "c");
    WriteFile(temp_ / std::string(126, 'a'), "129 with C:\\ in front");
    WriteFile(temp_ / std::string(127, 'a'), "130 with C:\\ in front");
    WriteFile(temp_ / "Sub/Notes.TXT", "n");
    WriteFile(temp_ / "Sub/noext", "x");
    WriteFile(temp_ / "Bare/README", "r");
    WriteFile(temp_ / "Empty/.hidden", "h");
    std::filesystem::create_directories(temp_ / "Empty/Inner");
    WriteFile(temp_ / "Odd/.secret", "s");
    std::filesystem::create_directories(temp_ / "Odd/Dir.cfg");
    std::filesystem::create_symlink("../Paklist.cfg", temp_ / "Odd/link.cfg");
    std::filesystem::create_symlink("missing", temp_ / "Odd/dangling.cfg");
    std::filesystem::create_directory_symlink("../Sub", temp_ / "Odd/dirlink");
    ASSERT_EQ(mkfifo((temp_ / "Odd/fifo.cfg").c_str(), 0600), 0);
    EnterFolder("Sub");
  }
};

TEST_P(FindFile, FindsFirstPlainFile) {
  DosNames names = Names();
  FileFinder finder(real_.files, names);
  Check(GetParam(), temp_.path(), [&](const std::string& name) { return finder.FindFile(name); });
}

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
        Gives("DotInside", "C:\\SUB\\.\\NOTES.TXT", "Notes.TXT"),
        Gives("LinkToRegularFile", "C:\\ODD\\LINK.CFG", "link.cfg"),
        Gives("OnlyPlainFileOfFolder", "C:\\ODD\\*.*", "link.cfg"),
        Gives("CompleteNameOf129", "C:\\" + std::string(126, 'A'), std::string(126, 'a')),
        Gives("CompleteNameOf129AfterDots", "C:\\SUB\\..\\" + std::string(126, 'A'),
              std::string(126, 'a'))),
    CaseName);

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
                      Raises("ColonThird", "AB:", error::kBadFileName),
                      Raises("ColonFirst", ":", error::kBadFileName),
                      Raises("LeadingDot", "C:\\.CFG", error::kBadFileName),
                      Raises("LeadingDotInFolder", "C:\\.SUB\\A", error::kBadFileName),
                      Raises("ThreeDots", "C:\\...", error::kBadFileName),
                      Raises("SecondDot", "C:\\A.B.C", error::kBadFileName),
                      Raises("AboveRoot", "C:\\..", error::kBadFileName),
                      Raises("AboveRootLater", "C:\\SUB\\..\\..\\PAKLIST.CFG", error::kBadFileName),
                      Raises("AboveHostRoot", "\\..", error::kBadFileName),
                      Raises("CompleteNameOf130", "C:\\" + std::string(127, 'A'),
                             error::kBadFileName),
                      Raises("BadNameOnMissingDrive", "Q:\\A+B", error::kBadFileName),
                      Raises("MissingDrive", "Q:\\PAKLIST.CFG", error::kDeviceUnavailable),
                      Raises("MissingDriveAlone", "Q:", error::kDeviceUnavailable),
                      Raises("NonLetterDrive", "1:X", error::kDeviceUnavailable)),
    CaseName);

class FindFileLength : public FindFile {};

// The current folder counts towards the 129 characters of a relative name.
TEST_F(FindFileLength, RelativeNameCountsCurrentFolder) {
  const std::size_t room = 129 - (std::filesystem::current_path().string().size() + 1);
  ASSERT_GT(room, 2u);
  WriteFile(temp_ / ("Sub/" + std::string(room, 'b')), "");
  WriteFile(temp_ / ("Sub/" + std::string(room + 1, 'b')), "");
  DosNames names = Names();
  FileFinder finder(real_.files, names);
  EXPECT_EQ(finder.FindFile(std::string(room, 'B')), std::string(room, 'b'));
  EXPECT_THAT(
      [&] { finder.FindFile(std::string(room + 1, 'B')); },
      ::testing::Throws<RunError>(::testing::Property(&RunError::number, error::kBadFileName)));
}

}  // namespace
}  // namespace paklist
