// SPDX-License-Identifier: MIT
// The lines of the board's files, built the way a board writes them.
#ifndef PAKLIST_TESTS_SUPPORT_BOARD_LINES_H_
#define PAKLIST_TESTS_SUPPORT_BOARD_LINES_H_

#include <string>
#include <string_view>

namespace paklist::testing {

// `name` as columns 1 to 12 hold it, cut or padded with blanks; the list
// repeats those columns as they are.
inline std::string NameColumns(std::string_view name) {
  std::string columns(name);
  columns.resize(12, ' ');
  return columns;
}

// One directory line: `name` in columns 1 to 12, filler up to column 73,
// `addressee` centred in columns 74 to 104, `flag` in column 105, then
// `rest`.
inline std::string DirectoryLine(std::string_view name, std::string_view addressee, char flag,
                                 std::string_view rest = "") {
  std::string line = NameColumns(name);
  line += "  1234567 12-01-93  Personal download, sent by the sysop ....";
  line.resize(73, '.');
  std::string columns(31, ' ');
  columns.replace((31 - addressee.size()) / 2, addressee.size(), addressee);
  line += columns;
  line.push_back(flag);
  line += rest;
  return line;
}

// A door information file of eight lines, `first` and `last` being lines 7
// and 8, each line ended by `end`.
inline std::string DoorInfo(std::string_view first, std::string_view last,
                            std::string_view end = "\r\n") {
  std::string text;
  for (std::string_view line :
       {"THE TEST BOARD", "SYSOP", "NAME", "COM1", "2400 BAUD,N,8,1", "0"}) {
    text += std::string(line) + std::string(end);
  }
  return text + std::string(first) + std::string(end) + std::string(last) + std::string(end);
}

}  // namespace paklist::testing

#endif  // PAKLIST_TESTS_SUPPORT_BOARD_LINES_H_
