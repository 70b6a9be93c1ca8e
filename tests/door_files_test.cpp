// SPDX-License-Identifier: MIT
// The drop files Linux boards write, on the real binary: DOOR.SYS and
// DOOR32.SYS read in their own formats, as the open boards write them, and
// a caller's name that holds a NUL in any format.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "inputs/caller.h"
#include "support/board.h"

namespace paklist::testing {
namespace {

using ::testing::Eq;
using ::testing::Optional;

// The lines of a file ended by `end`.
std::string Lines(const std::vector<std::string>& lines, std::string_view end) {
  std::string text;
  for (const std::string& line : lines) text += line + std::string(end);
  return text;
}

// DOOR.SYS as its 52 lines are laid out: line 10 is the user's full name.
std::vector<std::string> DoorSys(const std::string& full_name) {
  return {"COM0:",    "38400", "8",        "1",           "38400",     "Y",         "Y",
          "Y",        "Y",     full_name,  "Anytown, ST", "555-0100",  "555-0100",  "",
          "50",       "102",   "12/24/26", "3600",        "60",        "GR",        "24",
          "N",        "1,2,3", "1",        "12/31/99",    "7",         "Z",         "0",
          "0",        "0",     "9999",     "01/01/70",    "/srv/bbs/", "/srv/bbs/", "Sysop",
          "Johnny",   "00:00", "Y",        "Y",           "Y",         "7",         "0",
          "12/20/26", "10:00", "09:00",    "9999",        "0",         "0",         "0",
          "None",     "0",     "0"};
}

std::vector<std::string> FirstLines(std::vector<std::string> lines, std::size_t count) {
  lines.resize(count);
  return lines;
}

// DOOR32.SYS, 11 lines: line 6 the real name, line 7 the alias.
std::vector<std::string> Door32Sys(const std::string& real_name, const std::string& alias) {
  return {"2", "5", "38400", "Mystic BBS 1.12 A48", "7", real_name, alias, "20", "60", "1", "1"};
}

// The board's personal files, one addressed to each of the caller's names.
std::string Directory() {
  return Lines(
      {DirectoryLine("REAL.ZIP", "John Smith", '*'), DirectoryLine("ALIAS.ZIP", "Johnny", '*'),
       DirectoryLine("UPPER.ZIP", "JOHN SMITH", '*'),
       DirectoryLine("OTHER.ZIP", "Mary Jones", '*')},
      "\r\n");
}

// The name the caller was known by, told by the file the run listed.
std::string CallerListed(const std::vector<std::string>& names) {
  if (names.front() == "ALIAS.ZIP") return "Johnny";
  if (names.front() == "UPPER.ZIP") return "JOHN SMITH";
  return "John Smith";
}

std::string ListOf(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) list += "C:\\FILES\\" + NameColumns(name) + "\r\n";
  return list + "C:\\FILES\\EPILOG\r\n";
}

struct DropFileCase {
  std::string name;
  std::string file = "door.sys";  // in board/, as the board writes it
  std::string bytes;
  std::vector<std::pair<std::string, std::string>> env = {};
  std::vector<std::string> listed = {};  // nothing: the run fails
  std::string err = {};                  // the failure's line, "{DOOR}" for the host path
};

void PrintTo(const DropFileCase& c, std::ostream* out) { *out << c.name; }

class DropFileRun : public ::testing::TestWithParam<DropFileCase> {
 protected:
  Board board_;
};

TEST_P(DropFileRun, TakesTheCallersNameFromItsLine) {
  const DropFileCase& c = GetParam();
  board_.WriteDirectory(Directory());
  const std::string door = board_.Host("board/" + c.file);
  WriteFile(door, c.bytes);
  std::string upper = c.file;
  for (char& letter : upper) letter = static_cast<char>(std::toupper(letter));

  const ProgramRun run =
      board_.Run({"/CFG:C:\\BOARD\\PAKLIST.CFG", "/DOR:C:\\BOARD\\" + upper}, true, c.env);

  if (c.listed.empty()) {
    std::string line = c.err;
    line.replace(line.find("{DOOR}"), 6, door);
    ExpectFailedRun(run, 3, line);
    EXPECT_EQ(run.err, WithPid(line + "\n", run));
    EXPECT_FALSE(Exists(board_.ListFile()));
    EXPECT_THAT(ReadFile(board_.DirectoryFile()), Optional(Eq(Directory())));
    return;
  }
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(ReadFile(board_.ListFile()), Optional(Eq(ListOf(c.listed))));
  EXPECT_EQ(run.err, WithPid(DeliveryNotice(ListOf(c.listed), CallerListed(c.listed)), run));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DropFileRun,
    ::testing::Values(
        // As a board on DOS ways writes it (Synchronet, WWIV, Mystic).
        DropFileCase{.name = "DoorSysCrLf",
                     .bytes = Lines(DoorSys("John Smith"), "\r\n"),
                     .listed = {"REAL.ZIP"}},
        // As a board written for Linux writes it.
        DropFileCase{.name = "DoorSysLf",
                     .bytes = Lines(DoorSys("John Smith"), "\n"),
                     .listed = {"REAL.ZIP"}},
        // A driver that pads the field: the blanks at its end go.
        DropFileCase{.name = "DoorSysTrailingBlanks",
                     .bytes = Lines(DoorSys("John Smith    "), "\r\n"),
                     .listed = {"REAL.ZIP"}},
        DropFileCase{.name = "DoorSysFileInOtherLetterCase",
                     .file = "Door.Sys",
                     .bytes = Lines(DoorSys("JOHN SMITH"), "\r\n"),
                     .listed = {"UPPER.ZIP"}},
        // The 31-line DOOR.SYS of older boards still holds line 10.
        DropFileCase{.name = "DoorSysShortForm",
                     .bytes = Lines(FirstLines(DoorSys("John Smith"), 31), "\r\n"),
                     .listed = {"REAL.ZIP"}},
        DropFileCase{.name = "Door32SysRealName",
                     .file = "door32.sys",
                     .bytes = Lines(Door32Sys("John Smith", "Johnny"), "\r\n"),
                     .listed = {"REAL.ZIP"}},
        DropFileCase{.name = "Door32SysRealNameSetting",
                     .file = "door32.sys",
                     .bytes = Lines(Door32Sys("John Smith", "Johnny"), "\n"),
                     .env = {{"PAKLIST_NAME", "real"}},
                     .listed = {"REAL.ZIP"}},
        DropFileCase{.name = "Door32SysAlias",
                     .file = "door32.sys",
                     .bytes = Lines(Door32Sys("John Smith", "Johnny  "), "\n"),
                     .env = {{"PAKLIST_NAME", "alias"}},
                     .listed = {"ALIAS.ZIP"}},
        // The setting is DOOR32.SYS's alone.
        DropFileCase{.name = "AliasSettingLeavesDoorSys",
                     .bytes = Lines(DoorSys("John Smith"), "\r\n"),
                     .env = {{"PAKLIST_NAME", "alias"}},
                     .listed = {"REAL.ZIP"}},
        // Six lines hold the real name; the alias needs a seventh.
        DropFileCase{.name = "Door32SysOfSixLines",
                     .file = "door32.sys",
                     .bytes = Lines({"2", "5", "38400", "BBS", "7", "John Smith"}, "\r\n"),
                     .listed = {"REAL.ZIP"}},
        DropFileCase{
            .name = "Door32SysTooShortForTheAlias",
            .file = "door32.sys",
            .bytes = Lines({"2", "5", "38400", "BBS", "7", "John Smith"}, "\r\n"),
            .env = {{"PAKLIST_NAME", "alias"}},
            .err = "paklist: caller: Input past end of file (62): C:\\\\BOARD\\\\DOOR32.SYS: "
                   "{DOOR}: the file ends before line 7"},
        DropFileCase{
            .name = "DoorSysTooShort",
            .bytes = Lines({"COM1:", "38400", "8", "1", "38400", "Y", "Y", "Y", "Y"}, "\n"),
            .err = "paklist: caller: Input past end of file (62): C:\\\\BOARD\\\\DOOR.SYS: "
                   "{DOOR}: the file ends before line 10"},
        // A NUL in the name line: another user to the board, whom the rules
        // (which don't see NULs) would take for this one.
        DropFileCase{.name = "DoorSysNameWithANul",
                     .bytes = Lines(DoorSys(std::string("Jo\0hn Smith", 11)), "\r\n"),
                     .err = "paklist: caller: Illegal function call (5): C:\\\\BOARD\\\\DOOR.SYS: "
                            "{DOOR}: line 10 holds a NUL"},
        DropFileCase{
            .name = "Door32SysAliasWithANul",
            .file = "door32.sys",
            .bytes = Lines(Door32Sys("John Smith", std::string("Johnny\0", 7)), "\r\n"),
            .env = {{"PAKLIST_NAME", "alias"}},
            .err = "paklist: caller: Illegal function call (5): C:\\\\BOARD\\\\DOOR32.SYS: "
                   "{DOOR}: line 7 holds a NUL"},
        // A NUL on a line that is not the name's changes nothing.
        DropFileCase{.name = "NulOnAnotherLine",
                     .file = "door32.sys",
                     .bytes = Lines(Door32Sys("John Smith", std::string("Johnny\0", 7)), "\r\n"),
                     .listed = {"REAL.ZIP"}},
        DropFileCase{.name = "DorinfoLastNameWithANul",
                     .file = "dorinfo1.def",
                     .bytes = DoorInfo("JOHN", std::string("SMITH\0", 6)),
                     .err = "paklist: caller: Illegal function call (5): "
                            "C:\\\\BOARD\\\\DORINFO1.DEF: {DOOR}: line 8 holds a NUL"},
        DropFileCase{.name = "DorinfoFirstNameWithANul",
                     .file = "dorinfo1.def",
                     .bytes = DoorInfo(std::string("JO\0HN", 5), "SMITH"),
                     .err = "paklist: caller: Illegal function call (5): "
                            "C:\\\\BOARD\\\\DORINFO1.DEF: {DOOR}: line 7 holds a NUL"},
        DropFileCase{.name = "DorinfoTooShort",
                     .file = "dorinfo1.def",
                     .bytes = "BBS\r\nSYSOP\r\nNAME\r\nCOM1\r\n2400\r\n0\r\nJOHN\r\n",
                     .err = "paklist: caller: Input past end of file (62): "
                            "C:\\\\BOARD\\\\DORINFO1.DEF: {DOOR}: the file ends before line 8"}),
    [](const auto& info) { return info.param.name; });

// The format is told by the name's last part alone, in any letter case.
TEST(DoorFileFormat, IsToldByTheLastPartOfTheName) {
  for (std::string_view name :
       {"DOOR.SYS", "door.sys", "C:\\NODE1\\Door.Sys", "/srv/bbs/node1/DOOR.SYS  ", "C:DOOR.SYS"}) {
    EXPECT_EQ(DoorFileFormatOf(name), DoorFileFormat::kDoorSys) << name;
  }
  for (std::string_view name : {"DOOR32.SYS", "/srv/bbs/door32.sys", "C:\\BBS\\Door32.SYS"}) {
    EXPECT_EQ(DoorFileFormatOf(name), DoorFileFormat::kDoor32Sys) << name;
  }
  for (std::string_view name : {"DORINFO1.DEF", "XDOOR.SYS", "DOOR.SYS.BAK", "DOOR.SYS/", "DOOR",
                                "/srv/DOOR.SYS/DORINFO1.DEF", ""}) {
    EXPECT_EQ(DoorFileFormatOf(name), DoorFileFormat::kDorinfo) << name;
  }
}

}  // namespace
}  // namespace paklist::testing
