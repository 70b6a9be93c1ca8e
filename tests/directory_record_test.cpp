// SPDX-License-Identifier: MIT
#include "directory/directory_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/board_lines.h"

namespace paklist {

// The fixture below takes the name in this file.
using Rule = ::paklist::MatchRule;

namespace {

using paklist::testing::DirectoryLine;

// Whether the record waits for the caller, by the rule.
bool IsWaitingFor(const DirectoryRecord& record, std::string_view caller_name,
                  Rule rule = Rule::kExact) {
  // An entry that matches only when letter case is ignored has a result of its own under the exact
  // rule, and counts as not waiting here.
  return WaitingFor(record, caller_name, rule) == Waiting::kForCaller;
}

// A directory line for the addressee `name` with `flag` in column 105,
// padded with letters that differ column by column, or cut, to `length`
// columns.
std::string Line(std::size_t length, std::string_view name = "", char flag = '*') {
  // Holds what follows the flag, which is index 104 counted from zero. For lengths up to 105 the
  // loop does not run; at 110 it adds five letters, 'b' to 'f'. Letters that differ from column to
  // column make a shifted cut visible.
  std::string rest;
  for (std::size_t at = 105; at < length; ++at) rest.push_back(static_cast<char>('a' + at % 26));
  std::string line = DirectoryLine("FILE0001.ZIP", name, flag, rest);
  // Cuts the lines shorter than 105: at 104 the flag column goes, and at 80 just 7 addressee
  // columns are left.
  line.resize(length);
  return line;
}

// The size each field is cut to; fields past the line's end are empty.
struct LengthCase {
  // The cases name the members they set, so a field left out is expected to be empty.
  std::size_t length;
  std::size_t file_name = 0;
  std::size_t middle = 0;
  std::size_t addressee = 0;
  std::size_t flag = 0;
  friend void PrintTo(const LengthCase& c, std::ostream* out) { *out << "length " << c.length; }
};

class RecordLengths : public ::testing::TestWithParam<LengthCase> {};

// The line is always a full one cut to length, so a wrong size points to the splitting and not to
// an odd line.
TEST_P(RecordLengths, CutsByColumns) {
  const LengthCase& c = GetParam();
  const std::string line = Line(c.length, "JOHN SMITH");
  DirectoryRecord record = SplitDirectoryLine(line);
  EXPECT_EQ(record.FileName.size(), c.file_name);
  EXPECT_EQ(record.Middle.size(), c.middle);
  EXPECT_EQ(record.Addressee.size(), c.addressee);
  EXPECT_EQ(record.Flag.size(), c.flag);
}

// The fields take 12, 61, 31 and 1 columns. A line of 80 leaves 80 - 73 = 7 for the addressee, one
// of 104 fills it but has no flag, and 105 is the first length with all four. Columns after the
// flag belong to no field, so 106 and 200 give the same sizes as 105.
INSTANTIATE_TEST_SUITE_P(
    Lengths, RecordLengths,
    ::testing::Values(
        LengthCase{.length = 0}, LengthCase{.length = 12, .file_name = 12},
        LengthCase{.length = 80, .file_name = 12, .middle = 61, .addressee = 7},
        LengthCase{.length = 104, .file_name = 12, .middle = 61, .addressee = 31},
        LengthCase{.length = 105, .file_name = 12, .middle = 61, .addressee = 31, .flag = 1},
        LengthCase{.length = 106, .file_name = 12, .middle = 61, .addressee = 31, .flag = 1},
        LengthCase{.length = 200, .file_name = 12, .middle = 61, .addressee = 31, .flag = 1}),
    [](const auto& info) { return "L" + std::to_string(info.param.length); });

TEST(DirectoryRecord, FieldsHoldTheirColumns) {
  const std::string line = Line(110, "JOHN SMITH");
  DirectoryRecord record = SplitDirectoryLine(line);
  EXPECT_EQ(record.FileName, "FILE0001.ZIP");
  EXPECT_EQ(record.Middle, line.substr(12, 61));
  // The name's 10 characters stand in the middle of 31 columns, with 10 blanks before and 11
  // after. Splitting keeps those blanks; trimming is left to the comparison with the caller.
  EXPECT_EQ(record.Addressee, std::string(10, ' ') + "JOHN SMITH" + std::string(11, ' '));
  EXPECT_EQ(record.Flag, "*");
}

// A kept line: `text` with NULs put in at `nuls` (positions in the text, in
// order), then CR LF.
KeptLine Kept(const std::string& text, std::vector<std::size_t> nuls = {}) {
  std::string bytes;
  // The index runs one past the last character, so that a NUL can also be put after the whole
  // text: position 105 in a line of 105 columns.
  for (std::size_t i = 0, n = 0; i <= text.size(); ++i) {
    // A loop and not a single test, because a position may be listed more than once: {104, 104}
    // puts two NULs before the flag. The positions must ascend, as one smaller than its
    // predecessor would never be reached and would hold up the rest.
    while (n < nuls.size() && nuls[n] == i) {
      bytes.push_back('\0');
      ++n;
    }
    if (i < text.size()) bytes.push_back(text[i]);
  }
  // Taken before CR LF is added, so it is the offset of the CR and counts the NULs.
  const std::size_t end_at = bytes.size();
  bytes += "\r\n";
  return KeptLine{.built = bytes,
                  .end_at = end_at,
                  .end = LineEnd::kCrLf,
                  .has_nul = !nuls.empty(),
                  .text_without_nul = nuls.empty() ? std::string() : text,
                  .in_buffer = {}};
}

// Takes three line lengths through five sets of NULs, and compares the whole line byte by byte,
// its NULs and line end included.
TEST(DirectoryRecord, TakenLineDiffersOnlyInItsFlagByte) {
  for (std::size_t length : {105u, 106u, 200u}) {
    const std::string text = Line(length, "JOHN SMITH");
    // The first list spells out its type because the element type is deduced from it; the bare
    // braces after it could not supply one.
    for (const std::vector<std::size_t>& nuls :
         {std::vector<std::size_t>{}, {0}, {3, 50, 104}, {104, 104}, {105}}) {
      KeptLine line = Kept(text, nuls);
      // A copy made before the marking, so that it holds the bytes as they were.
      std::string expected(line.Bytes());
      // Without this, the last check of the loop could pass for a line that had never been
      // waiting.
      ASSERT_TRUE(IsWaitingFor(SplitDirectoryLine(line.Text()), "JOHN SMITH"));
      MarkTaken(line);
      // The flag column counts no NULs: the flag byte is the 105th that is not one.
      const std::size_t before_flag =
          std::count_if(nuls.begin(), nuls.end(), [](std::size_t at) { return at <= 104; });
      // Each NUL before the flag moves it one byte on: for {3, 50, 104} it stands at 107, for
      // {104, 104} at 106, and for {105}, which comes after it, still at 104.
      expected[104 + before_flag] = '!';
      EXPECT_EQ(line.Bytes(), expected) << "length " << length << " NULs " << nuls.size();
      EXPECT_FALSE(IsWaitingFor(SplitDirectoryLine(line.Text()), "JOHN SMITH"));
    }
  }
}

struct MatchCase {
  const char* label;
  std::string addressee;  // the 31 addressee columns, padded with blanks
  // The defaults describe a waiting entry and the usual caller, so a case names just what differs
  // from that.
  char flag = '*';
  std::string caller = "JOHN SMITH";
  bool waiting;
  // By the folding rule; nothing: the same as by the exact one.
  std::optional<bool> folded = std::nullopt;
  friend void PrintTo(const MatchCase& c, std::ostream* out) { *out << c.label; }
};

class MatchRule : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchRule, ComparesTrimmedAddresseeExactly) {
  const MatchCase& c = GetParam();
  // Fills the 73 columns before the addressee. Their letters play no part in the match.
  std::string line = std::string(12, 'F') + std::string(61, 'm');
  std::string addressee = c.addressee;
  // Pads to the full 31 columns; with fewer, the flag would slide into the addressee field and no
  // case would be waiting.
  addressee.resize(31, ' ');
  line += addressee;
  line.push_back(c.flag);
  EXPECT_EQ(IsWaitingFor(SplitDirectoryLine(line), c.caller), c.waiting);
  // The folding rule may only add matches to those of the exact one, so a case states this result
  // just where the two differ.
  EXPECT_EQ(IsWaitingFor(SplitDirectoryLine(line), c.caller, Rule::kFold),
            c.folded.value_or(c.waiting));
  // The exact rule counts what only the folding one takes.
  const Waiting exact = c.waiting                      ? Waiting::kForCaller
                        : c.folded.value_or(c.waiting) ? Waiting::kInOtherCase
                                                       : Waiting::kNo;
  // Under the exact rule an entry in another letter case must be told apart both from a match and
  // from someone else's entry, so the three-way result is compared here and not just yes or no.
  EXPECT_EQ(WaitingFor(SplitDirectoryLine(line), c.caller, Rule::kExact), exact);
}

// Blanks around the addressee are dropped, but tabs stay and blanks inside the name count. The
// caller's name is not trimmed, so one with a blank at either end matches nothing. Folding has to
// test for letters and not just ignore the case bit: '@' is 0x40 and '`' is 0x60, which differ in
// 0x20 just as 'A' and 'a' do, yet they must not match. The two accented bytes 0xc9 and 0xe9
// differ in the same way. The flag has to be '*' whatever the name.
INSTANTIATE_TEST_SUITE_P(
    Cases, MatchRule,
    ::testing::Values(
        MatchCase{.label = "BlanksAround", .addressee = "   JOHN SMITH   ", .waiting = true},
        MatchCase{.label = "FlushLeft", .addressee = "JOHN SMITH", .waiting = true},
        MatchCase{.label = "FillsAllColumns",
                  .addressee = std::string(31, 'X'),
                  .caller = std::string(31, 'X'),
                  .waiting = true},
        MatchCase{.label = "OtherLetterCase",
                  .addressee = "  John Smith",
                  .waiting = false,
                  .folded = true},
        MatchCase{.label = "CallerInOtherLetterCase",
                  .addressee = "JOHN SMITH",
                  .caller = "john sMITH",
                  .waiting = false,
                  .folded = true},
        // Only ASCII letters fold: no byte of an 8-bit code page is taken
        // for another.
        MatchCase{.label = "EightBitLettersDoNotFold",
                  .addressee = "JOS\xc9 CANSECO",
                  .caller = "JOS\xe9 CANSECO",
                  .waiting = false},
        MatchCase{.label = "FoldedButOneByteOff",
                  .addressee = "John Smith",
                  .caller = "JOHN SMITI",
                  .waiting = false},
        MatchCase{.label = "TwoBlanksForOne", .addressee = "  JOHN  SMITH", .waiting = false},
        MatchCase{.label = "LeadingTab", .addressee = "\tJOHN SMITH", .waiting = false},
        MatchCase{.label = "TrailingTabStays", .addressee = "JOHN SMITH\t", .waiting = false},
        MatchCase{
            .label = "OnlyBlanksMatchEmptyCaller", .addressee = "", .caller = "", .waiting = true},
        MatchCase{.label = "OnlyBlanksAgainstName", .addressee = "", .waiting = false},
        MatchCase{.label = "Taken", .addressee = "JOHN SMITH", .flag = '!', .waiting = false},
        MatchCase{
            .label = "TakenInOtherCase", .addressee = "John Smith", .flag = '!', .waiting = false},
        MatchCase{.label = "BlankFlag", .addressee = "JOHN SMITH", .flag = ' ', .waiting = false},
        MatchCase{.label = "OtherFlag", .addressee = "JOHN SMITH", .flag = '+', .waiting = false},
        MatchCase{.label = "Prefix", .addressee = "JOHN SMITHSON", .waiting = false},
        // The first byte tells most other callers' entries apart; these
        // are the ones it must not.
        MatchCase{.label = "FirstLetterInOtherCase",
                  .addressee = " john smith",
                  .waiting = false,
                  .folded = true},
        MatchCase{.label = "FirstByteDiffersInTheCaseBitOnly",
                  .addressee = "@OHN SMITH",
                  .caller = "`OHN SMITH",
                  .waiting = false},
        MatchCase{.label = "OtherFirstByte", .addressee = "  KOHN SMITH", .waiting = false},
        MatchCase{.label = "OneByteName",
                  .addressee = "  J ",
                  .caller = "j",
                  .waiting = false,
                  .folded = true},
        // A caller's name with blanks at its ends is never an addressee
        // without them.
        MatchCase{.label = "CallerWithLeadingBlank",
                  .addressee = " JOHN SMITH",
                  .caller = " JOHN SMITH",
                  .waiting = false},
        MatchCase{.label = "CallerWithTrailingBlank",
                  .addressee = "JOHN SMITH ",
                  .caller = "JOHN SMITH ",
                  .waiting = false}),
    [](const auto& info) { return std::string(info.param.label); });

// At 104 columns the addressee is complete and equal to the caller, so the missing flag alone must
// decide.
TEST(MatchRule, LineWithoutFlagColumnIsNeverWaiting) {
  std::string line = Line(104, "JOHN SMITH");
  EXPECT_FALSE(IsWaitingFor(SplitDirectoryLine(line), "JOHN SMITH"));
}

// A NUL is looked for by where it stands among the columns, which don't
// count it: `after` columns come before it.
class AddresseeNul : public ::testing::TestWithParam<std::pair<std::size_t, bool>> {};

TEST_P(AddresseeNul, CountsFromAfterTheMiddleToTheFlag) {
  const auto [after, holds] = GetParam();
  const std::string text = Line(110, "JOHN SMITH");
  KeptLine line;
  // Puts the NUL behind the first `after` columns. The text without it is kept separately below,
  // as the columns are counted there.
  line.built = text.substr(0, after) + std::string(1, '\0') + text.substr(after) + "\r\n";
  // Leaves out the CR LF, which is two bytes.
  line.end_at = line.built.size() - 2;
  line.end = LineEnd::kCrLf;
  line.has_nul = true;
  line.text_without_nul = text;
  EXPECT_EQ(AddresseeHoldsNul(line), holds);
}

// Tests both sides of each border. After 72 columns the NUL still stands before the last column of
// the middle field; after 73 it touches the addressee, and after 104 it stands between the
// addressee and the flag, which still counts. After 105 the flag has gone by.
INSTANTIATE_TEST_SUITE_P(Columns, AddresseeNul,
                         ::testing::Values(std::pair{0, false}, std::pair{72, false},
                                           std::pair{73, true}, std::pair{80, true},
                                           std::pair{104, true}, std::pair{105, false},
                                           std::pair{110, false}),
                         [](const auto& info) {
                           return "After" + std::to_string(info.param.first);
                         });

// has_nul keeps its default here, and the line has no line end, so end_at is its full size.
TEST(AddresseeNul, LineWithoutANulHoldsNone) {
  KeptLine line;
  line.built = Line(105, "JOHN SMITH");
  line.end_at = line.built.size();
  EXPECT_FALSE(AddresseeHoldsNul(line));
}

TEST(LeavesFolder, NamesThatWouldPointOutsideTheFolderOrSplitAListLine) {
  // Besides path separators this covers drive colons, wildcards and control characters, of which a
  // line break would split one entry of a list into two. "." and ".." are refused with their
  // padding too, as is a name of nothing but blanks.
  for (std::string_view name :
       {"../ETC/PASS", "..\\SECRET.ZIP", "A/B", "/ETC/SHADOW", "..          ", ".           ", "..",
        ".", "            ", "", "C:PASSWD", "*.ZIP", "A?.ZIP", "A\nB.ZIP", "A\rB.ZIP",
        "A\x1b[2J.ZIP", "A\x7f.ZIP", "TAB\tNAME"}) {
    // PrintToString shows control characters as escapes, so a failure message does not send them
    // to the terminal.
    EXPECT_TRUE(LeavesFolder(name)) << ::testing::PrintToString(name);
  }
  // Three dots, or dots with a letter, are ordinary names, and a leading blank is part of the
  // name. The byte 0xe9 must pass as well, though as a signed char it is negative and would look
  // smaller than a blank.
  for (std::string_view name : {"GAMES.ZIP   ", "...         ", "..A         ", " ..         ",
                                "A..B", " A", "\xe9T\xe9.ZIP"}) {
    EXPECT_FALSE(LeavesFolder(name)) << name;
  }
}

TEST(NamesOwnFile, TheProgramsFilesAndTheDirectoryInAnyLetterCase) {
  // The first name has the blank that pads it to 12 columns, so trailing blanks must not hide a
  // match. The directory's own name comes in as the second argument and is compared without regard
  // to case too.
  for (std::string_view name : {"PAKLIST.OLD ", "paklist.new", "PakList.Lst", "PAKLIST.LCK",
                                "PAKLIST.DLV", "paklist.dlv", "PERSONAL.FMS", "personal.fms"}) {
    EXPECT_TRUE(NamesOwnFile(name, "PERSONAL.FMS")) << name;
  }
  // Near misses: one letter off, no extension, one letter short, and a leading blank, which unlike
  // a trailing one makes it another name.
  for (std::string_view name : {"PAKLIST.OLX", "PAKLIST", "PERSONAL.FM", " PAKLIST.OLD"}) {
    EXPECT_FALSE(NamesOwnFile(name, "PERSONAL.FMS")) << name;
  }
  // A directory in a folder of its own is another file than one of that name here.
  EXPECT_FALSE(NamesOwnFile("PERSONAL.FMS", "SUB\\PERSONAL.FMS"));
}

}  // namespace
}  // namespace paklist
