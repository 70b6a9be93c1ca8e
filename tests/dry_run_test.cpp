// SPDX-License-Identifier: MIT
// --dry-run on the real binary: the list a run would write and the waiting
// entries it would not list, on standard output; the failures a run would
// meet before the backup's copy, with its status and log line; and nothing
// written, made, removed or locked.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/board.h"
#include "support/real_file_system.h"
#include "support/spawned_run.h"

namespace paklist::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDryRun = "--dry-run";

std::vector<std::string> DryRunArgs() {
  std::vector<std::string> args = Board::StandardArgs();
  args.insert(args.begin(), std::string(kDryRun));
  return args;
}

// Every file, folder and link under `root`, with what it holds, its
// permission bits and, for a file, its inode: a file written over or made
// anew shows.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const fs::file_status status = entry.symlink_status();
    std::string what = std::to_string(static_cast<int>(status.permissions())) + " ";
    if (fs::is_symlink(status)) {
      what += "link to " + fs::read_symlink(entry.path()).string();
    } else if (fs::is_directory(status)) {
      what += "folder";
    } else {
      struct stat info {};
      lstat(entry.path().c_str(), &info);
      what += "inode " + std::to_string(info.st_ino) + ": " + ReadFile(entry.path()).value_or("?");
    }
    entries[entry.path().string()] = what;
  }
  return entries;
}

// Log lines as "paklist: ...", whichever process wrote them.
std::string WithoutPid(std::string text, const ProgramRun& run) {
  const std::string tag = "paklist[" + std::to_string(run.pid) + "]";
  for (auto at = text.find(tag); at != std::string::npos; at = text.find(tag, at)) {
    text.replace(at, tag.size(), "paklist");
  }
  return text;
}

std::string WithoutCr(std::string text) {
  std::erase(text, '\r');
  return text;
}

// A directory line whose addressee holds a NUL among its columns.
std::string WithNulInTheAddressee(std::string line) { return line.insert(85, 1, '\0'); }

class DryRun : public ::testing::Test {
 protected:
  Board board_;
};

struct PreviewCase {
  std::string name;
  std::vector<std::pair<std::string, std::string>> env;
  std::string folder;  // how the list names the personal files folder
};

void PrintTo(const PreviewCase& c, std::ostream* out) { *out << c.name; }

class DryRunPreview : public DryRun, public ::testing::WithParamInterface<PreviewCase> {};

// A board of every kind of waiting entry: the dry run prints what the run
// then lists, and why it leaves the others, and writes nothing; the run
// after it lists the same entries.
TEST_P(DryRunPreview, PrintsTheListTheRunThenWrites) {
  const PreviewCase& c = GetParam();
  const std::string directory = DirectoryLine("A.ZIP", "JOHN SMITH", '*') + "\r\n" +
                                DirectoryLine("LATER.ZIP", "JOHN SMITH", '*') + "\r\n" +
                                DirectoryLine("MARY.ZIP", "MARY JONES", '*') + "\r\n" +
                                DirectoryLine("SUBDIR.ZIP", "JOHN SMITH", '*') + "\r\n" +
                                DirectoryLine("..\\SECRET.TX", "JOHN SMITH", '*') + "\r\n" +
                                DirectoryLine("TAKEN.ZIP", "JOHN SMITH", '!') + "\r\n" +
                                DirectoryLine("PAKLIST.OLD", "JOHN SMITH", '*') + "\r\n" +
                                WithNulInTheAddressee(DirectoryLine("NUL.ZIP", "JOHN SMITH", '*')) +
                                "\r\n" + DirectoryLine("LINK.ZIP", "JOHN SMITH", '*') + "\r\n" +
                                DirectoryLine("B.ZIP", "JOHN SMITH", '*') + "\r\n";
  board_.WriteDirectory(directory);
  fs::remove(board_.Host("files/LATER.ZIP"));  // its upload is not there yet
  fs::remove(board_.Host("files/SUBDIR.ZIP"));
  fs::create_directory(board_.Host("files/SUBDIR.ZIP"));
  fs::remove(board_.Host("files/LINK.ZIP"));
  fs::create_symlink("A.ZIP", board_.Host("files/LINK.ZIP"));
  // An earlier caller's list, which a run would remove first.
  WriteFile(board_.ListFile(), "C:\\FILES\\MARY.ZIP\r\nC:\\FILES\\EPILOG\r\n");
  const auto before = Snapshot(board_.Root());

  const ProgramRun dry = board_.Run(DryRunArgs(), false, c.env);

  EXPECT_EQ(dry.status, 0) << dry.err;
  // The DOS form repeats the 12 name columns; the host form names the file.
  const std::string folder = c.folder.empty() ? board_.Host("files/") : c.folder;
  const std::string blanks = c.folder.empty() ? "" : "       ";
  const std::string list =
      folder + "A.ZIP" + blanks + "\n" + folder + "B.ZIP" + blanks + "\n" + folder + "EPILOG\n";
  EXPECT_EQ(dry.out, list +
                         "not listed: no such file: LATER.ZIP   \n"
                         "not listed: not a regular file: SUBDIR.ZIP  \n"
                         "not listed: leaves the folder: ..\\\\SECRET.TX\n"
                         "not listed: names a work file or the directory: PAKLIST.OLD \n"
                         "not listed: addressee holds a NUL: NUL.ZIP     \n"
                         "not listed: not a regular file: LINK.ZIP    \n");
  EXPECT_EQ(std::count(dry.err.begin(), dry.err.end(), '\n'), 6) << dry.err;
  EXPECT_EQ(Snapshot(board_.Root()), before);

  fs::remove(board_.ListFile());
  const ProgramRun run = board_.Run(Board::StandardArgs(), false, c.env);

  ASSERT_EQ(run.status, 0) << run.err;
  const std::optional<std::string> written = ReadFile(board_.ListFile());
  ASSERT_TRUE(written);
  // The same lines; the list ends them as its packer wants them.
  EXPECT_EQ(WithoutCr(*written), list);
  // The same notices, from the same stage; only the run, which delivers,
  // says what it listed.
  EXPECT_EQ(WithoutPid(dry.err, dry) + DeliveryNotice(*written, "JOHN SMITH"),
            WithoutPid(run.err, run));
}

INSTANTIATE_TEST_SUITE_P(
    ListForms, DryRunPreview,
    ::testing::Values(PreviewCase{.name = "Dos", .env = {}, .folder = "C:\\FILES\\"},
                      PreviewCase{.name = "Host", .env = {{"PAKLIST_LIST", "host"}}, .folder = ""}),
    [](const auto& info) { return info.param.name; });

// What a board can be like that stops a run before the backup's copy.
struct FailureCase {
  std::string name;
  std::function<void(const Board&)> arrange;
  int status;
  std::vector<std::pair<std::string, std::string>> env = {};
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class DryRunFailure : public DryRun, public ::testing::WithParamInterface<FailureCase> {};

// The dry run fails where the run fails, with its status and its log line,
// and prints nothing: there is no list to show. It takes no error exit, so
// it does not pause for five seconds.
TEST_P(DryRunFailure, EndsAsTheRunWould) {
  const FailureCase& c = GetParam();
  board_.WriteDirectory(DirectoryLine("A.ZIP", "JOHN SMITH", '*') + "\r\n");
  c.arrange(board_);
  const auto before = Snapshot(board_.Root());

  const ProgramRun dry = board_.Run(DryRunArgs(), false, c.env);

  EXPECT_EQ(dry.status, c.status) << dry.err;
  EXPECT_EQ(dry.out, "");
  EXPECT_EQ(std::count(dry.err.begin(), dry.err.end(), '\n'), 1) << dry.err;
  EXPECT_LT(dry.elapsed, std::chrono::milliseconds(2500)) << "the dry run paused";
  EXPECT_EQ(Snapshot(board_.Root()), before);

  const ProgramRun run = board_.Run(Board::StandardArgs(), true, c.env);

  EXPECT_EQ(run.status, c.status) << run.err;
  EXPECT_EQ(WithoutPid(dry.err, dry), WithoutPid(run.err, run));
}

INSTANTIATE_TEST_SUITE_P(
    Stages, DryRunFailure,
    ::testing::Values(
        FailureCase{.name = "Setting",
                    .arrange = [](const Board&) {},
                    .status = 1,
                    .env = {{"PAKLIST_MATCH", "FOLD"}}},
        FailureCase{.name = "NoConfiguration",
                    .arrange = [](const Board& b) { fs::remove(b.ConfigurationFile()); },
                    .status = 2},
        FailureCase{.name = "ShortDoorInformation",
                    .arrange = [](const Board& b) { WriteFile(b.DoorInfoFile(), "ONE\r\n"); },
                    .status = 3},
        // What the backup's copy would meet: the directory is not there.
        FailureCase{.name = "NoDirectory",
                    .arrange = [](const Board& b) { fs::remove(b.DirectoryFile()); },
                    .status = 4},
        FailureCase{.name = "DirectoryIsAFolder",
                    .arrange =
                        [](const Board& b) {
                          fs::remove(b.DirectoryFile());
                          fs::create_directory(b.DirectoryFile());
                        },
                    .status = 4},
        FailureCase{.name = "DirectoryWithASecondName",
                    .arrange =
                        [](const Board& b) {
                          fs::create_hard_link(b.DirectoryFile(), b.Host("files/backup.fms"));
                        },
                    .status = 4},
        // An upload spelled like the directory: the run does not guess, and
        // nor does its preview, which would read the upload's lines.
        FailureCase{.name = "UploadNamedLikeTheDirectory",
                    .arrange =
                        [](const Board& b) {
                          WriteFile(b.Host("files/PERSONAL.FMS"),
                                    DirectoryLine("A.ZIP", "JOHN SMITH", '*') + "\r\n");
                        },
                    .status = 4},
        FailureCase{.name = "LeftSwappedOut",
                    .arrange =
                        [](const Board& b) {
                          WriteFile(b.Host("files/.personal.fms.paklist-swap"), "the board's");
                        },
                    .status = 4},
        FailureCase{.name = "FirstLineTooLong",
                    .arrange =
                        [](const Board& b) {
                          WriteFile(b.DirectoryFile(), std::string(40000, 'x') + "\r\n");
                        },
                    .status = 6}),
    [](const auto& info) { return info.param.name; });

// Another node's run holds the personal files folder: the dry run takes no
// turn, so it neither waits nor stops it.
TEST_F(DryRun, TakesNoTurnAtTheFolder) {
  board_.WriteDirectory(DirectoryLine("A.ZIP", "JOHN SMITH", '*') + "\r\n");
  RealFileSystem real;
  const std::unique_ptr<LockFile> lock =
      real.files.OpenLockFile(board_.Host("files/PAKLIST.LCK"), std::nullopt);
  ASSERT_EQ(lock->TryLock(), LockAttempt::kTaken);

  const ProgramRun dry = board_.Run(DryRunArgs());

  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dry.out, "C:\\FILES\\A.ZIP       \nC:\\FILES\\EPILOG\n");
  EXPECT_LT(dry.elapsed, std::chrono::milliseconds(900)) << "it waited for the lock";
}

// On a terminal the same plain lines: no screen is drawn, no colours are
// set, the terminal's mode is left as it is, and nobody is asked for a key.
TEST_F(DryRun, ShowsPlainLinesOnATerminal) {
  board_.WriteDirectory(DirectoryLine("A.ZIP", "JOHN SMITH", '*') + "\r\n" +
                        DirectoryLine("GONE.ZIP", "JOHN SMITH", '*') + "\r\n");
  fs::remove(board_.Host("files/GONE.ZIP"));
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  grantpt(master);
  unlockpt(master);
  const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  termios mode{};
  ASSERT_EQ(tcgetattr(terminal, &mode), 0);
  SpawnOptions options;
  options.cwd = board_.Host("cwd");
  options.env = {{"PAKLIST_DRIVE_C", board_.Root()}, {"TERM", "xterm"}};
  options.in = terminal;
  options.out = terminal;

  SpawnedRun dry(DryRunArgs(), options);
  const int status = dry.Wait(std::chrono::seconds(10));

  EXPECT_EQ(status, 0) << dry.Err();
  std::string shown;
  char buffer[4096];
  pollfd ready{master, POLLIN, 0};
  while (poll(&ready, 1, 100) > 0) {
    const ssize_t count = read(master, buffer, sizeof buffer);
    if (count <= 0) break;
    shown.append(buffer, static_cast<std::size_t>(count));
  }
  // The terminal turns each LF into CR LF, as for any program's lines.
  EXPECT_EQ(shown,
            "C:\\FILES\\A.ZIP       \r\nC:\\FILES\\EPILOG\r\n"
            "not listed: no such file: GONE.ZIP    \r\n");
  termios after{};
  ASSERT_EQ(tcgetattr(terminal, &after), 0);
  EXPECT_EQ(after.c_lflag, mode.c_lflag);
  EXPECT_EQ(dry.Err(), WithPid("paklist: list writing: not listed, no such regular file in the "
                               "personal files folder: GONE.ZIP    \n",
                               dry.pid()));
  close(terminal);
  close(master);
}

// A preview that can't be written fails as a list that can't be: the list
// writing stage, with a line.
TEST_F(DryRun, PreviewThatCantBeWrittenFailsTheListWriting) {
  board_.WriteDirectory(DirectoryLine("A.ZIP", "JOHN SMITH", '*') + "\r\n");
  ProgramOptions options;
  options.cwd = board_.Host("cwd");
  options.env = {{"PAKLIST_DRIVE_C", board_.Root()}};
  // sh's exec keeps the process, so the line carries the id the run had.
  const ProgramRun run =
      RunProgram("/bin/sh",
                 {"-c", "exec \"$0\" --dry-run \"$1\" \"$2\" >&-", PaklistBinary(),
                  Board::StandardArgs()[0], Board::StandardArgs()[1]},
                 options);
  EXPECT_EQ(run.status, 7);
  EXPECT_EQ(run.err,
            WithPid("paklist: list writing: Device I/O error (57): standard output\n", run));
}

}  // namespace
}  // namespace paklist::testing
