// SPDX-License-Identifier: MIT
// Text files opened by name, read and written through the program's own
// buffers, on an in-memory file system: the line rules on reading and
// writing, the buffer written out or dropped, a full disk, what a failure
// carries to the log, and the break. How the machine's file system answers
// an open is tested with it, on a real disk.
#include "services/text_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "services/run_error.h"
#include "services/text.h"
#include "support/memory_file_system.h"

namespace paklist {
namespace {

using namespace std::string_literals;
using testing::MemoryFileSystem;

// Checks TextFiles and the TextInput and TextOutput it hands out by comparing what their calls
// return or raise with the bytes, names, modes and log of the file system underneath. A fixture
// builds the whole chain anew for each test, and derived fixtures add files or planted failures
// before the test body runs. Failures are expected as RunError with a number, a break as RunBreak.
// Many tests look at the file between calls, because when bytes leave the buffer matters as much
// as which bytes arrive. Tables of cases drive the opens, the in-place writes and the contents of
// errors.
auto RaisesError(int number) {
  return ::testing::Throws<RunError>(::testing::Property(&RunError::number, number));
}

// The members build on one another in the order declared: the watch takes the flag, the names take
// the file system, and the text files take all three. Moving text_ or names_ up would hand them
// objects not yet constructed. Destruction runs the other way, so text_ goes first.
class TextFilesTest : public ::testing::Test {
 protected:
  // With /t as the current folder, a bare name such as FILE.TXT in the cases below finds the file
  // that a fixture wrote as /t/file.txt.
  TextFilesTest() { files_.SetCurrentFolder("/t"); }

  static std::string Path(std::string_view relative) { return "/t/" + std::string(relative); }
  void WriteFile(const std::string& path, std::string_view bytes) { files_.WriteFile(path, bytes); }
  std::optional<std::string> ReadFile(const std::string& path) { return files_.ReadFile(path); }
  bool Exists(const std::string& path) { return files_.Exists(path); }

  MemoryFileSystem files_;
  // Zero means no break; a signal's number means that signal has asked for one. The break test
  // assigns it directly instead of raising a signal, and the watch sees the change because it
  // looks at this very variable.
  volatile std::sig_atomic_t break_flag_ = 0;
  BreakWatch watch_{break_flag_};
  // The drive map is empty, so a name on a drive such as Q: has nowhere to go. The missing-drive
  // cases depend on that.
  DosNames names_{files_, DriveMap{}};
  TextFiles text_{files_, names_, watch_};
};

// --- Opening ----------------------------------------------------------------

enum class Mode { kInput, kOutput, kTemporary };

// The opened file is discarded at once, so this serves for opens that are expected to raise. Input
// and output come back as different types, which is why the switch can't simply return one.
void Open(TextFiles& text, Mode mode, const std::string& name) {
  switch (mode) {
    case Mode::kInput: text.OpenInput(name, LineEnds::kFirstEnd); break;
    case Mode::kOutput: text.OpenOutput(name); break;
    case Mode::kTemporary: text.CreateTemporary(name, 0666); break;
  }
}

struct OpenCase {
  const char* name;
  Mode mode;
  std::string file;  // relative to the scratch folder, unless `as_given`
  int error;
  // Needed where the scratch folder in front would change the case: an empty name would become
  // "/t/", which is a folder, and "Q:\\FILE.TXT" would no longer begin with its drive.
  bool as_given = false;
  friend void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.name; }
};

class TextOpenFailure : public TextFilesTest, public ::testing::WithParamInterface<OpenCase> {
 protected:
  void SetUp() override {
    WriteFile(Path("file.txt"), "text\r\n");
    files_.MakeFolder(Path("folder"));
    WriteFile(Path("refused.txt"), "secret");
    // The refusal is planted for opens and after the file has its content. The test can still read
    // that content directly afterwards to see that it was left alone.
    files_.Fail(MemoryFileSystem::Operation::kOpen, Path("refused.txt"), EACCES);
  }
};

// The folder is listed before and after, so a file created by an open that then fails would show
// up as an extra name. The look at refused.txt covers the other kind of damage: an output open
// that empties the file before it finds it may not have it.
TEST_P(TextOpenFailure, RaisesItsNumberAndMakesNothing) {
  const OpenCase& c = GetParam();
  const std::vector<std::string> before = files_.Names("/t");
  const std::string name = c.as_given ? c.file : Path(c.file);
  EXPECT_THAT([&] { Open(text_, c.mode, name); }, RaisesError(c.error));
  EXPECT_EQ(files_.Names("/t"), before);
  EXPECT_EQ(*ReadFile(Path("refused.txt")), "secret");
}

// The cases pin down neighbouring errors that are easily confused. A missing last part is "file
// not found", while a missing folder, or a file used as one, is "path not found". Opening a folder
// is an access error, but a refusal by the system (EACCES) is "permission denied". An empty name
// and a name with a wildcard also have different numbers.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextOpenFailure,
    ::testing::Values(
        OpenCase{"MissingFile", Mode::kInput, "missing.txt", error::kFileNotFound},
        OpenCase{"MissingFolder", Mode::kInput, "nope/file.txt", error::kPathNotFound},
        OpenCase{"MissingFolderOutput", Mode::kOutput, "nope/file.txt", error::kPathNotFound},
        OpenCase{"MissingFolderTemporary", Mode::kTemporary, "nope/file.txt", error::kPathNotFound},
        OpenCase{"FileAsFolder", Mode::kInput, "file.txt/x", error::kPathNotFound},
        OpenCase{"Directory", Mode::kInput, "folder", error::kAccessError},
        OpenCase{"DirectoryOutput", Mode::kOutput, "folder", error::kAccessError},
        OpenCase{"EmptyName", Mode::kOutput, "", error::kBadFileNameOrNumber, true},
        OpenCase{"Wildcard", Mode::kOutput, "*.txt", error::kBadFileName},
        OpenCase{"WildcardTemporary", Mode::kTemporary, "*.tmp", error::kBadFileName},
        OpenCase{"MissingDrive", Mode::kInput, "Q:\\FILE.TXT", error::kDeviceUnavailable, true},
        OpenCase{"Refused", Mode::kInput, "refused.txt", error::kPermissionDenied},
        OpenCase{"RefusedOutput", Mode::kOutput, "refused.txt", error::kPermissionDenied}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Reading and writing ----------------------------------------------------

TEST_F(TextFilesTest, InputReadsLinesToTheEnd) {
  // The first line end is CR LF, so the LF after "b" is text and the second line is "b\nc". The
  // byte 0x1A ends the text although "d" follows it. The literal is split because "d" is a hex
  // digit: written together, "\x1ad" would be read as one escape.
  WriteFile(Path("in.txt"),
            "a\r\nb\nc\x1a"
            "d");
  TextInput in = text_.OpenInput(Path("in.txt"), LineEnds::kFirstEnd);
  std::vector<std::string> lines;
  TextLine line;
  while (!in.AtEnd()) {
    in.ReadLine(line);
    lines.push_back(line.text);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b\nc"}));  // a DOS file
  // Reading on at the end raises and must not consume anything, since the next check still expects
  // the end mark itself.
  EXPECT_THAT([&] { in.ReadLine(line); }, RaisesError(error::kInputPastEnd));
  char rest[8];
  // ReadRest gives the raw bytes from the end mark on, here two of them, 0x1A and "d". The string
  // is built after the call has filled the array, because a constructor's arguments are evaluated
  // before it runs.
  EXPECT_EQ(std::string(rest, in.ReadRest(rest, sizeof rest)),
            "\x1a"
            "d");
  in.Close();
  EXPECT_FALSE(in.IsOpen());
}

TEST_F(TextFilesTest, WriteLineEndsWithCrLfOrLfAlone) {
  // The old content is longer than the roughly 1040 bytes written below, so an open that failed to
  // empty the file would leave a tail of "o" behind.
  WriteFile(Path("out.txt"), std::string(5000, 'o'));  // emptied by the open
  TextOutput out = text_.OpenOutput(Path("out.txt"));
  const std::string long_line(1000, 'w');
  out.WriteLine("abc");
  out.WriteLine("");
  out.WriteLine("lf", LineEnd::kLf);
  // A line that came with CR alone, or with no end at all, is still written with CR LF. Of the
  // ends tried here, LF is the one kept as it was.
  out.WriteLine("cr", LineEnd::kCr);
  out.WriteLine("none", LineEnd::kNone);
  // The s suffix makes this a std::string with its full length. As a plain literal it would stop
  // at the zero byte, and the test would no longer show that zero, 0x1A and 0xFF pass through
  // unchanged.
  out.WriteLine(" x \x1a\0y\xff"s);
  out.WriteLine(long_line);
  out.Write("as it is\r");
  out.Close();
  EXPECT_EQ(*ReadFile(Path("out.txt")),
            "abc\r\n\r\nlf\ncr\r\nnone\r\n x \x1a\0y\xff\r\n"s + long_line + "\r\nas it is\r");
}

TEST_F(TextFilesTest, OutputCreatesAMissingFileAndGivesItThePermissions) {
  // The mode asks for nothing for group or others, so it comes out the same after the umask that
  // turns 0666 into 0644 in the temporary file test.
  TextOutput out = text_.OpenOutput(Path("new.txt"), 0600);
  EXPECT_TRUE(Exists(Path("new.txt")));
  out.Close();
  EXPECT_EQ(*ReadFile(Path("new.txt")), "");
  EXPECT_EQ(files_.LookAt(Path("new.txt"), Links::kFollow).status.mode, 0600u);
}

TEST_F(TextFilesTest, CloseWritesOutOnce) {
  TextOutput out = text_.OpenOutput(Path("out.txt"));
  out.WriteLine("line");
  EXPECT_EQ(*ReadFile(Path("out.txt")), "");  // still in the buffer
  out.Close();
  EXPECT_FALSE(out.IsOpen());
  EXPECT_EQ(*ReadFile(Path("out.txt")), "line\r\n");
  // A second Close does nothing, and so does a write after it: no error is raised and the file
  // keeps its one line. Callers can therefore close in a cleanup path without asking first whether
  // the file is still open.
  EXPECT_NO_THROW(out.Close());
  out.WriteLine("after the close");
  EXPECT_EQ(*ReadFile(Path("out.txt")), "line\r\n");
}

// A run that stops lets go of its files once another run may use them: what
// is still buffered must not reach the file then.
TEST_F(TextFilesTest, OutputDroppedWithoutACloseWritesNothingMore) {
  {
    // The inner block ends the output's life without a Close, which is what happens when an
    // exception unwinds past it. The file itself stays, empty, because the open had already
    // created it.
    TextOutput out = text_.OpenOutput(Path("out.txt"));
    out.WriteLine("buffered");
  }
  EXPECT_EQ(*ReadFile(Path("out.txt")), "");
  EXPECT_THAT(files_.Log(), ::testing::Contains("drop output /t/out.txt"));
}

TEST_F(TextFilesTest, BufferIsWrittenOutBeforeItWouldOverflow) {
  TextOutput out = text_.OpenOutput(Path("out.txt"));
  const std::string line(1000, 'l');
  std::size_t written = 0;
  // Runs until the first bytes reach the file. Each line takes 1002 bytes with its CR LF, so 65
  // lines make 65130 and a 66th would pass 64 KiB (65536).
  while (ReadFile(Path("out.txt"))->empty()) {
    out.WriteLine(line);
    written += line.size() + 2;
  }
  // Everything but the line that no longer fitted.
  EXPECT_EQ(ReadFile(Path("out.txt"))->size(), written - line.size() - 2);
  // The bound is one full buffer plus the line that forced it out: 65536 + 1002 = 66538. Stopping
  // at the 66th line gives 66132, which is within it.
  EXPECT_LE(written, std::size_t{64} * 1024 + line.size() + 2);
  out.Close();
  EXPECT_EQ(ReadFile(Path("out.txt"))->size(), written);
}

// --- Bytes written where they stand -----------------------------------------

// One call on a TextOutput: bytes [from, to) of the caller's own (held where
// they stand, or copied), a text, or a Release.
struct OutputStep {
  // A release has no bytes of its own, so its range stays at the default zeros and is not used.
  enum Kind { kInPlace, kWrite, kRelease } kind;
  std::size_t from = 0;
  std::size_t to = 0;
};

struct InPlaceCase {
  const char* name;
  std::vector<OutputStep> steps;
  friend void PrintTo(const InPlaceCase& c, std::ostream* out) { *out << c.name; }
};

class InPlaceRuns : public TextFilesTest, public ::testing::WithParamInterface<InPlaceCase> {};

constexpr std::size_t kKiB = 1024;

// Whatever goes in place, copied or written, the file holds every byte in
// the order of the calls. After each Release the caller's bytes are
// written over, as the reader's are when it reads on: a byte still held
// then would reach the file changed.
TEST_P(InPlaceRuns, FileHoldsEveryByteInTheOrderWritten) {
  // As long as the furthest range in the cases, which ends at 200 KiB. It is declared before the
  // output because held runs point into it, so it must outlive them.
  std::string source(200 * kKiB, '\0');
  // The pattern repeats every 23 bytes, which does not divide a KiB. A block put down a whole
  // number of KiB from its place would usually show as different letters instead of matching by
  // chance. No letter equals the '#' used later.
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>('a' + i % 23);
  TextOutput out = text_.OpenOutput(Path("out.txt"));
  std::string expected;
  for (const OutputStep& step : GetParam().steps) {
    const std::string_view all = source;
    const std::string_view bytes = all.substr(step.from, step.to - step.from);
    switch (step.kind) {
      case OutputStep::kInPlace: out.WriteInPlace(bytes); break;
      // The string is a temporary that dies at the end of this statement, so Write has to take its
      // own copy of the bytes. WriteInPlace above gets a view of source itself, which lives on.
      case OutputStep::kWrite: out.Write(std::string(bytes)); break;
      case OutputStep::kRelease:
        out.Release();
        std::fill(source.begin(), source.end(), '#');
        // A release adds nothing to the file's expected content, so the append below is skipped.
        // Steps after a release write '#' bytes, and expected collects the same, since both read
        // source as it is at that moment.
        continue;
    }
    expected += bytes;
  }
  out.Close();
  EXPECT_EQ(ReadFile(Path("out.txt")), expected);
}

// The cases vary whether runs touch, whether a run fits in the buffer, and what is already
// buffered. In "RunsApart" the third run lies before the second, so runs can't be joined by
// position alone. "LongRunReleasedAfterBufferedBytes" has 40 KiB buffered and two touching runs of
// 60 KiB each, so the buffered bytes must go out ahead of 120 KiB that can't join them. The two
// closes beside a buffer come to 20 KiB, which fits, and 130 KiB, which does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, InPlaceRuns,
    ::testing::Values(
        InPlaceCase{"OneRun", {{OutputStep::kInPlace, 0, 10}, {OutputStep::kInPlace, 10, 30}}},
        InPlaceCase{"RunsApart",
                    {{OutputStep::kInPlace, 0, 10},
                     {OutputStep::kInPlace, 20, 30},
                     {OutputStep::kInPlace, 5, 8}}},
        InPlaceCase{"ShortRunReleasedIsCopied",
                    {{OutputStep::kInPlace, 0, 100},
                     {OutputStep::kRelease},
                     {OutputStep::kInPlace, 100, 200}}},
        InPlaceCase{"LongRunReleasedAfterBufferedBytes",
                    {{OutputStep::kWrite, 0, 40 * kKiB},
                     {OutputStep::kInPlace, 40 * kKiB, 100 * kKiB},
                     {OutputStep::kInPlace, 100 * kKiB, 160 * kKiB},
                     {OutputStep::kRelease},
                     {OutputStep::kWrite, 0, 10}}},
        InPlaceCase{"WriteBetweenRuns",
                    {{OutputStep::kInPlace, 0, 100 * kKiB},
                     {OutputStep::kWrite, 7, 9},
                     {OutputStep::kInPlace, 100 * kKiB, 101 * kKiB}}},
        InPlaceCase{"CloseWithARunThatFitsBesideTheBuffer",
                    {{OutputStep::kWrite, 0, 10}, {OutputStep::kInPlace, 10, 20 * kKiB}}},
        InPlaceCase{
            "CloseWithARunThatDoesNot",
            {{OutputStep::kWrite, 0, 60 * kKiB}, {OutputStep::kInPlace, 60 * kKiB, 130 * kKiB}}},
        InPlaceCase{"CloseWithALongRunAlone", {{OutputStep::kInPlace, 0, 200 * kKiB}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A run longer than the buffer goes out at its release in one write from
// where it stands, not in buffers' worths; a short one waits in the buffer.
TEST_F(TextFilesTest, LongRunGoesOutWholeAtItsRelease) {
  const std::string bytes(100 * kKiB, 'r');
  const std::string_view all = bytes;
  TextOutput out = text_.OpenOutput(Path("out.txt"));
  // Ten bytes are released into the buffer, so the file stays empty. They must then go out ahead
  // of the long run.
  out.WriteInPlace(all.substr(0, 10));
  out.Release();
  EXPECT_EQ(ReadFile(Path("out.txt")), "");
  // These two runs touch and together make 102390 bytes. Neither fills a 64 KiB buffer alone, so
  // it is the joined length that sends them straight out at the release.
  out.WriteInPlace(all.substr(10, 50 * kKiB));
  out.WriteInPlace(all.substr(10 + 50 * kKiB));
  EXPECT_EQ(ReadFile(Path("out.txt")), "");  // held until released
  out.Release();
  EXPECT_EQ(ReadFile(Path("out.txt")), bytes);
  out.Close();
  EXPECT_EQ(ReadFile(Path("out.txt")), bytes);
}

// --- A temporary file -------------------------------------------------------

TEST_F(TextFilesTest, TemporaryFileIsNewAndGoesUnlessFinished) {
  WriteFile(Path("elsewhere"), "not to be touched");
  // The temporary's name is already taken by a link. Creating it must replace the link; writing
  // through it would overwrite the file it points to.
  files_.MakeLink(Path("tmp"), Path("elsewhere"));
  {
    TextOutput out = text_.CreateTemporary(Path("tmp"), 0666);
    out.WriteLine("half");
    // Looked at without following links, so that a link left in place would be seen as a link and
    // not as the regular file behind it.
    EXPECT_EQ(files_.LookAt(Path("tmp"), Links::kDontFollow).status.type, FileType::kRegular);
    EXPECT_EQ(files_.LookAt(Path("tmp"), Links::kDontFollow).status.mode, 0644u);  // less umask
  }
  // Without a Close a temporary file is removed. An ordinary output dropped the same way remains
  // in its folder.
  EXPECT_FALSE(Exists(Path("tmp")));
  TextOutput out = text_.CreateTemporary(Path("tmp"), 0600);
  out.WriteLine("whole");
  out.Close();
  EXPECT_EQ(*ReadFile(Path("tmp")), "whole\r\n");
  EXPECT_EQ(files_.LookAt(Path("tmp"), Links::kDontFollow).status.mode, 0600u);
  EXPECT_EQ(*ReadFile(Path("elsewhere")), "not to be touched");
}

// --- A full disk ------------------------------------------------------------

class OutputOnAFullDisk : public TextFilesTest {
 protected:
  // out_ is a member, so the file is already open when SetUp plants the failure. The open
  // succeeds, and the trouble starts when bytes are written out.
  void SetUp() override { files_.Fail(MemoryFileSystem::Operation::kWrite, Path("full"), ENOSPC); }
  TextOutput out_ = text_.OpenOutput(Path("full"));
};

TEST_F(OutputOnAFullDisk, CloseRaises61AndClosesTheFile) {
  // This fits in the buffer and raises nothing. The full disk is first met in Close, so a caller
  // that ignores an error there would lose the line unnoticed.
  out_.WriteLine("x");
  EXPECT_THAT([&] { out_.Close(); }, RaisesError(error::kDiskFull));
  EXPECT_FALSE(out_.IsOpen());
  EXPECT_NO_THROW(out_.Close());
}

// The file is closed at once: what fitted stays written, and a later close
// does not try the rest again.
TEST_F(OutputOnAFullDisk, WritingOutRaises61AndTheFileIsAlreadyClosed) {
  const std::string chunk(std::size_t{64} * 1024, 'x');
  int raised = 0;
  // The count is a limit for the case that nothing is ever raised, so the test fails on the check
  // below instead of running on. The loop ends at the first error, whichever write brings it.
  for (int i = 0; i < 256 && raised == 0; ++i) {
    try {
      out_.WriteLine(chunk);
    } catch (const RunError& failure) {
      raised = failure.number();
    }
  }
  EXPECT_EQ(raised, error::kDiskFull);
  EXPECT_FALSE(out_.IsOpen());
  EXPECT_NO_THROW(out_.Close());
  EXPECT_THAT(files_.Log(), ::testing::Not(::testing::Contains("finish output /t/full")));
}

TEST_F(OutputOnAFullDisk, ReleasingALongRunRaises61AndTheFileIsAlreadyClosed) {
  // Longer than the buffer, so Release writes to the disk itself and meets the error there, not at
  // the later Close.
  const std::string run(100 * kKiB, 'x');
  out_.WriteInPlace(run);
  EXPECT_THAT([&] { out_.Release(); }, RaisesError(error::kDiskFull));
  EXPECT_FALSE(out_.IsOpen());
  // After the failure the output behaves like any closed one: writes are ignored and Close has
  // nothing left to do.
  EXPECT_NO_THROW(out_.WriteInPlace(run));
  EXPECT_NO_THROW(out_.Close());
  EXPECT_THAT(files_.Log(), ::testing::Not(::testing::Contains("finish output /t/full")));
}

// --- What a failure carries to the log ----------------------------------------

// The name the file was opened by (without its trailing blanks), the host
// path it came to, and for a line that can't be used, its number.
struct NamedCase {
  const char* label;
  std::function<void(TextFiles&)> act;
  int error;
  std::string name;
  std::string host_path;
  // Zero means that the failure belongs to no particular line. Reading past the end leaves it at
  // zero too, as there is no line to name.
  std::size_t line = 0;
  ErrorCause cause = ErrorCause::kNone;
  friend void PrintTo(const NamedCase& c, std::ostream* out) { *out << c.label; }
};

class FileFailure : public TextFilesTest, public ::testing::WithParamInterface<NamedCase> {
 protected:
  void SetUp() override {
    WriteFile(Path("file.txt"), "first\r\nsecond\r\n");
    // A Unix file: lines ended by LF alone and by CR LF count alike.
    WriteFile(Path("long.txt"), "a\nb\r\n" + std::string(kMaxTextLength + 1, 'x') + "\nc\n");
    files_.Fail(MemoryFileSystem::Operation::kWrite, Path("full"), ENOSPC);
  }
};

// The error is examined after the action has unwound and its file objects are gone, so the name
// and path it carries must not depend on them.
TEST_P(FileFailure, CarriesTheNameTheHostPathAndTheLine) {
  const NamedCase& c = GetParam();
  EXPECT_THAT([&] { c.act(text_); }, ::testing::Throws<RunError>(::testing::AllOf(
                                         ::testing::Property(&RunError::number, c.error),
                                         ::testing::Property(&RunError::name, c.name),
                                         ::testing::Property(&RunError::host_path, c.host_path),
                                         ::testing::Property(&RunError::line, c.line),
                                         ::testing::Property(&RunError::cause, c.cause))));
}

void ReadLines(TextInput& in, int count) {
  TextLine line;
  for (int i = 0; i < count; ++i) in.ReadLine(line);
}

// The name is reported as the caller spelled it, less trailing blanks, while the host path shows
// what was found on disk. "FILE.TXT\\X" comes to "file.txt/X": the part that exists takes its case
// from the disk, and the missing part keeps its own. On a drive that is not mapped there is no
// host path, so it is empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileFailure,
    ::testing::Values(
        NamedCase{
            .label = "OpenInAMissingFolder",
            .act = [](TextFiles& text) { text.OpenInput("FILE.TXT\\X  ", LineEnds::kFirstEnd); },
            .error = error::kPathNotFound,
            .name = "FILE.TXT\\X",
            .host_path = "file.txt/X"},
        NamedCase{.label = "OpenOnAMissingDrive",
                  .act = [](TextFiles& text) { text.OpenOutput("Q:\\OUT.TXT"); },
                  .error = error::kDeviceUnavailable,
                  .name = "Q:\\OUT.TXT",
                  .host_path = "",
                  .cause = ErrorCause::kDriveNotMapped},
        NamedCase{.label = "ReadPastTheEnd",
                  .act =
                      [](TextFiles& text) {
                        TextInput in = text.OpenInput("FILE.TXT", LineEnds::kFirstEnd);
                        // The file has two lines, so the third read is the one that raises.
                        ReadLines(in, 3);
                      },
                  .error = error::kInputPastEnd,
                  .name = "FILE.TXT",
                  .host_path = "file.txt"},
        NamedCase{.label = "OverlongThirdLine",
                  .act =
                      [](TextFiles& text) {
                        TextInput in = text.OpenInput("/T/LONG.TXT", LineEnds::kFirstEnd);
                        ReadLines(in, 3);
                      },
                  .error = error::kIllegalFunctionCall,
                  .name = "/T/LONG.TXT",
                  .host_path = "/t/long.txt",
                  .line = 3,
                  .cause = ErrorCause::kLineTooLong},
        NamedCase{.label = "LastLineRefused",
                  .act =
                      [](TextFiles& text) {
                        TextInput in = text.OpenInput("FILE.TXT", LineEnds::kFirstEnd);
                        ReadLines(in, 2);
                        // The caller refuses a line that was read without trouble. The input
                        // supplies the rest from its own state: name, host path and the number of
                        // the line last read, here 2.
                        in.RaiseOnLastLine(error::kBadFileName, ErrorCause::kDoubleQuote);
                      },
                  .error = error::kBadFileName,
                  .name = "FILE.TXT",
                  .host_path = "file.txt",
                  .line = 2,
                  .cause = ErrorCause::kDoubleQuote},
        NamedCase{.label = "CloseOnAFullDisk",
                  .act =
                      [](TextFiles& text) {
                        TextOutput out = text.OpenOutput("/t/full ");
                        out.WriteLine("x");
                        out.Close();
                      },
                  .error = error::kDiskFull,
                  .name = "/t/full",
                  .host_path = "/t/full"},
        NamedCase{.label = "TemporaryOnAFullDisk",
                  .act =
                      [](TextFiles& text) {
                        TextOutput out = text.CreateTemporary("/t/full", 0666);
                        out.Write(std::string(std::size_t{64} * 1024, 'x'));
                        out.Write("x");  // the buffer is written out first
                      },
                  .error = error::kDiskFull,
                  .name = "/t/full",
                  .host_path = "/t/full"}),
    [](const auto& info) { return std::string(info.param.label); });

// --- The break ----------------------------------------------------------------

TEST_F(TextFilesTest, BreakStopsEveryOperationBeforeItActs) {
  // Both files are opened before the flag is set, because the opens would raise the break as well.
  WriteFile(Path("in.txt"), "a\r\n");
  TextInput in = text_.OpenInput(Path("in.txt"), LineEnds::kFirstEnd);
  TextOutput out = text_.OpenOutput(Path("out.txt"));
  break_flag_ = SIGTERM;
  TextLine line;
  KeptLine kept;
  char rest[4];
  // The closes stand among the operations on the same two objects. A Close that raises must leave
  // its file open, or the reads and the close after the break would have nothing to work on.
  const std::vector<std::pair<const char*, std::function<void()>>> operations = {
      {"OpenInput", [&] { text_.OpenInput(Path("in.txt"), LineEnds::kFirstEnd); }},
      {"OpenOutput", [&] { text_.OpenOutput(Path("new.txt")); }},
      {"CreateTemporary", [&] { text_.CreateTemporary(Path("new.tmp"), 0666); }},
      {"AtEnd", [&] { in.AtEnd(); }},
      {"ReadLine", [&] { in.ReadLine(line); }},
      {"ReadBufferedLine", [&] { in.ReadBufferedLine(kept); }},
      {"ReadRest", [&] { in.ReadRest(rest, sizeof rest); }},
      {"CloseInput", [&] { in.Close(); }},
      {"WriteLine", [&] { out.WriteLine("during break"); }},
      {"Write", [&] { out.Write("during break"); }},
      {"WriteInPlace", [&] { out.WriteInPlace("during break"); }},
      {"CloseOutput", [&] { out.Close(); }},
  };
  for (const auto& [name, operation] : operations) {
    EXPECT_THAT(operation,
                ::testing::Throws<RunBreak>(::testing::Field(&RunBreak::signal, SIGTERM)))
        << name;
  }
  EXPECT_FALSE(Exists(Path("new.txt")));
  EXPECT_FALSE(Exists(Path("new.tmp")));

  // With the flag cleared, the same objects carry on where they were. The first line is still
  // unread, so the interrupted reads consumed nothing, and the output closes empty, so none of the
  // interrupted writes got into its buffer.
  break_flag_ = 0;
  in.ReadLine(line);
  EXPECT_EQ(line.text, "a");
  out.Close();
  EXPECT_EQ(*ReadFile(Path("out.txt")), "");
}

}  // namespace
}  // namespace paklist
