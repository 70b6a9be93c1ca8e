// SPDX-License-Identifier: MIT
#include "services/command_shell.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "services/durable_copy.h"
#include "services/memory_screen.h"
#include "services/run_error.h"
#include "support/scripted_keyboard.h"
#include "support/temp_dir.h"

namespace paklist {
namespace {

using namespace std::string_literals;
using ::testing::ElementsAre;
using testing::Exists;
using testing::ListFolder;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

constexpr const char* kCopied = "        1 file(s) copied\n";
constexpr const char* kBadCommand = "Bad command or file name\n";

// Every byte value, and the ones a text reader would act on in the middle.
std::string BinaryBytes() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  return bytes + "\r\n\x1a\0 end"s;
}

mode_t ModeOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A scratch folder that is the current folder and drive C.
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(temp_.path());
  }
  void TearDown() override { std::filesystem::current_path(previous_); }

  std::string Path(std::string_view relative) const { return temp_ / relative; }
  CommandOutcome Run(std::string_view command) { return shell_.RunCommand(command); }
  // What the console showed, '\n' for each line end.
  const std::string& Shown() const { return screen_.History(); }

  TempDir temp_;
  std::filesystem::path previous_;
  volatile std::sig_atomic_t break_flag_ = 0;
  BreakWatch watch_{break_flag_};
  DosNames names_{[this] {
    DriveMap drives;
    drives.Set('C', temp_.path());
    return drives;
  }()};
  MemoryScreen screen_;
  testing::ScriptedKeyboard keyboard_;
  Console console_{screen_, keyboard_, watch_};
  CommandShell shell_{names_, console_, watch_};
};

// --- COPY -------------------------------------------------------------------

class Copy : public ShellTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    WriteFile(Path("src.bin"), BinaryBytes());
    chmod(Path("src.bin").c_str(), 0600);
    WriteFile(Path("dst.bin"), "old content that is longer than nothing");
    chmod(Path("dst.bin").c_str(), 0754);
  }
};

TEST_P(Copy, ReplacesTargetWithSourceBytesKeepingItsMode) {
  CommandOutcome outcome = Run(GetParam());
  EXPECT_TRUE(outcome.succeeded()) << outcome.error;
  EXPECT_EQ(*ReadFile(Path("dst.bin")), BinaryBytes());
  EXPECT_EQ(*ReadFile(Path("src.bin")), BinaryBytes());
  EXPECT_EQ(ModeOf(Path("dst.bin")), 0754u);
  EXPECT_EQ(Shown(), kCopied);
  // No temporary file, and the upper-case names found the existing files.
  EXPECT_THAT(ListFolder(temp_.path()), ElementsAre("dst.bin", "src.bin"));
}

INSTANTIATE_TEST_SUITE_P(Spellings, Copy,
                         ::testing::Values("COPY SRC.BIN DST.BIN", "copy src.bin dst.bin",
                                           "Copy C:\\SRC.BIN C:\\DST.BIN",
                                           "cOpY  src.bin   C:/dst.bin  "));

TEST_F(ShellTest, CopyCreatesMissingTargetWithGivenSpelling) {
  WriteFile(Path("src.bin"), BinaryBytes());
  EXPECT_TRUE(Run("COPY SRC.BIN C:\\New.Bin").succeeded());
  EXPECT_EQ(*ReadFile(Path("New.Bin")), BinaryBytes());
  EXPECT_EQ(Shown(), kCopied);
  EXPECT_THAT(ListFolder(temp_.path()), ElementsAre("New.Bin", "src.bin"));
}

TEST_F(ShellTest, CopyRemovesWhatAKilledCopyLeft) {
  WriteFile(Path("src.bin"), "new");
  WriteFile(Path("dst.bin"), "old");
  WriteFile(TemporaryNameFor(Path("dst.bin")), "half a copy");
  EXPECT_TRUE(Run("COPY src.bin dst.bin").succeeded());
  EXPECT_EQ(*ReadFile(Path("dst.bin")), "new");
  EXPECT_THAT(ListFolder(temp_.path()), ElementsAre("dst.bin", "src.bin"));
}

struct CopyFailure {
  const char* name;
  std::string command;
  int error;          // -1: any failure
  std::string shown;  // empty: some message
  friend void PrintTo(const CopyFailure& c, std::ostream* out) { *out << c.command; }
};

class FailedCopy : public ShellTest, public ::testing::WithParamInterface<CopyFailure> {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    WriteFile(Path("src.bin"), "source");
    WriteFile(Path("dst.bin"), "old");
    chmod(Path("dst.bin").c_str(), 0754);
    std::filesystem::create_directory(Path("folder"));
  }
};

TEST_P(FailedCopy, LeavesTargetAsItWasAndNoTemporaryFile) {
  const CopyFailure& c = GetParam();
  const std::vector<std::string> before = ListFolder(temp_.path());
  CommandOutcome outcome = Run(c.command);
  EXPECT_FALSE(outcome.succeeded());
  if (c.error != -1) {
    EXPECT_EQ(outcome.error, c.error);
  }
  if (c.shown.empty()) {
    EXPECT_NE(Shown(), "");
    EXPECT_NE(Shown(), kCopied);
  } else {
    EXPECT_EQ(Shown(), c.shown + "\n");
  }
  EXPECT_EQ(*ReadFile(Path("dst.bin")), "old");
  EXPECT_EQ(ModeOf(Path("dst.bin")), 0754u);
  EXPECT_FALSE(Exists(TemporaryNameFor(Path("dst.bin"))));
  EXPECT_EQ(ListFolder(temp_.path()), before);
  EXPECT_EQ(ListFolder(Path("folder")), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedCopy,
    ::testing::Values(
        CopyFailure{"MissingSource", "COPY NOPE.BIN DST.BIN", error::kFileNotFound,
                    "File not found - NOPE.BIN"},
        CopyFailure{"MissingSourceOnDrive", "COPY C:\\NOPE.BIN DST.BIN", error::kFileNotFound,
                    "File not found - C:\\NOPE.BIN"},
        CopyFailure{"MissingSourceFolder", "COPY NOPE\\A.BIN DST.BIN", error::kPathNotFound, ""},
        CopyFailure{"SourceOnMissingDrive", "COPY Q:\\A.BIN DST.BIN", error::kDeviceUnavailable,
                    ""},
        CopyFailure{"SourceIsFolder", "COPY FOLDER DST.BIN", -1, ""},
        CopyFailure{"OntoItself", "COPY DST.BIN dst.bin", -1, ""},
        CopyFailure{"TargetFolderMissing", "COPY SRC.BIN NOPE\\DST.BIN", error::kPathNotFound, ""},
        // Fails while the bytes are copied, after the temporary file is made.
        CopyFailure{"SourceUnreadable", "COPY /proc/self/mem DST.BIN", error::kDeviceIoError, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// --- DEL --------------------------------------------------------------------

struct DelCase {
  const char* name;
  std::string command;
  std::vector<std::string> left;
  friend void PrintTo(const DelCase& c, std::ostream* out) { *out << c.command; }
};

class Del : public ShellTest, public ::testing::WithParamInterface<DelCase> {};

TEST_P(Del, RemovesNamedFileOnly) {
  WriteFile(Path("a.txt"), "a");
  WriteFile(Path("b.txt"), "b");
  CommandOutcome outcome = Run(GetParam().command);
  EXPECT_TRUE(outcome.succeeded()) << outcome.error;
  EXPECT_EQ(ListFolder(temp_.path()), GetParam().left);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Del,
    ::testing::Values(DelCase{"AsSpelled", "DEL a.txt", {"b.txt"}},
                      DelCase{"UpperCaseName", "del A.TXT", {"b.txt"}},
                      DelCase{"OnDrive", "Del C:\\B.TXT", {"a.txt"}},
                      DelCase{"MissingIsNoFailure", "DEL MISSING.TXT", {"a.txt", "b.txt"}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Anything else ----------------------------------------------------------

struct RefusedCase {
  const char* name;
  std::string command;
  bool bad_command;  // else a wrong argument count, in the interpreter's words
  friend void PrintTo(const RefusedCase& c, std::ostream* out) {
    *out << ::testing::PrintToString(c.command);
  }
};

class Refused : public ShellTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(Refused, FailsAndChangesNothing) {
  WriteFile(Path("a.txt"), "a");
  CommandOutcome outcome = Run(GetParam().command);
  EXPECT_FALSE(outcome.succeeded());
  if (GetParam().bad_command) {
    EXPECT_EQ(Shown(), kBadCommand);
  } else {
    EXPECT_NE(Shown(), "");
    EXPECT_NE(Shown(), kCopied);
  }
  EXPECT_THAT(ListFolder(temp_.path()), ElementsAre("a.txt"));
  EXPECT_EQ(*ReadFile(Path("a.txt")), "a");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refused,
    ::testing::Values(RefusedCase{"OtherCommand", "DIR", true},
                      RefusedCase{"OtherCommandWithArguments", "ECHO a.txt", true},
                      RefusedCase{"Empty", "", true}, RefusedCase{"Blanks", "   ", true},
                      RefusedCase{"LongerWord", "COPYX a.txt b.txt", true},
                      RefusedCase{"DeleteIsNotDel", "DELETE a.txt", true},
                      RefusedCase{"CopyAlone", "COPY", false},
                      RefusedCase{"CopyOneName", "COPY a.txt", false},
                      RefusedCase{"CopyThreeNames", "COPY a.txt b.txt c.txt", false},
                      RefusedCase{"DelAlone", "DEL", false},
                      RefusedCase{"DelTwoNames", "DEL a.txt b.txt", false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- No shell ---------------------------------------------------------------

struct MetaCase {
  const char* name;
  std::string command;
  std::string created;  // the file the command names literally, if any
  friend void PrintTo(const MetaCase& c, std::ostream* out) { *out << c.command; }
};

class ShellCharacters : public ShellTest, public ::testing::WithParamInterface<MetaCase> {};

TEST_P(ShellCharacters, AreOnlyPartsOfNames) {
  WriteFile(Path("a.txt"), "a");
  Run(GetParam().command);
  // A shell would have made X in the current folder, which is the scratch folder.
  std::vector<std::string> expected{"a.txt"};
  if (!GetParam().created.empty()) {
    expected.push_back(GetParam().created);
    EXPECT_EQ(ReadFile(Path(GetParam().created)), "a");
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ListFolder(temp_.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShellCharacters,
    ::testing::Values(MetaCase{"CommandSubstitution", "COPY a.txt $(touch${IFS}X)",
                               "$(touch${IFS}X)"},
                      MetaCase{"Backquotes", "COPY a.txt `touch${IFS}X`", "`touch${IFS}X`"},
                      MetaCase{"Semicolon", "COPY a.txt b;touch${IFS}X", "b;touch${IFS}X"},
                      MetaCase{"Pipe", "COPY a.txt c|touch${IFS}X", "c|touch${IFS}X"},
                      MetaCase{"And", "COPY a.txt d&&touch${IFS}X", "d&&touch${IFS}X"},
                      MetaCase{"Redirection", "DEL e>X", ""},
                      MetaCase{"SubstitutionWithBlank", "DEL $(touch X)", ""},
                      MetaCase{"SourceName", "COPY a.txt;touch${IFS}X f", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace paklist
