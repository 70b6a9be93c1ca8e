// SPDX-License-Identifier: MIT
#include "services/line_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "services/run_error.h"
#include "support/line_model.h"

namespace paklist {
namespace {

using namespace std::string_literals;  // for bytes with NULs in them

auto RaisesError(int number) {
  return ::testing::Throws<RunError>(::testing::Property(&RunError::number, number));
}

std::string Describe(LineEnd end) {
  switch (end) {
    case LineEnd::kCrLf: return "CRLF";
    case LineEnd::kCr: return "CR";
    case LineEnd::kLf: return "LF";
    case LineEnd::kNone: return "none";
    case LineEnd::kEndMark: return "mark";
  }
  return "?";
}

using Lines = std::vector<std::pair<std::string, std::string>>;  // text, how it ended

// Hands out at most `chunk` bytes a read (0: as many as asked), as a pipe
// does: a short read is not the end.
class ChunkedSource : public ByteSource {
 public:
  ChunkedSource(std::string_view bytes, std::size_t chunk) : bytes_(bytes), chunk_(chunk) {}
  std::size_t Read(char* buffer, std::size_t size) override {
    std::size_t count = std::min(size, bytes_.size());
    if (chunk_ != 0) count = std::min(count, chunk_);
    std::memcpy(buffer, bytes_.data(), count);
    bytes_.remove_prefix(count);
    return count;
  }

 private:
  std::string_view bytes_;
  std::size_t chunk_;
};

struct Reading {
  std::size_t buffer;
  std::size_t chunk;
  friend void PrintTo(const Reading& r, std::ostream* out) {
    *out << "buffer " << r.buffer << " chunk " << r.chunk;
  }
};

// Tiny buffers put every line end, CR LF pair and Ctrl-Z on a refill
// boundary somewhere.
const Reading kReadings[] = {{1, 0},
                             {2, 0},
                             {3, 0},
                             {4, 0},
                             {7, 0},
                             {LineReader::kDefaultBufferSize, 0},
                             {LineReader::kDefaultBufferSize, 1},
                             {LineReader::kDefaultBufferSize, 2}};

std::string ReadingName(const Reading& reading) {
  std::string name = reading.buffer == LineReader::kDefaultBufferSize
                         ? "DefaultBuffer"
                         : "Buffer" + std::to_string(reading.buffer);
  if (reading.chunk != 0) name += "Chunk" + std::to_string(reading.chunk);
  return name;
}

// Reads every line, checking on the way that AtEnd consumes nothing.
Lines ReadAll(LineReader& reader) {
  Lines lines;
  TextLine line;
  while (!reader.AtEnd()) {
    EXPECT_FALSE(reader.AtEnd());
    reader.ReadLine(line);
    lines.emplace_back(line.text, Describe(line.end));
    if (lines.size() > 100) break;
  }
  return lines;
}

struct LineCase {
  const char* name;
  std::string bytes;
  Lines lines;
  LineEnds ends = LineEnds::kFirstEnd;
  friend void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }
};

class LineRule : public ::testing::TestWithParam<std::tuple<LineCase, Reading>> {};

TEST_P(LineRule, EndsLinesAndStopsWhereTheRuleSays) {
  const auto& [c, reading] = GetParam();
  ChunkedSource source(c.bytes, reading.chunk);
  LineReader reader(source, c.ends, reading.buffer);
  EXPECT_EQ(ReadAll(reader), c.lines);
  EXPECT_TRUE(reader.AtEnd());
  TextLine line;
  EXPECT_THAT([&] { reader.ReadLine(line); }, RaisesError(error::kInputPastEnd));
  // Still at the end: nothing after a Ctrl-Z ever comes through as a line.
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_THAT([&] { reader.ReadLine(line); }, RaisesError(error::kInputPastEnd));
}

// The lines read are the case's, and with what is left after them the
// bytes they kept give back every byte of the file.
void ExpectWholeFile(LineReader& reader, const LineCase& c, const Lines& lines,
                     std::string rebuilt) {
  EXPECT_EQ(lines, c.lines);
  char rest[3];
  while (const std::size_t count = reader.ReadRest(rest, sizeof rest)) rebuilt.append(rest, count);
  EXPECT_EQ(rebuilt, c.bytes);
}

// Kept lines are the same lines, and with what follows a Ctrl-Z they give
// back every byte of the file.
TEST_P(LineRule, KeptLinesGiveBackEveryByte) {
  const auto& [c, reading] = GetParam();
  ChunkedSource source(c.bytes, reading.chunk);
  LineReader reader(source, c.ends, reading.buffer);
  Lines lines;
  std::string rebuilt;
  KeptLine line;
  while (!reader.AtEnd()) {
    reader.ReadLine(line);
    lines.emplace_back(std::string(line.Text()), Describe(line.end));
    rebuilt += line.Bytes();
    if (lines.size() > 100) break;
  }
  ExpectWholeFile(reader, c, lines, std::move(rebuilt));
}

// Counts the reads it passes on.
class CountingSource : public ByteSource {
 public:
  explicit CountingSource(ByteSource& source) : source_(source) {}
  std::size_t Read(char* buffer, std::size_t size) override {
    ++reads;
    return source_.Read(buffer, size);
  }
  int reads = 0;

 private:
  ByteSource& source_;
};

// Read as the scan reads: each line from the buffer where it can be had
// there, or else by ReadLine. The lines are the same, and a line had from
// the buffer is read without a read and stands right after the line before
// when that one came from the buffer too: what a run written from the
// buffer in one piece relies on.
TEST_P(LineRule, BufferedLinesAreTheSameLinesWhereTheyStand) {
  const auto& [c, reading] = GetParam();
  ChunkedSource chunks(c.bytes, reading.chunk);
  CountingSource source(chunks);
  LineReader reader(source, c.ends, reading.buffer);
  Lines lines;
  std::string rebuilt;
  KeptLine line;
  const char* after_run = nullptr;  // where the last buffered line ended
  for (;;) {
    const int reads = source.reads;
    if (reader.ReadBufferedLine(line)) {
      EXPECT_EQ(source.reads, reads);
      ASSERT_FALSE(line.in_buffer.empty());
      if (after_run != nullptr) {
        EXPECT_EQ(line.in_buffer.data(), after_run) << lines.size();
      }
      after_run = line.in_buffer.data() + line.in_buffer.size();
    } else {
      EXPECT_EQ(source.reads, reads);
      after_run = nullptr;
      if (reader.AtEnd()) break;
      reader.ReadLine(line);
    }
    lines.emplace_back(std::string(line.Text()), Describe(line.end));
    rebuilt += line.Bytes();
    if (lines.size() > 100) break;
  }
  ExpectWholeFile(reader, c, lines, std::move(rebuilt));
}

const LineCase kLineCases[] = {
    {"Empty", "", {}},
    {"CrLf", "one\r\ntwo\r\n", {{"one", "CRLF"}, {"two", "CRLF"}}},
    {"CrAlone", "one\rtwo\r", {{"one", "CR"}, {"two", "CR"}}},
    {"LfAlone", "one\ntwo\n", {{"one", "LF"}, {"two", "LF"}}},
    // The first end says DOS: a LF alone is text, and can't forge a line.
    {"DosFileKeepsLfAsText", "a\r\nb\nc\rd", {{"a", "CRLF"}, {"b\nc", "CR"}, {"d", "none"}}},
    // The first end says Unix: a CR is text unless a LF follows it.
    {"UnixFileKeepsCrAsText", "a\nb\rc\r\nd", {{"a", "LF"}, {"b\rc", "CRLF"}, {"d", "none"}}},
    // The first end byte is a LF, so the file is a Unix one even when a CR
    // follows it (as a LF CR pair of a DOS file's text would).
    {"UnixLfThenCr", "a\n\rb", {{"a", "LF"}, {"\rb", "none"}}},
    {"FirstEndLfBeforeCrSaysUnix",
     "a\n\rb\r\nc\r\n",
     {{"a", "LF"}, {"\rb", "CRLF"}, {"c", "CRLF"}}},
    {"DosCrThenCrLf", "a\r\r\nb", {{"a", "CR"}, {"", "CRLF"}, {"b", "none"}}},
    {"DosCrLfThenLf", "a\r\n\nb", {{"a", "CRLF"}, {"\nb", "none"}}},
    // In a DOS file a CR right after a LF of the text is text: one record.
    {"DosLfCrIsText", "a\r\nb\n\rc\r\nd", {{"a", "CRLF"}, {"b\n\rc", "CRLF"}, {"d", "none"}}},
    {"DosLfCrAfterACrAlone", "a\rb\n\rc\r", {{"a", "CR"}, {"b\n\rc", "CR"}}},
    {"DosLfNulsCrIsText", "a\r\nb\n\0\0\rc\r\n"s, {{"a", "CRLF"}, {"b\n\rc", "CRLF"}}},
    // The LF after that CR is text too, and so is a CR after it.
    {"DosLfCrLfIsText", "a\r\nb\n\r\nc\r\n", {{"a", "CRLF"}, {"b\n\r\nc", "CRLF"}}},
    {"DosLfCrLfCrIsText",
     "a\r\nb\n\r\n\rc\rd",
     {{"a", "CRLF"}, {"b\n\r\n\rc", "CR"}, {"d", "none"}}},
    // The LF of a line's end is not text: a CR after it ends an empty line.
    {"DosCrNulLfThenCr", "a\r\0\n\rb"s, {{"a", "CRLF"}, {"", "CR"}, {"b", "none"}}},
    {"DosLfCrAtTheEnd", "a\r\nb\n\r", {{"a", "CRLF"}, {"b\n\r", "none"}}},
    {"DosLfCrLfAtTheEnd", "a\r\nb\n\r\n", {{"a", "CRLF"}, {"b\n\r\n", "none"}}},
    {"DosLfCrBeforeCtrlZ", "a\r\nb\n\r\x1a", {{"a", "CRLF"}, {"b\n\r", "mark"}}},
    {"UnixCrCrLf", "a\n\r\r\n", {{"a", "LF"}, {"\r", "CRLF"}}},
    {"EmptyLines", "\r\n\r\r\n", {{"", "CRLF"}, {"", "CR"}, {"", "CRLF"}}},
    {"LastLineWithoutEnd", "first\r\nlast line", {{"first", "CRLF"}, {"last line", "none"}}},
    {"CrAsLastByte", "abc\r", {{"abc", "CR"}}},
    {"NoEndAtAll", "just text", {{"just text", "none"}}},
    {"BlanksCaseAndHighBytesStay",
     "  Mixed Case \t\xff\x80 \r\n",
     {{"  Mixed Case \t\xff\x80 ", "CRLF"}}},
    {"NulBytesAreNotText", "a\0b\0\r\n\0\0\r\nc\0"s, {{"ab", "CRLF"}, {"", "CRLF"}, {"c", "none"}}},
    {"NulBetweenCrAndLfInADosFile", "a\r\0\0\nb"s, {{"a", "CRLF"}, {"b", "none"}}},
    {"NulBetweenCrAndLfInAUnixFile", "x\ny\r\0\nz"s, {{"x", "LF"}, {"y", "CRLF"}, {"z", "none"}}},
    {"NulsAfterACrAloneStartTheNextLine", "a\r\0\0b"s, {{"a", "CR"}, {"b", "none"}}},
    {"NulsAfterTheLastCrAlone", "a\r\0"s, {{"a", "CR"}, {"", "none"}}},
    {"CtrlZAlone", "\x1a", {}},
    {"CtrlZFirst",
     "\x1a"
     "abc\r\n",
     {}},
    {"CtrlZEndsTheLines", "a\r\nb\x1a\r\nc\n", {{"a", "CRLF"}, {"b", "mark"}}},
    {"CtrlZAfterLineEnd", "a\r\n\x1a", {{"a", "CRLF"}}},
    {"CtrlZRightAfterCr", "a\r\x1a\n", {{"a", "CR"}}},
    {"CtrlZAfterNul",
     "a\0\x1a"
     "b"s,
     {{"a", "mark"}}},
    {"DosWhenTheSysopSaysSo", "a\nb\r\nc", {{"a\nb", "CRLF"}, {"c", "none"}}, LineEnds::kDos},
    {"DosFirstLineWithLfCrWhenTheSysopSaysSo",
     "\n\ra\n\rb\r\nc",
     {{"\n\ra\n\rb", "CRLF"}, {"c", "none"}},
     LineEnds::kDos},
    {"UnixWhenTheSysopSaysSo", "a\rb\r\nc\n", {{"a\rb", "CRLF"}, {"c", "LF"}}, LineEnds::kUnix},
    // Lines the buffer ends in, moved to its front and read on from: one
    // whose CR is the buffer's last byte, a CR alone, a LF CR pair of the
    // text, a NUL, and a last line without an end.
    {"DosLinesAcrossRefills",
     "first\r\nsecond\rthird\r\nfo\n\rurth\r\nfi\0fth\r\nsixth\r\nlast"s,
     {{"first", "CRLF"},
      {"second", "CR"},
      {"third", "CRLF"},
      {"fo\n\rurth", "CRLF"},
      {"fifth", "CRLF"},
      {"sixth", "CRLF"},
      {"last", "none"}},
     LineEnds::kDos},
    {"UnixLinesAcrossRefills",
     "first\nsecond\r\nthi\rrd\nfo\0urth\n\nlast\r"s,
     {{"first", "LF"},
      {"second", "CRLF"},
      {"thi\rrd", "LF"},
      {"fourth", "LF"},
      {"", "LF"},
      {"last\r", "none"}},
     LineEnds::kUnix},
};

INSTANTIATE_TEST_SUITE_P(Cases, LineRule,
                         ::testing::Combine(::testing::ValuesIn(kLineCases),
                                            ::testing::ValuesIn(kReadings)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  ReadingName(std::get<1>(info.param));
                         });

TEST(LineConvention, IsTheFirstEndsOnceRead) {
  for (const auto& [bytes, convention] :
       std::vector<std::pair<std::string, LineEnds>>{{"a\nb\r\n", LineEnds::kUnix},
                                                     {"a\r\nb\n", LineEnds::kDos},
                                                     {"a\rb\n", LineEnds::kDos},
                                                     {"no end", LineEnds::kDos},
                                                     {"a\n\rb\r\n", LineEnds::kUnix},
                                                     {"\0\0\n"s, LineEnds::kUnix}}) {
    MemorySource source(bytes);
    LineReader reader(source, LineEnds::kFirstEnd);
    TextLine line;
    while (!reader.AtEnd()) reader.ReadLine(line);
    EXPECT_EQ(reader.Convention(), convention) << ::testing::PrintToString(bytes);
    EXPECT_EQ(testing::ModelConvention(bytes, LineEnds::kFirstEnd), convention);
  }
}

// --- The longest text --------------------------------------------------------

class LongLines : public ::testing::TestWithParam<Reading> {};

TEST_P(LongLines, LineOfLongestTextLengthIsRead) {
  const std::string longest(32767, 'x');
  // NULs are dropped from a text line before they could count.
  const std::string bytes = longest + "\r\n" + "\0"s + longest + "\0\0\r\n"s + longest;
  ChunkedSource source(bytes, GetParam().chunk);
  LineReader reader(source, LineEnds::kFirstEnd, GetParam().buffer);
  EXPECT_EQ(ReadAll(reader), (Lines{{longest, "CRLF"}, {longest, "CRLF"}, {longest, "none"}}));
}

// A kept line counts its NULs, but not those between a Unix file's CR and
// LF: they belong to the end, however long the text before them.
TEST_P(LongLines, KeptLineOfLongestTextWithNulsInItsEndIsRead) {
  const std::string longest = "\0"s + std::string(32766, 'x');
  const std::string end = "\r\0\0\0\0\0\0\n"s;
  const std::string bytes = longest + end + "next\n";
  ChunkedSource source(bytes, GetParam().chunk);
  LineReader reader(source, LineEnds::kUnix, GetParam().buffer);
  KeptLine line;
  reader.ReadLine(line);
  EXPECT_EQ(line.Bytes(), longest + end);
  EXPECT_EQ(line.end_at, longest.size());
  EXPECT_EQ(line.end, LineEnd::kCrLf);
  // The same NULs before a byte of text are text, and one too many.
  const std::string over = longest + "\r\0a\n"s;
  ChunkedSource over_source(over, GetParam().chunk);
  LineReader over_reader(over_source, LineEnds::kUnix, GetParam().buffer);
  EXPECT_THAT([&] { over_reader.ReadLine(line); }, RaisesError(error::kIllegalFunctionCall));
}

TEST_P(LongLines, LineOneLongerRaises5) {
  for (const char* end : {"\r\nnext\r\n", ""}) {
    const std::string bytes = std::string(32768, 'x') + end;
    ChunkedSource source(bytes, GetParam().chunk);
    LineReader reader(source, LineEnds::kFirstEnd, GetParam().buffer);
    TextLine line;
    EXPECT_THAT([&] { reader.ReadLine(line); }, RaisesError(error::kIllegalFunctionCall))
        << "end " << ::testing::PrintToString(end);
  }
}

TEST_P(LongLines, LongLineAfterShortOnesRaises5) {
  const std::string bytes = "short\r\n" + std::string(40000, 'y') + "\r\n";
  ChunkedSource source(bytes, GetParam().chunk);
  LineReader reader(source, LineEnds::kFirstEnd, GetParam().buffer);
  TextLine line;
  reader.ReadLine(line);
  EXPECT_EQ(line.text, "short");
  EXPECT_THAT([&] { reader.ReadLine(line); }, RaisesError(error::kIllegalFunctionCall));
}

// The CR of a DOS file's LF CR pair is a character of the text like any
// other, and counts toward the longest.
TEST_P(LongLines, LfCrPairCountsTowardTheLongestText) {
  for (const std::size_t before : {std::size_t{32765}, std::size_t{32766}}) {
    const std::string text = std::string(before, 'x') + "\n\r";
    const std::string bytes = "a\r\n" + text + "\r\n";
    ChunkedSource source(bytes, GetParam().chunk);
    LineReader reader(source, LineEnds::kFirstEnd, GetParam().buffer);
    KeptLine line;
    reader.ReadLine(line);
    if (text.size() <= 32767) {
      reader.ReadLine(line);
      EXPECT_EQ(line.Text(), text);
      EXPECT_EQ(line.end, LineEnd::kCrLf);
    } else {
      EXPECT_THAT([&] { reader.ReadLine(line); }, RaisesError(error::kIllegalFunctionCall));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Readings, LongLines,
                         ::testing::Values(Reading{1, 0}, Reading{3, 0}, Reading{1000, 0},
                                           Reading{LineReader::kDefaultBufferSize, 0},
                                           Reading{LineReader::kDefaultBufferSize, 4096}),
                         [](const auto& info) { return ReadingName(info.param); });

}  // namespace
}  // namespace paklist
