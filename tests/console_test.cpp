// SPDX-License-Identifier: MIT
#include "services/console.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <map>
#include <string>
#include <vector>

#include "services/outlet.h"
#include "services/run_error.h"
#include "services/terminal_screen.h"
#include "services/transcript_screen.h"
#include "support/memory_screen.h"
#include "support/pipe.h"
#include "support/scripted_keyboard.h"

namespace paklist {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Builds a matcher for a callable, not for a value: EXPECT_THAT runs the lambda it is given and
// the matcher looks at what comes out. It matches only when a RunError is thrown and its number()
// equals the argument, so another exception type, another number, or no throw at all fails the
// test.
auto RaisesError(int number) {
  return ::testing::Throws<RunError>(::testing::Property(&RunError::number, number));
}

// One console call of a scripted sequence.
struct Op {
  // The kind decides which of the other members Apply reads: text for the two prints, a and b for
  // placing and colours, none of them for a clear. Members a kind does not use keep their
  // defaults.
  enum Kind { kPrint, kPrintLine, kPlace, kClear, kColours } kind;
  std::string text;
  int a = 0;  // row, or foreground
  int b = 0;  // column, or background
};

// P leaves the line open and L ends it, so {P("ab"), L("")} is one row of text with its end given
// separately.
Op P(std::string text) { return {Op::kPrint, std::move(text)}; }
Op L(std::string text) { return {Op::kPrintLine, std::move(text)}; }
// The empty braces stand for the text, so that the two numbers land in a and b.
Op At(int row, int column) { return {Op::kPlace, {}, row, column}; }
Op Clear() { return {Op::kClear, {}}; }
Op Colour(int foreground, int background) { return {Op::kColours, {}, foreground, background}; }
// The parentheses matter: they select the constructor that takes a count and a character, so N(3,
// 'b') is "bbb", while braces would select the one that takes a list of characters. The count must
// not be negative, since the cast would turn it into a huge size.
std::string N(int count, char c) { return std::string(static_cast<std::size_t>(count), c); }

// Runs the operations in order on one console, so each starts from the cursor and colours the
// earlier ones left. An exception from the console ends the sequence and reaches the test. A new
// Kind needs its own case here, as an unhandled one would be skipped silently.
void Apply(Console& console, const std::vector<Op>& ops) {
  for (const Op& op : ops) {
    switch (op.kind) {
      case Op::kPrint: console.Print(op.text); break;
      case Op::kPrintLine: console.PrintLine(op.text); break;
      case Op::kPlace: console.PlaceCursor(op.a, op.b); break;
      case Op::kClear: console.ClearScreen(); break;
      case Op::kColours: console.SetColours(op.a, op.b); break;
    }
  }
}

using testing::Pipe;

// GoogleTest builds a new fixture for each test, so a break raised or a pause recorded in one test
// is not seen by the next.
class ConsoleTest : public ::testing::Test {
 protected:
  // Declared before watch_ because members are initialised in declaration order and the watch is
  // built on this flag. Tests raise a break by writing a signal number here after construction, so
  // the watch has to look at this very variable and not at a value taken earlier.
  volatile std::sig_atomic_t break_flag_ = 0;
  BreakWatch watch_{break_flag_};
  testing::ScriptedKeyboard keyboard_;
};

// --- Layout on the in-memory screen -----------------------------------------

struct LayoutCase {
  // Also the test's name in the suite, by way of the generator at the end of each instantiation,
  // so it must be unique within its suite and hold only letters, digits and underscores.
  const char* name;
  int rows;
  int columns;
  std::vector<Op> ops;
  std::map<int, std::string> shown;  // row -> its text without trailing blanks; others blank
  // The position expected after the last operation, counted from 1. After a row has been filled
  // exactly and not yet ended it would be ambiguous, so the cases go on with more text or a line
  // end before they state it.
  int cursor_row;
  int cursor_column;
  int bells = 0;
  // GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure
  // message instead of a dump of the object's bytes.
  friend void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }
};

class ConsoleLayout : public ConsoleTest, public ::testing::WithParamInterface<LayoutCase> {};

// Replays the case on an empty in-memory screen of the case's size, then checks the text of the
// whole screen, both cursors and the bell count.
TEST_P(ConsoleLayout, PutsTextWhereTheRulesSay) {
  const LayoutCase& c = GetParam();
  testing::MemoryScreen screen(c.rows, c.columns);
  Console console(screen, keyboard_, watch_);
  Apply(console, c.ops);
  for (int row = 1; row <= c.rows; ++row) {
    // A row the case does not list must be blank, so text that strays to an unexpected row, or a
    // row scrolled once too often, fails here as well.
    auto shown = c.shown.find(row);
    EXPECT_EQ(screen.TrimmedRow(row), shown == c.shown.end() ? "" : shown->second) << "row " << row;
  }
  // The console's idea of the cursor and the screen's own are checked separately. If the two
  // drifted apart, the text so far could still look right while the next print would land in the
  // wrong place.
  EXPECT_EQ(console.row(), c.cursor_row);
  EXPECT_EQ(console.column(), c.cursor_column);
  EXPECT_EQ(screen.CursorRow(), c.cursor_row);
  EXPECT_EQ(screen.CursorColumn(), c.cursor_column);
  EXPECT_EQ(screen.Bells(), c.bells);
}

// With 65 more characters the row is exactly full at 80. With 66 the new text moves as a whole to
// the next row and the echo stays alone on its own.
const std::string kEcho = "PAKLIST Config=";  // 15 characters: 65 left on the row

// Text too long for the rest of the row moves whole to the next one: 70 and then 11 characters
// make 81, so the 11 start row 2 and leave the cursor at column 12. At column one it wraps
// instead: 85 gives 80 and 5. A full row moves on only when something follows, so ending it adds
// no empty row. Scrolling spares row 25: with "x" on row 24, 80 more characters push it to row 23,
// and the line end pushes it to row 22.
INSTANTIATE_TEST_SUITE_P(
    Screen25x80, ConsoleLayout,
    ::testing::Values(
        LayoutCase{"TextThatFitsStaysOnRow",
                   25,
                   80,
                   {P(kEcho), L(N(65, 'C'))},
                   {{1, kEcho + N(65, 'C')}},
                   2,
                   1},
        LayoutCase{"TextThatDoesNotFitStartsNextRow",
                   25,
                   80,
                   {P(kEcho), L(N(66, 'C'))},
                   {{1, kEcho}, {2, N(66, 'C')}},
                   3,
                   1},
        LayoutCase{"PrintThatDoesNotFitStartsNextRow",
                   25,
                   80,
                   {P(N(70, 'a')), P(N(11, 'b'))},
                   {{1, N(70, 'a')}, {2, N(11, 'b')}},
                   2,
                   12},
        LayoutCase{"AtColumnOneLongTextWraps",
                   25,
                   80,
                   {P(N(85, 'a'))},
                   {{1, N(80, 'a')}, {2, N(5, 'a')}},
                   2,
                   6},
        LayoutCase{"LongTextNotAtColumnOneMovesThenWraps",
                   25,
                   80,
                   {P("x"), P(N(85, 'a'))},
                   {{1, "x"}, {2, N(80, 'a')}, {3, N(5, 'a')}},
                   3,
                   6},
        LayoutCase{"PlacedCursorRoomIsRestOfRow",
                   25,
                   80,
                   {At(12, 26), P(N(55, 'a')), P("b")},
                   {{12, N(25, ' ') + N(55, 'a')}, {13, "b"}},
                   13,
                   2},
        LayoutCase{"EmptyTextFitsOnFullRow",
                   25,
                   80,
                   {P(N(80, 'a')), P(""), P("b")},
                   {{1, N(80, 'a')}, {2, "b"}},
                   2,
                   2},
        LayoutCase{"EmptyPrintLineEndsRow", 25, 80, {P("ab"), L("")}, {{1, "ab"}}, 2, 1},
        LayoutCase{"EmptyLineAtColumnOneIsEmptyRow",
                   25,
                   80,
                   {L("a"), L(""), L("b")},
                   {{1, "a"}, {3, "b"}},
                   4,
                   1},
        LayoutCase{"FullRowEndedGivesNoEmptyRow",
                   25,
                   80,
                   {L(N(80, 'a')), L("b")},
                   {{1, N(80, 'a')}, {2, "b"}},
                   3,
                   1},
        LayoutCase{"FullRowPrintedThenEmptyLine",
                   25,
                   80,
                   {P(N(80, 'a')), L(""), P("b")},
                   {{1, N(80, 'a')}, {2, "b"}},
                   2,
                   2},
        LayoutCase{"TwoFullRowsEndedGiveNoEmptyRow",
                   25,
                   80,
                   {L(N(160, 'a')), P("b")},
                   {{1, N(80, 'a')}, {2, N(80, 'a')}, {3, "b"}},
                   3,
                   2},
        LayoutCase{"BellShowsNothingAndDoesNotMove", 25, 80, {P("ab\acd")}, {{1, "abcd"}}, 1, 5, 1},
        LayoutCase{"BellLineMovesToNextRow", 25, 80, {L("x"), L("\a")}, {{1, "x"}}, 3, 1, 1},
        LayoutCase{"ControlCharactersShowAsQuestionMarks",
                   25,
                   80,
                   {P("a\tb\x01\x1b[2J\x7f\r\nc\xe9")},
                   {{1, "a?b??[2J???c\xe9"}},
                   1,
                   14},
        LayoutCase{"LineEndOnLastTextRowScrollsTextAreaOnly",
                   25,
                   80,
                   {At(25, 1), P("STATUS"), At(1, 1), L("top"), L("second"), At(24, 1), L("last")},
                   {{1, "second"}, {23, "last"}, {25, "STATUS"}},
                   24,
                   1},
        LayoutCase{"WrapOnLastTextRowScrolls",
                   25,
                   80,
                   {At(25, 1), P("S"), At(24, 1), P(N(85, 'a'))},
                   {{23, N(80, 'a')}, {24, N(5, 'a')}, {25, "S"}},
                   24,
                   6},
        LayoutCase{"MoveToNextRowOnLastTextRowScrollsOnce",
                   25,
                   80,
                   {At(25, 1), P("S"), At(24, 1), P("x"), P(N(80, 'a')), L("")},
                   {{22, "x"}, {23, N(80, 'a')}, {25, "S"}},
                   24,
                   1}),
    [](const auto& info) { return std::string(info.param.name); });

// The same rules on a small screen, which shows that the limits come from the screen's size and
// not from 25 and 80. Here 7 and 4 characters exceed the 10 columns, while 7 and 3 fill them. The
// text area is rows 1 to 4: ending "4" scrolls once and ending "5" scrolls again, which leaves
// "3", "4" and "5" on rows 1 to 3 and the cursor on row 4.
INSTANTIATE_TEST_SUITE_P(Screen5x10, ConsoleLayout,
                         ::testing::Values(LayoutCase{"TextThatDoesNotFitStartsNextRow",
                                                      5,
                                                      10,
                                                      {P(N(7, 'a')), P(N(4, 'b'))},
                                                      {{1, N(7, 'a')}, {2, N(4, 'b')}},
                                                      2,
                                                      5},
                                           LayoutCase{"TextThatFitsExactlyThenEnded",
                                                      5,
                                                      10,
                                                      {P(N(7, 'a')), P(N(3, 'b')), L("")},
                                                      {{1, N(7, 'a') + N(3, 'b')}},
                                                      2,
                                                      1},
                                           LayoutCase{
                                               "WrapsAtLastColumn",
                                               5,
                                               10,
                                               {P(N(25, 'a'))},
                                               {{1, N(10, 'a')}, {2, N(10, 'a')}, {3, N(5, 'a')}},
                                               3,
                                               6},
                                           LayoutCase{"ScrollsTextAreaOnly",
                                                      5,
                                                      10,
                                                      {At(5, 1), P("S"), At(1, 1), L("1"), L("2"),
                                                       L("3"), L("4"), L("5")},
                                                      {{1, "3"}, {2, "4"}, {3, "5"}, {5, "S"}},
                                                      4,
                                                      1},
                                           LayoutCase{"WrapOnLastTextRowScrolls",
                                                      5,
                                                      10,
                                                      {At(5, 1), P("S"), At(4, 1), P(N(15, 'a'))},
                                                      {{3, N(10, 'a')}, {4, N(5, 'a')}, {5, "S"}},
                                                      4,
                                                      6}),
                         [](const auto& info) { return std::string(info.param.name); });

// Printing in the last row first gives the scrolling something to damage. The cursor then has to
// be placed back at the top, or the lines would not start in the text area.
TEST_F(ConsoleTest, ManyLinesKeepScrollingTheTextAreaOnly) {
  testing::MemoryScreen screen;
  Console console(screen, keyboard_, watch_);
  console.PlaceCursor(25, 1);
  console.Print("STATUS");
  console.PlaceCursor(1, 1);
  for (int i = 1; i <= 30; ++i) console.PrintLine("L" + std::to_string(i));
  // The line ends of L24 to L30 each scroll once, seven times in all, so row 1 shows L8 and row 23
  // shows L30. The last scroll leaves row 24 blank with the cursor on it.
  for (int row = 1; row <= 23; ++row) {
    EXPECT_EQ(screen.TrimmedRow(row), "L" + std::to_string(row + 7)) << "row " << row;
  }
  EXPECT_EQ(screen.TrimmedRow(24), "");
  EXPECT_EQ(screen.TrimmedRow(25), "STATUS");
  EXPECT_EQ(console.row(), 24);
}

TEST_F(ConsoleTest, ClearScreenBlanksTextAreaInCurrentColoursAndKeepsLastRow) {
  testing::MemoryScreen screen;
  Console console(screen, keyboard_, watch_);
  console.PlaceCursor(25, 1);
  console.Print("KEEP");
  console.PlaceCursor(1, 1);
  // Full rows make a cell that the clear misses show up as an 'x'. Ending the 24th row scrolls, so
  // row 24 is already blank by now.
  for (int i = 0; i < 24; ++i) console.PrintLine(N(80, 'x'));
  // Moves the cursor away from the top left corner, so that finding it there afterwards is the
  // work of ClearScreen. The new colours are set before the clear because the blanks must take
  // them.
  console.PlaceCursor(24, 70);
  console.SetColours(14, 1);
  console.ClearScreen();

  const Colours current{14, 1};
  for (int row = 1; row <= 24; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const testing::MemoryScreen::Cell& cell = screen.At(row, column);
      // ASSERT stops at the first wrong cell; with EXPECT a failed clear could report all 1920
      // cells of the text area.
      ASSERT_EQ(cell.character, ' ') << row << "," << column;
      ASSERT_EQ(cell.colours, current) << row << "," << column;
    }
  }
  EXPECT_EQ(screen.TrimmedRow(25), "KEEP");
  // The last row was printed before the colours changed, so it must still have the default ones:
  // neither SetColours nor the clear may recolour it.
  EXPECT_EQ(screen.At(25, 1).colours, Colours{});
  EXPECT_EQ(console.row(), 1);
  EXPECT_EQ(console.column(), 1);
  // Printing shows that the screen's write position went back to the corner too, and not just the
  // numbers the console reports.
  console.Print("a");
  EXPECT_EQ(screen.At(1, 1).character, 'a');
}

TEST_F(ConsoleTest, SetColoursAffectsLaterTextOnly) {
  testing::MemoryScreen screen;
  Console console(screen, keyboard_, watch_);
  console.Print("a");
  console.SetColours(15, 0);
  console.Print("b");
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  // The first cell also pins the starting colours, 7 on 0.
  EXPECT_EQ(screen.At(1, 1).colours, (Colours{7, 0}));
  EXPECT_EQ(screen.At(1, 2).colours, (Colours{15, 0}));
  EXPECT_EQ(screen.TrimmedRow(1), "ab");
}

TEST_F(ConsoleTest, BreakStopsOperationsUntilTaken) {
  testing::MemoryScreen screen;
  Console console(screen, keyboard_, watch_);
  // Stands in for a signal handler: the flag holds the signal's number, and the exception must
  // carry that number on.
  break_flag_ = SIGINT;
  EXPECT_THAT([&] { console.PrintLine("x"); },
              ::testing::Throws<RunBreak>(::testing::Field(&RunBreak::signal, SIGINT)));
  // These calls throw although PrintLine already did, so reporting a break does not use it up. A
  // caller that swallowed one exception would be stopped again at its next console call.
  EXPECT_THROW(console.ClearScreen(), RunBreak);
  EXPECT_THROW(console.Pause(5), RunBreak);
  // The break has to be noticed before anything is done: no text reached the screen, and the
  // keyboard was not asked to pause.
  EXPECT_EQ(screen.History(), "");
  EXPECT_TRUE(keyboard_.pauses.empty());
  // Once the run has begun to stop, its own notice must get through.
  watch_.Take();
  // The test does not reset break_flag_ itself, so the call to Take alone must be what lets this
  // line through.
  console.PrintLine("*Break*");
  EXPECT_EQ(screen.TrimmedRow(1), "*Break*");
}

// --- Transcript back end ----------------------------------------------------

struct TranscriptCase {
  const char* name;
  std::vector<Op> ops;
  // The output with LF line ends. The CR LF test derives its own expectation from the same string,
  // so a case is written once and serves both. A '\n' here stands for a line end and nothing else.
  std::string bytes;
  friend void PrintTo(const TranscriptCase& c, std::ostream* out) { *out << c.name; }
};

class TranscriptLayout : public ConsoleTest,
                         public ::testing::WithParamInterface<TranscriptCase> {};

// The objects are declared in the order they depend on each other, so each outlives the ones built
// on it. Writing and reading happen on one thread, one after the other, so a case's output must be
// small enough to wait in the pipe until Drain.
TEST_P(TranscriptLayout, WritesOnlyTextAndLineFeeds) {
  Pipe pipe;
  Outlet out(pipe.write_end(), watch_);
  TranscriptScreen screen(out);
  Console console(screen, keyboard_, watch_);
  Apply(console, GetParam().ops);
  EXPECT_EQ(pipe.Drain(), GetParam().bytes);
}

// For a terminal at the far end of a connection: the same layout, and each
// line ended with CR LF.
TEST_P(TranscriptLayout, EndsEachLineWithCrLfWhenAskedTo) {
  Pipe pipe;
  Outlet out(pipe.write_end(), watch_);
  TranscriptScreen screen(out, TranscriptEnds::kCrLf);
  Console console(screen, keyboard_, watch_);
  Apply(console, GetParam().ops);
  std::string expected;
  // Puts a CR before each LF and copies all else, so "\n\n" is expected as "\r\n\r\n".
  for (const char c : GetParam().bytes)
    expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(pipe.Drain(), expected);
}

// A transcript has no cursor to move, so a clear or a placement can only end a line that is open:
// "x", clear, "y", place, "z" gives three lines. At column one they write nothing, and colours
// leave no trace. A full row of 80 that is then cleared gets one line end, not two. Bells are
// dropped, so "x" and then a line holding just a bell gives "x\n", while other control characters
// become question marks.
INSTANTIATE_TEST_SUITE_P(
    Cases, TranscriptLayout,
    ::testing::Values(
        TranscriptCase{"PiecesJoinOnOneLine", {P("abc"), L("def")}, "abcdef\n"},
        TranscriptCase{"TextThatDoesNotFitStartsNewLine",
                       {P(kEcho), L(N(66, 'C'))},
                       kEcho + "\n" + N(66, 'C') + "\n"},
        TranscriptCase{
            "WrapsAfterColumn80", {L(N(100, 'a'))}, N(80, 'a') + "\n" + N(20, 'a') + "\n"},
        TranscriptCase{
            "FullRowEndedGivesNoEmptyLine", {L(N(80, 'a')), L("b")}, N(80, 'a') + "\nb\n"},
        TranscriptCase{"EmptyLinesAreLines", {L(""), L("")}, "\n\n"},
        TranscriptCase{"ClearAndPlaceEndAnOpenLine",
                       {P("x"), Clear(), P("y"), At(12, 26), L("z")},
                       "x\ny\nz\n"},
        TranscriptCase{
            "ClearOfFullRowEndsIt", {P(N(80, 'a')), Clear(), L("b")}, N(80, 'a') + "\nb\n"},
        TranscriptCase{"ClearPlaceAndColoursAtColumnOneWriteNothing",
                       {Clear(), At(5, 1), Colour(15, 0), L("a"), Clear(), At(25, 1)},
                       "a\n"},
        TranscriptCase{
            "BellAndControlCharacters", {P("x"), L("\a"), L("a\tb\x1b[1m\r")}, "x\na?b?[1m?\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Terminal back end ------------------------------------------------------

// Erasing the whole display (or from the cursor down) would reach the last row.
constexpr const char* kWholeScreenErases[] = {"\x1b[J", "\x1b[0J", "\x1b[1J", "\x1b[2J", "\x1b[3J"};

// Whether the bytes hold a colour or attribute sequence (SGR).
bool HasSgr(const std::string& bytes) {
  // Looks at each ESC [ in turn, since a colour sequence may come after several that move the
  // cursor or erase.
  for (std::size_t at = bytes.find("\x1b["); at != std::string::npos;
       at = bytes.find("\x1b[", at + 1)) {
    // Skips the parameters to reach the byte that says what the sequence does. In "\x1b[0;97;40m"
    // that is 'm', a colour or attribute change; in "\x1b[1;24r" it is 'r', which is not.
    // "\x1b[m", with no parameters, counts as well.
    std::size_t end = bytes.find_first_not_of("0123456789;", at + 2);
    // A sequence cut off at the end of the bytes has no final byte; the test for npos keeps it
    // from being used as an index.
    if (end != std::string::npos && bytes[end] == 'm') return true;
  }
  return false;
}

// The output is a pipe, which has no window size to report, so the screen must fall back to its
// own default.
TEST_F(ConsoleTest, TerminalWithoutSizeIs80By25) {
  Pipe pipe;
  Outlet out(pipe.write_end(), watch_);
  TerminalScreen screen(out, ColourMode::kColour);
  EXPECT_EQ(screen.Rows(), 25);
  EXPECT_EQ(screen.Columns(), 80);
}

TEST_F(ConsoleTest, TerminalClearsTextAreaRowsInsideScrollRegion) {
  Pipe pipe;
  Outlet out(pipe.write_end(), watch_);
  TerminalScreen screen(out, ColourMode::kColour);
  Console console(screen, keyboard_, watch_);
  console.ClearScreen();
  const std::string bytes = pipe.Drain();
  // The scroll region has to be set before all else: it confines scrolling to rows 1 to 24, so the
  // terminal itself leaves row 25 alone.
  EXPECT_TRUE(bytes.starts_with("\x1b[1;24r")) << bytes;
  for (int row = 1; row <= 24; ++row) {
    // Each row is addressed and erased by itself, because an erase of the whole display would take
    // the last row with it.
    EXPECT_THAT(bytes, HasSubstr("\x1b[" + std::to_string(row) + ";1H\x1b[2K")) << "row " << row;
  }
  EXPECT_THAT(bytes, Not(HasSubstr("\x1b[25;")));
  for (const char* erase : kWholeScreenErases) EXPECT_THAT(bytes, Not(HasSubstr(erase)));
  // Erasing a line does not move the cursor, which would be left on row 24, so the clear must
  // finish by sending it to the top left corner.
  EXPECT_TRUE(bytes.ends_with("\x1b[1;1H")) << bytes;
}

TEST_F(ConsoleTest, TerminalEndsLinesWithCrLfAndSetsBrightWhiteOnBlack) {
  Pipe pipe;
  Outlet out(pipe.write_end(), watch_);
  TerminalScreen screen(out, ColourMode::kColour);
  Console console(screen, keyboard_, watch_);
  console.ClearScreen();
  console.SetColours(15, 0);
  console.PrintLine("hi");
  console.PrintLine(N(100, 'a'));
  console.PrintLine("\a");
  const std::string bytes = pipe.Drain();
  // Colour 15 on 0 becomes 97 and 40, after a 0 that resets earlier attributes. The 100 characters
  // are broken after column 80 by an explicit CR LF and not left to the terminal's own wrapping.
  // As this is one unbroken substring, nothing may be sent between the lines, such as a repeated
  // colour sequence.
  EXPECT_THAT(bytes,
              HasSubstr("\x1b[0;97;40mhi\r\n" + N(80, 'a') + "\r\n" + N(20, 'a') + "\r\n\a\r\n"));
  // Goes through the whole output, including what the clear sent. Testing at > 0 first keeps an LF
  // at the very start from reading before the string.
  for (std::size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', at + 1)) {
    ASSERT_TRUE(at > 0 && bytes[at - 1] == '\r') << "bare LF at " << at;
  }
}

TEST_F(ConsoleTest, TerminalWithoutColourSendsNoColourSequences) {
  Pipe pipe;
  Outlet out(pipe.write_end(), watch_);
  TerminalScreen screen(out, ColourMode::kMonochrome);
  Console console(screen, keyboard_, watch_);
  console.ClearScreen();
  console.SetColours(15, 0);
  console.PrintLine("hi");
  const std::string bytes = pipe.Drain();
  EXPECT_THAT(bytes, HasSubstr("hi\r\n"));
  // Looks for any sequence ending in 'm' and not just for the bright white one, since a plain
  // attribute reset would count as colour output too.
  EXPECT_FALSE(HasSgr(bytes)) << bytes;
}

TEST_F(ConsoleTest, TerminalRestoreResetsAttributesAndScrollRegionKeepingContent) {
  Pipe pipe;
  Outlet out(pipe.write_end(), watch_);
  TerminalScreen screen(out, ColourMode::kColour);
  Console console(screen, keyboard_, watch_);
  console.ClearScreen();
  console.SetColours(15, 0);
  console.PrintLine("Thank you");
  // Throws away the output so far; the clear's own erase sequences would otherwise fail the checks
  // on what Restore sends.
  pipe.Drain();
  screen.Restore();
  const std::string bytes = pipe.Drain();
  // Without parameters this sequence gives the whole screen back to scrolling; otherwise whatever
  // runs next in the terminal would still be confined to rows 1 to 24.
  EXPECT_THAT(bytes, HasSubstr("\x1b[r"));
  EXPECT_THAT(bytes, HasSubstr("\x1b[0m"));
  // No line may be erased either, so the last message stays readable after the program has ended.
  EXPECT_THAT(bytes, Not(HasSubstr("\x1b[2K")));
  for (const char* erase : kWholeScreenErases) EXPECT_THAT(bytes, Not(HasSubstr(erase)));
}

// --- A console that cannot write --------------------------------------------

class FailingOutput : public ConsoleTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FailingOutput, WriteToClosedPipeRaises57) {
  // By default a write to a pipe with no reader kills the process. With the signal ignored the
  // write fails with an error code instead, which can be turned into a RunError. The setting holds
  // for the whole process, beyond this test.
  std::signal(SIGPIPE, SIG_IGN);  // as the program does
  Pipe pipe;
  pipe.CloseReadEnd();
  Outlet out(pipe.write_end(), watch_);
  // The parameter picks the back end at run time, so the screen is held through its base class;
  // the console is the same for both.
  std::unique_ptr<Screen> screen;
  if (GetParam()) {
    screen = std::make_unique<TerminalScreen>(out, ColourMode::kColour);
  } else {
    screen = std::make_unique<TranscriptScreen>(out);
  }
  Console console(*screen, keyboard_, watch_);
  // The failure must come out of the very call that writes, not at some later flush. The second
  // call shows that the error is raised again while the output stays closed.
  EXPECT_THAT([&] { console.PrintLine("x"); }, RaisesError(error::kDeviceIoError));
  EXPECT_THAT([&] { console.Print("y"); }, RaisesError(error::kDeviceIoError));
}

INSTANTIATE_TEST_SUITE_P(BackEnds, FailingOutput, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Terminal" : "Transcript"; });

}  // namespace
}  // namespace paklist
