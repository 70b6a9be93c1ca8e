// SPDX-License-Identifier: MIT
// A name not found as spelled is matched in its folder without regard to
// case, either by reading the folder or by looking up its case variants; the
// two ways must give the same file every time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/dos_names.h"
#include "support/real_file_system.h"
#include "support/temp_dir.h"

namespace paklist {
namespace {

using testing::TempDir;
using testing::WriteFile;

constexpr CaseLookup kAlwaysReadFolder{256, -1};
constexpr CaseLookup kAlwaysTryVariants{0, 12};

class CaseLookupTest : public ::testing::Test {
 protected:
  std::string Resolve(CaseLookup lookup, const std::string& name) {
    DriveMap drives;
    drives.Set('C', temp_.path());
    DosNames names(real_.files, std::move(drives), lookup);
    return names.HostPath(name);
  }

  // Both ways, each with a fresh DosNames, must give the same host path.
  void ExpectSameAnswer(const std::string& name, const std::string& expected) {
    EXPECT_EQ(Resolve(kAlwaysReadFolder, name), expected) << name << ", folder read";
    EXPECT_EQ(Resolve(kAlwaysTryVariants, name), expected) << name << ", variants";
  }

  testing::RealFileSystem real_;
  TempDir temp_;
};

TEST_F(CaseLookupTest, TheFirstMatchInByteOrderWinsEitherWay) {
  // Several spellings of one name: byte order puts upper case first, and the
  // first letter decides before the later ones.
  for (const char* name : {"personal.fms", "Personal.fms", "pERSONAL.FMS", "PersonaL.fmS"}) {
    WriteFile(temp_ / ("a/" + std::string(name)), name);
  }
  ExpectSameAnswer("C:\\A\\PERSONAL.FMS", temp_ / "a/PersonaL.fmS");
  ExpectSameAnswer("C:\\A\\personal.fms", temp_ / "a/personal.fms");  // found as spelled

  WriteFile(temp_ / "b/x1.zip", "");
  WriteFile(temp_ / "b/X1.zip", "");
  ExpectSameAnswer("C:\\B\\x1.ZIP", temp_ / "b/X1.zip");
}

TEST_F(CaseLookupTest, AMissingNameKeepsItsSpellingEitherWay) {
  WriteFile(temp_ / "files/other.txt", "");
  ExpectSameAnswer("C:\\FILES\\PAKLIST.NEW", temp_ / "files/PAKLIST.NEW");
  ExpectSameAnswer("C:\\Files\\Paklist.Old", temp_ / "files/Paklist.Old");
  ExpectSameAnswer("C:\\NOPE\\DATA.TXT", temp_ / "NOPE/DATA.TXT");
}

TEST_F(CaseLookupTest, OnlyAsciiLettersAreFoldedEitherWay) {
  WriteFile(temp_ / "f/\xe9t\xe9-1.txt", "");  // high bytes are never folded
  WriteFile(temp_ / "f/1992_04.arj", "");
  ExpectSameAnswer("C:\\F\\\xe9T\xe9-1.TXT", temp_ / "f/\xe9t\xe9-1.txt");
  ExpectSameAnswer("C:\\F\\\xc9T\xc9-1.TXT", temp_ / "f/\xc9T\xc9-1.TXT");
  ExpectSameAnswer("C:\\F\\1992_04.ARJ", temp_ / "f/1992_04.arj");
}

TEST_F(CaseLookupTest, FoldersOnTheWayAndFoldersThemselvesEitherWay) {
  WriteFile(temp_ / "Board/Personal/list.dat", "");
  WriteFile(temp_ / "board/personal/list.dat", "");
  ExpectSameAnswer("C:\\BOARD\\PERSONAL\\LIST.DAT", temp_ / "Board/Personal/list.dat");
  ExpectSameAnswer("C:\\BOARD\\PERSONAL\\", temp_ / "Board/Personal");
}

TEST_F(CaseLookupTest, ANameWithTooManyLettersIsStillFound) {
  // More letters than variants are tried for: the folder is read.
  WriteFile(temp_ / "long/abcdefghijklmnop.txt", "");
  EXPECT_EQ(Resolve(kAlwaysTryVariants, "C:\\LONG\\ABCDEFGHIJKLMNOP.TXT"),
            temp_ / "long/abcdefghijklmnop.txt");
}

TEST_F(CaseLookupTest, OneRunAnswersTheSameNameTheSameWayAfterTheFolderChanges) {
  WriteFile(temp_ / "d/data.txt", "");
  DriveMap drives;
  drives.Set('C', temp_.path());
  DosNames names(real_.files, std::move(drives), kAlwaysTryVariants);
  EXPECT_EQ(names.HostPath("C:\\D\\DATA.TXT"), temp_ / "d/data.txt");
  WriteFile(temp_ / "d/Data.txt", "");  // sorts first, but came too late
  EXPECT_EQ(names.HostPath("C:\\D\\DATA.TXT"), temp_ / "d/data.txt");
}

}  // namespace
}  // namespace paklist
