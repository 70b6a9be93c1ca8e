// SPDX-License-Identifier: MIT
// A name not found as spelled is looked for in the two spellings boards give
// names, all lower case and then all upper case, and only then matched in
// its folder without regard to case, the first match in byte order winning.
#include <gtest/gtest.h>

#include <string>

#include "services/dos_names.h"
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

}  // namespace
}  // namespace paklist
