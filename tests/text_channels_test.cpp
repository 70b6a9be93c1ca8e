// SPDX-License-Identifier: MIT
// The channels' own rules on an in-memory file system: one file a channel,
// the line rules on reading and writing, the buffer written out, a full disk
// and the break. How the machine's file system answers an open is tested
// with it, on a real disk.
#include "services/text_channels.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

// Drives TextChannels over a file system held in memory and checks the bytes left in files, the
// lines read back and what each raised error carries. TextChannelsTest owns the file system, the
// break flag and the channels built on them; the other fixtures derive from it to add files or
// injected failures. The tables of cases each feed one test body, with Open choosing the opening
// call by Mode. GoogleTest builds a new fixture object for each test, so no open channel or file
// passes from one case to the next.
auto RaisesError(int number) {
  return ::testing::Throws<RunError>(::testing::Property(&RunError::number, number));
}

class TextChannelsTest : public ::testing::Test {
 protected:
  // Names opened without a folder, such as FILE.TXT in the failure cases, are looked up from here
  // and so meet the files written through Path.
  TextChannelsTest() { files_.SetCurrentFolder("/t"); }

  static std::string Path(std::string_view relative) { return "/t/" + std::string(relative); }
  void WriteFile(const std::string& path, std::string_view bytes) { files_.WriteFile(path, bytes); }
  std::optional<std::string> ReadFile(const std::string& path) { return files_.ReadFile(path); }
  bool Exists(const std::string& path) { return files_.Exists(path); }

  // The order of these members matters: they are initialised as declared, and the channels are
  // built from the file system, the names and the watch above them.
  MemoryFileSystem files_;
  // Tests assign a signal number here directly, with no signal raised; the channels learn of it
  // through watch_.
  volatile std::sig_atomic_t break_flag_ = 0;
  BreakWatch watch_{break_flag_};
  // No drive is given a folder, which is why a name on Q: raises kDeviceUnavailable in the tables
  // below.
  DosNames names_{files_, DriveMap{}};
  TextChannels channels_{files_, names_, watch_};
};

// --- Opening ----------------------------------------------------------------

enum class Mode { kInput, kOutput, kShared };

// Lets a table row or a loop choose the opening call. Both input modes let the file's first line
// end decide how the rest is split.
void Open(TextChannels& channels, Mode mode, int channel, const std::string& name) {
  switch (mode) {
    case Mode::kInput: channels.OpenInput(channel, name, LineEnds::kFirstEnd); break;
    case Mode::kOutput: channels.OpenOutput(channel, name); break;
    case Mode::kShared: channels.OpenSharedInput(channel, name, LineEnds::kFirstEnd); break;
  }
}

// One row: opening `file` in `mode` must raise the number `error`.
struct OpenCase {
  const char* name;
  Mode mode;
  std::string file;  // relative to the scratch folder, unless `as_given`
  int error;
  // Set for names that Path would spoil: "" would become "/t/", a folder, and "Q:\\FILE.TXT" would
  // lose its drive at the front.
  bool as_given = false;
  // GoogleTest finds this by argument lookup and prints the label in a failure instead of the raw
  // bytes of the row.
  friend void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.name; }
};

class OpenFailure : public TextChannelsTest, public ::testing::WithParamInterface<OpenCase> {
 protected:
  void SetUp() override {
    // Serves twice: as the good file the freed channel opens afterwards, and as the file wrongly
    // used as a folder in "file.txt/x".
    WriteFile(Path("file.txt"), "text\r\n");
    files_.MakeFolder(Path("folder"));
    WriteFile(Path("refused.txt"), "secret");
    // The file does exist, so the row's error can only come from the refusal, not from a failed
    // lookup.
    files_.Fail(MemoryFileSystem::Operation::kOpen, Path("refused.txt"), EACCES);
  }
};

TEST_P(OpenFailure, RaisesItsNumberAndLeavesChannelFree) {
  const OpenCase& c = GetParam();
  const std::string name = c.as_given ? c.file : Path(c.file);
  EXPECT_THAT([&] { Open(channels_, c.mode, 1, name); }, RaisesError(c.error));
  EXPECT_FALSE(channels_.IsOpen(1));
  // Opening the same number again shows that the failed open left nothing behind that would raise
  // kFileAlreadyOpen.
  channels_.OpenInput(1, Path("file.txt"), LineEnds::kFirstEnd);
  EXPECT_TRUE(channels_.IsOpen(1));
}

// The rows tell near neighbours apart: "missing.txt" lacks only the file and gives kFileNotFound,
// while "nope/file.txt" lacks the folder and gives kPathNotFound. The label becomes part of the
// test's name, so it must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFailure,
    ::testing::Values(
        OpenCase{"MissingFile", Mode::kInput, "missing.txt", error::kFileNotFound},
        OpenCase{"MissingFileShared", Mode::kShared, "missing.txt", error::kFileNotFound},
        OpenCase{"MissingFolder", Mode::kInput, "nope/file.txt", error::kPathNotFound},
        OpenCase{"MissingFolderOutput", Mode::kOutput, "nope/file.txt", error::kPathNotFound},
        OpenCase{"FileAsFolder", Mode::kInput, "file.txt/x", error::kPathNotFound},
        OpenCase{"Directory", Mode::kInput, "folder", error::kAccessError},
        OpenCase{"DirectoryShared", Mode::kShared, "folder", error::kAccessError},
        OpenCase{"DirectoryOutput", Mode::kOutput, "folder", error::kAccessError},
        OpenCase{"EmptyName", Mode::kOutput, "", error::kBadFileNameOrNumber, true},
        OpenCase{"Wildcard", Mode::kOutput, "*.txt", error::kBadFileName},
        OpenCase{"MissingDrive", Mode::kInput, "Q:\\FILE.TXT", error::kDeviceUnavailable, true},
        OpenCase{"Refused", Mode::kInput, "refused.txt", error::kPermissionDenied}),
    [](const auto& info) { return std::string(info.param.name); });

class OpenOpenChannel : public TextChannelsTest, public ::testing::WithParamInterface<Mode> {};

TEST_P(OpenOpenChannel, Raises55AndTouchesNeitherFile) {
  WriteFile(Path("first.txt"), "first\r\n");
  WriteFile(Path("other.txt"), "other");
  channels_.OpenInput(2, Path("first.txt"), LineEnds::kFirstEnd);
  EXPECT_THAT([&] { Open(channels_, GetParam(), 2, Path("other.txt")); },
              RaisesError(error::kFileAlreadyOpen));
  // Matters most for kOutput, where an open that went ahead would have emptied the file before the
  // error was raised.
  EXPECT_EQ(*ReadFile(Path("other.txt")), "other");
  TextLine line;
  // Channel 2 still reads its own file from the start, so the refused open neither replaced nor
  // moved it.
  channels_.ReadLine(2, line);
  EXPECT_EQ(line.text, "first");
}

INSTANTIATE_TEST_SUITE_P(Modes, OpenOpenChannel,
                         ::testing::Values(Mode::kInput, Mode::kOutput, Mode::kShared));

// --- Reading and writing ----------------------------------------------------

TEST_F(TextChannelsTest, InputChannelsReadLinesToTheEnd) {
  // The literal is split before "d" because d is a hex digit and would otherwise be taken into the
  // \x1a escape.
  WriteFile(Path("in.txt"),
            "a\r\nb\nc\x1a"
            "d");
  for (Mode mode : {Mode::kInput, Mode::kShared}) {
    Open(channels_, mode, 3, Path("in.txt"));
    std::vector<std::string> lines;
    TextLine line;
    // The first end is CR LF, so the lone LF after "b" is text and not an end. The 0x1A byte ends
    // the input: "c" closes the second line and "d" is never read.
    while (!channels_.AtEnd(3)) {
      channels_.ReadLine(3, line);
      lines.push_back(line.text);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b\nc"}));  // a DOS file
    EXPECT_THAT([&] { channels_.ReadLine(3, line); }, RaisesError(error::kInputPastEnd));
    // Without this the second mode's open would find channel 3 in use and raise kFileAlreadyOpen.
    channels_.Close(3);
  }
}

TEST_F(TextChannelsTest, WriteLineEndsWithCrLfOrLfAlone) {
  // Longer than the 1031 bytes written below, so old bytes would show at the end if the open did
  // not empty the file.
  WriteFile(Path("out.txt"), std::string(5000, 'o'));  // emptied by the open
  channels_.OpenOutput(2, Path("out.txt"));
  const std::string long_line(1000, 'w');
  channels_.WriteLine(2, "abc");
  channels_.WriteLine(2, "");
  // Only kLf changes what is written: "lf" ends in LF alone, while kCr and kNone get CR LF just as
  // the default does.
  channels_.WriteLine(2, "lf", LineEnd::kLf);
  channels_.WriteLine(2, "cr", LineEnd::kCr);
  channels_.WriteLine(2, "none", LineEnd::kNone);
  // The s suffix keeps the whole length, as a plain literal would stop at the NUL. Blanks, 0x1A,
  // NUL and 0xFF must all reach the file unchanged.
  channels_.WriteLine(2, " x \x1a\0y\xff"s);
  channels_.WriteLine(2, long_line);
  channels_.Close(2);
  EXPECT_EQ(*ReadFile(Path("out.txt")),
            "abc\r\n\r\nlf\ncr\r\nnone\r\n x \x1a\0y\xff\r\n"s + long_line + "\r\n");
}

TEST_F(TextChannelsTest, OpenOutputCreatesMissingFile) {
  channels_.OpenOutput(1, Path("new.txt"));
  // Checked before the close and with nothing written: the open itself creates the file.
  EXPECT_TRUE(Exists(Path("new.txt")));
  channels_.Close(1);
  EXPECT_EQ(*ReadFile(Path("new.txt")), "");
}

TEST_F(TextChannelsTest, CloseWritesOutAndFreesOnce) {
  channels_.Close(1);  // never opened: left alone
  channels_.OpenOutput(1, Path("out.txt"));
  channels_.WriteLine(1, "line");
  channels_.Close(1);
  EXPECT_FALSE(channels_.IsOpen(1));
  EXPECT_EQ(*ReadFile(Path("out.txt")), "line\r\n");
  // A second close must neither raise nor write the line out again, so the file still holds it
  // once.
  EXPECT_NO_THROW(channels_.Close(1));
  EXPECT_EQ(*ReadFile(Path("out.txt")), "line\r\n");
  channels_.OpenInput(1, Path("out.txt"), LineEnds::kFirstEnd);  // free for the next file
  EXPECT_TRUE(channels_.IsOpen(1));
}

// --- A full disk ------------------------------------------------------------

class FullDisk : public TextChannelsTest {
 protected:
  void SetUp() override {
    // Only writes fail, so the open below succeeds and the error waits until the channel hands
    // bytes to the file system.
    files_.Fail(MemoryFileSystem::Operation::kWrite, Path("full"), ENOSPC);
    channels_.OpenOutput(1, Path("full"));
  }
};

TEST_F(FullDisk, CloseRaises61AndChannelIsFree) {
  // So short a line stays in the buffer and raises nothing here; the full disk is first met when
  // Close writes it out.
  channels_.WriteLine(1, "x");
  EXPECT_THAT([&] { channels_.Close(1); }, RaisesError(error::kDiskFull));
  EXPECT_FALSE(channels_.IsOpen(1));
  // The failed close already gave up the channel, so this one has nothing left to write and can't
  // raise again.
  EXPECT_NO_THROW(channels_.Close(1));
}

TEST_F(FullDisk, WritingOutRaises61AndChannelIsAlreadyFree) {
  const std::string chunk(std::size_t{64} * 1024, 'x');
  int raised = 0;
  // Keeps writing until the buffer has to be written out, without relying on its size. The bound
  // of 256 chunks of 64 KiB, 16 MiB in all, ends the loop if no error comes.
  for (int i = 0; i < 256 && raised == 0; ++i) {
    try {
      channels_.WriteLine(1, chunk);
    } catch (const RunError& failure) {
      raised = failure.number();
    }
  }
  EXPECT_EQ(raised, error::kDiskFull);
  EXPECT_FALSE(channels_.IsOpen(1));
  EXPECT_NO_THROW(channels_.Close(1));
}

// --- What a failure carries to the log ----------------------------------------

// The name the file was opened by (without its trailing blanks), the host
// path it came to, and for a line that can't be used, its number.
struct NamedCase {
  const char* label;
  // Does the whole sequence, opening included; its last call is the one expected to raise.
  std::function<void(TextChannels&)> act;
  int error;
  std::string name;
  // Empty when the name never came to a path, as on a drive without a folder.
  std::string host_path;
  // Stays 0 when the failure is not about a line's text; reading past the end counts as such.
  std::size_t line = 0;
  ErrorCause cause = ErrorCause::kNone;
  friend void PrintTo(const NamedCase& c, std::ostream* out) { *out << c.label; }
};

class ChannelFailure : public TextChannelsTest, public ::testing::WithParamInterface<NamedCase> {
 protected:
  void SetUp() override {
    // Two lines, so a third read runs past the end.
    WriteFile(Path("file.txt"), "first\r\nsecond\r\n");
    // A Unix file: lines ended by LF alone and by CR LF count alike.
    WriteFile(Path("long.txt"), "a\nb\r\n" + std::string(kMaxTextLength + 1, 'x') + "\nc\n");
    files_.Fail(MemoryFileSystem::Operation::kWrite, Path("full"), ENOSPC);
  }
};

// All five properties are checked on the same exception, so a row that leaves out `line` or
// `cause` still demands 0 or kNone.
TEST_P(ChannelFailure, CarriesTheNameTheHostPathAndTheLine) {
  const NamedCase& c = GetParam();
  EXPECT_THAT([&] { c.act(channels_); }, ::testing::Throws<RunError>(::testing::AllOf(
                                             ::testing::Property(&RunError::number, c.error),
                                             ::testing::Property(&RunError::name, c.name),
                                             ::testing::Property(&RunError::host_path, c.host_path),
                                             ::testing::Property(&RunError::line, c.line),
                                             ::testing::Property(&RunError::cause, c.cause))));
}

// Reads from channel 1 only, so rows that use it must open that one. The text is dropped; the last
// read may be the one that raises.
void ReadLines(TextChannels& channels, int count) {
  TextLine line;
  for (int i = 0; i < count; ++i) channels.ReadLine(1, line);
}

// The host path shows how far a name was matched on disk: in "FILE.TXT\\X  " the first part takes
// its spelling there, file.txt, while X, which isn't found, stays as typed and the trailing blanks
// go.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChannelFailure,
    ::testing::Values(
        NamedCase{
            .label = "OpenInAMissingFolder",
            .act = [](TextChannels& ch) { ch.OpenInput(1, "FILE.TXT\\X  ", LineEnds::kFirstEnd); },
            .error = error::kPathNotFound,
            .name = "FILE.TXT\\X",
            .host_path = "file.txt/X"},
        NamedCase{.label = "OpenOnAMissingDrive",
                  .act = [](TextChannels& ch) { ch.OpenOutput(2, "Q:\\OUT.TXT"); },
                  .error = error::kDeviceUnavailable,
                  .name = "Q:\\OUT.TXT",
                  .host_path = "",
                  .cause = ErrorCause::kDriveNotMapped},
        NamedCase{.label = "ReadPastTheEnd",
                  .act =
                      [](TextChannels& ch) {
                        ch.OpenInput(1, "FILE.TXT", LineEnds::kFirstEnd);
                        ReadLines(ch, 3);
                      },
                  .error = error::kInputPastEnd,
                  .name = "FILE.TXT",
                  .host_path = "file.txt"},
        NamedCase{.label = "OverlongThirdLine",
                  .act =
                      [](TextChannels& ch) {
                        ch.OpenSharedInput(1, "/T/LONG.TXT", LineEnds::kFirstEnd);
                        ReadLines(ch, 3);
                      },
                  .error = error::kIllegalFunctionCall,
                  .name = "/T/LONG.TXT",
                  .host_path = "/t/long.txt",
                  .line = 3,
                  .cause = ErrorCause::kLineTooLong},
        NamedCase{.label = "LastLineRefused",
                  .act =
                      [](TextChannels& ch) {
                        ch.OpenInput(1, "FILE.TXT", LineEnds::kFirstEnd);
                        ReadLines(ch, 2);
                        // The line itself was read without trouble; the caller refuses it, and the
                        // channel adds the name, the path and the number 2 of the line last read.
                        ch.RaiseOnLastLine(1, error::kBadFileName, ErrorCause::kDoubleQuote);
                      },
                  .error = error::kBadFileName,
                  .name = "FILE.TXT",
                  .host_path = "file.txt",
                  .line = 2,
                  .cause = ErrorCause::kDoubleQuote},
        NamedCase{.label = "CloseOnAFullDisk",
                  .act =
                      [](TextChannels& ch) {
                        // The trailing blank is dropped before the lookup, so this opens the very
                        // file whose writes were set to fail.
                        ch.OpenOutput(2, "/t/full ");
                        ch.WriteLine(2, "x");
                        ch.Close(2);
                      },
                  .error = error::kDiskFull,
                  .name = "/t/full",
                  .host_path = "/t/full"}),
    [](const auto& info) { return std::string(info.param.label); });

// --- The break ----------------------------------------------------------------

TEST_F(TextChannelsTest, BreakStopsEveryOperationBeforeItActs) {
  WriteFile(Path("in.txt"), "a\r\n");
  // Both channels are opened before the flag is set, since an open during a break would raise too.
  channels_.OpenInput(1, Path("in.txt"), LineEnds::kFirstEnd);
  channels_.OpenOutput(2, Path("out.txt"));
  // The value doubles as the signal number that each RunBreak must carry.
  break_flag_ = SIGTERM;
  TextLine line;
  const std::vector<std::pair<const char*, std::function<void()>>> operations = {
      {"OpenInput", [&] { channels_.OpenInput(3, Path("in.txt"), LineEnds::kFirstEnd); }},
      {"OpenSharedInput",
       [&] { channels_.OpenSharedInput(3, Path("in.txt"), LineEnds::kFirstEnd); }},
      {"OpenOutput", [&] { channels_.OpenOutput(3, Path("new.txt")); }},
      {"AtEnd", [&] { channels_.AtEnd(1); }},
      {"ReadLine", [&] { channels_.ReadLine(1, line); }},
      {"WriteLine", [&] { channels_.WriteLine(2, "during break"); }},
      {"Close", [&] { channels_.Close(2); }},
  };
  for (const auto& [name, operation] : operations) {
    EXPECT_THAT(operation,
                ::testing::Throws<RunBreak>(::testing::Field(&RunBreak::signal, SIGTERM)))
        << name;
  }
  EXPECT_FALSE(channels_.IsOpen(3));
  // The break was noticed before the file system was asked for anything, so the stopped OpenOutput
  // created no file.
  EXPECT_FALSE(Exists(Path("new.txt")));

  break_flag_ = 0;
  // The stopped ReadLine consumed nothing: the first line is still the next one once the flag is
  // cleared.
  channels_.ReadLine(1, line);
  EXPECT_EQ(line.text, "a");
  channels_.Close(2);
  // "during break" never entered the buffer, or this close would have written it out.
  EXPECT_EQ(*ReadFile(Path("out.txt")), "");
}

}  // namespace
}  // namespace paklist
