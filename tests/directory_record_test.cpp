// SPDX-License-Identifier: MIT
#include "directory/directory_record.h"

#include <gtest/gtest.h>

#include <string>

namespace paklist {
namespace {

// A line with the addressee `name` centred in its columns and `flag` in
// column 105, padded or cut to `length` columns.
std::string Line(std::size_t length, std::string_view name = "", char flag = '*') {
  std::string line = "FILE0001.ZIP";
  line.append(61, 'm');
  std::string addressee(31, ' ');
  addressee.replace((31 - name.size()) / 2, name.size(), name);
  line += addressee;
  line.push_back(flag);
  while (line.size() < length) line.push_back(static_cast<char>('a' + line.size() % 26));
  line.resize(length);
  return line;
}

struct LengthCase {
  std::size_t length;
  std::size_t file_name, middle, addressee, flag, rest;
  friend void PrintTo(const LengthCase& c, std::ostream* out) { *out << "length " << c.length; }
};

class RecordLengths : public ::testing::TestWithParam<LengthCase> {};

TEST_P(RecordLengths, CutsByColumnsAndJoinsBackWhole) {
  const LengthCase& c = GetParam();
  const std::string line = Line(c.length, "JOHN SMITH");
  DirectoryRecord record = SplitDirectoryLine(line);
  EXPECT_EQ(record.FileName.size(), c.file_name);
  EXPECT_EQ(record.Middle.size(), c.middle);
  EXPECT_EQ(record.Addressee.size(), c.addressee);
  EXPECT_EQ(record.Flag.size(), c.flag);
  EXPECT_EQ(record.Rest.size(), c.rest);
  // Whatever the length, a line that is not taken comes back byte for byte.
  EXPECT_EQ(JoinDirectoryRecord(record), line);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, RecordLengths,
    ::testing::Values(LengthCase{0, 0, 0, 0, 0, 0}, LengthCase{12, 12, 0, 0, 0, 0},
                      LengthCase{80, 12, 61, 7, 0, 0}, LengthCase{104, 12, 61, 31, 0, 0},
                      LengthCase{105, 12, 61, 31, 1, 0}, LengthCase{106, 12, 61, 31, 1, 1},
                      LengthCase{200, 12, 61, 31, 1, 95}),
    [](const auto& info) { return "L" + std::to_string(info.param.length); });

TEST(DirectoryRecord, FieldsHoldTheirColumns) {
  const std::string line = Line(110, "JOHN SMITH");
  DirectoryRecord record = SplitDirectoryLine(line);
  EXPECT_EQ(record.FileName, "FILE0001.ZIP");
  EXPECT_EQ(record.Middle, std::string(61, 'm'));
  EXPECT_EQ(record.Addressee, std::string(10, ' ') + "JOHN SMITH" + std::string(11, ' '));
  EXPECT_EQ(record.Flag, "*");
  EXPECT_EQ(record.Rest, line.substr(105));
}

TEST(DirectoryRecord, TakenLineDiffersOnlyInColumn105) {
  for (std::size_t length : {105u, 106u, 200u}) {
    const std::string line = Line(length, "JOHN SMITH");
    DirectoryRecord record = SplitDirectoryLine(line);
    ASSERT_TRUE(IsWaitingFor(record, "JOHN SMITH"));
    MarkTaken(record);
    std::string expected = line;
    expected[104] = '!';
    EXPECT_EQ(JoinDirectoryRecord(record), expected) << "length " << length;
    EXPECT_FALSE(IsWaitingFor(record, "JOHN SMITH"));
  }
}

struct MatchCase {
  const char* label;
  std::string addressee;  // the 31 addressee columns, padded with blanks
  char flag;
  std::string caller;
  bool waiting;
  friend void PrintTo(const MatchCase& c, std::ostream* out) { *out << c.label; }
};

class MatchRule : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchRule, ComparesTrimmedAddresseeExactly) {
  const MatchCase& c = GetParam();
  std::string line = std::string(12, 'F') + std::string(61, 'm');
  std::string addressee = c.addressee;
  addressee.resize(31, ' ');
  line += addressee;
  line.push_back(c.flag);
  EXPECT_EQ(IsWaitingFor(SplitDirectoryLine(line), c.caller), c.waiting);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MatchRule,
    ::testing::Values(MatchCase{"BlanksAround", "   JOHN SMITH   ", '*', "JOHN SMITH", true},
                      MatchCase{"FlushLeft", "JOHN SMITH", '*', "JOHN SMITH", true},
                      MatchCase{"FillsAllColumns", std::string(31, 'X'), '*', std::string(31, 'X'),
                                true},
                      MatchCase{"OtherLetterCase", "  John Smith", '*', "JOHN SMITH", false},
                      MatchCase{"TwoBlanksForOne", "  JOHN  SMITH", '*', "JOHN SMITH", false},
                      MatchCase{"LeadingTab", "\tJOHN SMITH", '*', "JOHN SMITH", false},
                      MatchCase{"TrailingTabStays", "JOHN SMITH\t", '*', "JOHN SMITH", false},
                      MatchCase{"OnlyBlanksMatchEmptyCaller", "", '*', "", true},
                      MatchCase{"OnlyBlanksAgainstName", "", '*', "JOHN SMITH", false},
                      MatchCase{"Taken", "JOHN SMITH", '!', "JOHN SMITH", false},
                      MatchCase{"BlankFlag", "JOHN SMITH", ' ', "JOHN SMITH", false},
                      MatchCase{"OtherFlag", "JOHN SMITH", '+', "JOHN SMITH", false},
                      MatchCase{"Prefix", "JOHN SMITHSON", '*', "JOHN SMITH", false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(MatchRule, LineWithoutFlagColumnIsNeverWaiting) {
  std::string line = Line(104, "JOHN SMITH");
  EXPECT_FALSE(IsWaitingFor(SplitDirectoryLine(line), "JOHN SMITH"));
}

TEST(LeavesFolder, NamesThatWouldPointOutsideTheFolder) {
  for (std::string_view name : {"../ETC/PASS", "..\\SECRET.ZIP", "A/B", "/ETC/SHADOW",
                                "..          ", ".           ", "..", ".", "            ", ""}) {
    EXPECT_TRUE(LeavesFolder(name)) << name;
  }
  for (std::string_view name :
       {"GAMES.ZIP   ", "...         ", "..A         ", " ..         ", "A..B", " A"}) {
    EXPECT_FALSE(LeavesFolder(name)) << name;
  }
}

}  // namespace
}  // namespace paklist
