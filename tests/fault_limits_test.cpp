// SPDX-License-Identifier: MIT
// Resource limits end no run without a word. A file size limit
// (RLIMIT_FSIZE) fails the write that passes it, and its stage says so,
// instead of SIGXFSZ killing the run. And the log held back while the run
// holds the lock is bounded: a run that writes hundreds of thousands of
// notices then keeps the first mebibyte in memory and counts the rest, so a
// memory limit never breaks it; a log on a regular file, never held back,
// keeps every line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "support/board.h"
#include "support/fault_board.h"
#include "support/program_runner.h"
#include "support/spawned_run.h"

namespace paklist::testing {
namespace {

using ::testing::Eq;
using ::testing::IsEmpty;
using ::testing::Optional;

// --- A file size limit ------------------------------------------------------------

// The limit is below the directory's size, so the backup's copy passes it.
// Nothing is marked and no list is left: the invariant holds, and the log
// says what stopped the run.
TEST(FileSizeLimit, FailsTheStageThatWritesPastIt) {
  Board board;
  const std::vector<Entry> entries = ManyEntries(2000, {"JOHN SMITH", "MARY JONES"});
  const std::string directory = DirectoryText(entries);
  board.WriteDirectory(directory);
  ASSERT_GT(directory.size(), std::size_t{64} * 1024);
  ProgramOptions options;
  options.cwd = board.Host("cwd");
  options.env = {{"PAKLIST_DRIVE_C", board.Root()}};
  options.press_keys = true;
  std::vector<std::string> args = {"--fsize=65536", PaklistBinary()};
  for (const std::string& arg : Board::StandardArgs()) args.push_back(arg);

  // prlimit sets the limit and becomes the program: the process id stays.
  const ProgramRun run = RunProgram("/usr/bin/prlimit", args, options);

  ExpectFailedRun(run, 4, "paklist: backup: Disk full (61): C:\\\\FILES\\\\PAKLIST.OLD");
  EXPECT_EQ(run.out, Board::EchoTranscript() + Board::BackupLine() +
                         "Insufficient disk space\n"
                         "PAKLIST had a problem copying C:\\FILES\\PERSONAL.FMS to PAKLIST.OLD\n" +
                         std::string(kBellTranscript) + std::string(kExitTranscript));
  EXPECT_TRUE(FileHolds(board.DirectoryFile(), directory));
  EXPECT_EQ(ReadFile(board.ListFile()), std::nullopt);
  EXPECT_THAT(TemporaryFilesIn(board.Host("files")), IsEmpty());
}

// --- The log held back while the lock is held --------------------------------------

// One entry the caller gets, then kNotices entries of the caller's whose
// files are not there: each is a notice in the log, written while the run
// holds the lock.
constexpr int kNotices = 30000;
constexpr std::size_t kHeldLogBytes = std::size_t{1} << 20;

class ManyNotices : public ::testing::Test {
 protected:
  ManyNotices() {
    entries_.push_back({"HERE.ZIP", "JOHN SMITH", '*'});
    for (int i = 0; i < kNotices; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "G%06d.ZIP", i);
      entries_.push_back({name, "JOHN SMITH", '*'});
    }
    // Written as it is: WriteDirectory would make the entries' files.
    WriteFile(board_.DirectoryFile(), DirectoryText(entries_));
    WriteFile(board_.Host("files/HERE.ZIP"), "an upload");
  }

  // The notices the log gets, in order, as "paklist: " lines.
  std::vector<std::string> Notices() const {
    std::vector<std::string> lines;
    for (std::size_t i = 1; i < entries_.size(); ++i) {
      lines.push_back(
          "paklist: list writing: not listed, no such regular file in the personal files "
          "folder: " +
          NameColumns(entries_[i].name) + "\n");
    }
    return lines;
  }

  // What a run must leave whatever its log took: the one entry listed and
  // marked, the others waiting still.
  std::string Delivered() const {
    return DeliveryNotice(ListText({entries_[0]}, "JOHN SMITH"), "JOHN SMITH");
  }
  void ExpectDelivered() const {
    std::vector<Entry> after = entries_;
    after[0].flag = '!';
    EXPECT_TRUE(FileHolds(board_.DirectoryFile(), DirectoryText(after)));
    EXPECT_THAT(ReadFile(board_.ListFile()), Optional(Eq(ListText({entries_[0]}, "JOHN SMITH"))));
  }

  Board board_;
  std::vector<Entry> entries_;
};

// Standard error a pipe, as a board's log through a logger: held back, up
// to its bound, then counted.
TEST_F(ManyNotices, ThroughAPipeAreCountedPastTheBound) {
  const ProgramRun run = board_.Run();
  ASSERT_EQ(run.status, 0) << run.out;
  ExpectDelivered();

  const std::vector<std::string> notices = Notices();
  std::string kept;
  std::size_t count = 0;
  while (count < notices.size() &&
         kept.size() + WithPid(notices[count], run).size() <= kHeldLogBytes) {
    kept += WithPid(notices[count++], run);
  }
  ASSERT_LT(count, notices.size()) << "the notices fit in the bound: the case shows nothing";
  // The line that says what was listed comes once the log is let go: it
  // is never left out.
  EXPECT_EQ(run.err, kept + WithPid("paklist: log: " + std::to_string(notices.size() - count) +
                                        " lines left out here, more than the log keeps in "
                                        "memory while the personal files folder is held\n" +
                                        Delivered(),
                                    run));
}

// Standard error a regular file, as most boards log: never held back, so
// never bounded; every notice is there.
TEST_F(ManyNotices, InARegularFileAreAllKept) {
  SpawnOptions options;
  options.cwd = board_.Host("cwd");
  options.env = {{"PAKLIST_DRIVE_C", board_.Root()}};
  SpawnedRun run(Board::StandardArgs(), options);
  ASSERT_EQ(run.Wait(std::chrono::seconds(30)), 0) << run.Out();
  ExpectDelivered();
  std::string all;
  for (const std::string& notice : Notices()) all += notice;
  EXPECT_EQ(run.Err(), WithPid(all + Delivered(), run.pid()));
}

}  // namespace
}  // namespace paklist::testing
