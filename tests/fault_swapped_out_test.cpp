// SPDX-License-Identifier: MIT
// A run killed in the middle of its swap leaves the file it swapped out of
// the directory's place beside it, as .NAME.paklist-swap. The next run
// removes it quietly when it is the directory as the killed run read it
// (PAKLIST.OLD) or that run's own copy (PAKLIST.NEW). Anything else may hold
// what the board wrote: the next run stops in its backup stage, touching
// nothing, until the sysop has looked and removed it.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/board.h"
#include "support/fault_board.h"
#include "support/rotation_watch.h"
#include "support/traced_run.h"

namespace paklist::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using Phase = RotationWatch::Phase;

const std::string kCaller = "JOHN SMITH";
const std::string kLeftoverName = ".personal.fms.paklist-swap";

std::string BoardLine(int number) {
  return DirectoryLine("UP" + std::to_string(number) + ".ZIP", "BOARD UPLOADS", '*') + "\r\n";
}

// The removal of what the swap brought out, or of anything under the swap
// name: the phase tells which.
bool IsRemovalOfTheSwapName(const SyscallStop& stop) {
  int argument = -1;
#ifdef SYS_unlink
  if (stop.number == SYS_unlink) argument = 0;
#endif
  if (stop.number == SYS_unlinkat) argument = 1;
  return argument >= 0 && ReadTracedString(stop.pid, stop.args[static_cast<std::size_t>(argument)])
                              .ends_with(".paklist-swap");
}

// Where a stopped run stands in the rotation.
struct Where {
  Phase phase;  // as the stopped call is about to run
  // The call is the swap (the watch knows it by the swap name): the
  // exchange, or the rename where the file system can't exchange.
  bool at_swap;
};

class SwappedOutRun : public ::testing::Test {
 protected:
  SwappedOutRun()
      : board_(MemoryScratchFolder()),
        entries_(ManyEntries(30, {"MARY JONES", "ANN LEE", kCaller})),
        old_(DirectoryText(entries_)),
        new_(DirectoryText(entries_, {kCaller})),
        list_(ListText(entries_, kCaller)) {}

  void SetUp() override { board_.WriteDirectory(old_); }

  std::string Leftover() const { return board_.Host("files/" + kLeftoverName); }

  ProgramOptions Options() const {
    ProgramOptions options;
    options.cwd = board_.Host("cwd");
    options.env = {{"PAKLIST_DRIVE_C", board_.Root()}};
    return options;
  }

  // A traced run, killed before the first system call `kill_here` picks.
  // `board`, when given, is called at every stop before that, to write as
  // the board would.
  TracedRun KilledAt(
      const std::function<bool(const SyscallStop&, const Where&)>& kill_here,
      const std::function<void(const SyscallStop&, const Where&)>& board = {}) const {
    RotationWatch watch;
    return TracePaklist(Board::StandardArgs(), Options(), "", [&](const SyscallStop& stop) {
      const Phase before = watch.See(stop);
      const Where where{before, before != Phase::kReplaced && watch.Now() == Phase::kReplaced};
      if (board) board(stop, where);
      return kill_here(stop, where) ? TraceAction::kKill : TraceAction::kContinue;
    });
  }

  // A run that finds a leftover it can't tell from what the board wrote:
  // it stops in the backup stage, names the file, and touches nothing.
  void ExpectStoppedBy(const std::string& leftover_bytes, const std::string& directory,
                       bool work_files = true) const {
    const ProgramRun run = board_.RunFailing();
    ExpectFailedRun(run, 4,
                    "paklist: backup: Permission denied (70): " + Leftover() +
                        ": left swapped out of the directory by a run that was stopped; compare "
                        "it with the directory, keep what the board wrote, then remove it\n");
    EXPECT_THAT(run.out, HasSubstr(Board::BackupFailed()));
    EXPECT_THAT(run.out, Not(HasSubstr(Board::BackupLine()))) << "the backup went on";
    EXPECT_TRUE(FileHolds(Leftover(), leftover_bytes)) << "the leftover was touched";
    EXPECT_TRUE(FileHolds(board_.DirectoryFile(), directory)) << "the directory was touched";
    if (work_files) {
      EXPECT_TRUE(FileHolds(board_.OldFile(), old_)) << "PAKLIST.OLD was touched";
      EXPECT_TRUE(FileHolds(board_.NewFile(), new_)) << "PAKLIST.NEW was touched";
    } else {
      EXPECT_FALSE(Exists(board_.OldFile()));
      EXPECT_FALSE(Exists(board_.NewFile()));
    }
    EXPECT_FALSE(Exists(board_.ListFile()));
    EXPECT_THAT(TemporaryFilesIn(board_.Host("files")), ElementsAre(kLeftoverName));
    EXPECT_THAT(TemporaryFilesIn(board_.Host("cwd")), IsEmpty());
  }

  Board board_;
  const std::vector<Entry> entries_;
  const std::string old_;
  const std::string new_;
  const std::string list_;
};

struct KillPoint {
  std::string name;
  bool (*here)(const SyscallStop&, const Where&);  // kill before this call runs
  bool swapped;  // the swap has run: the directory is the run's copy
  friend void PrintTo(const KillPoint& c, std::ostream* out) { *out << c.name; }
};

class KilledInTheSwap : public SwappedOutRun, public ::testing::WithParamInterface<KillPoint> {};

// Real kills (SIGKILL at the chosen system call) make the leftovers here.
TEST_P(KilledInTheSwap, LeavesWhatTheNextRunRemovesQuietly) {
  if (const std::string why = TracingRefusal(); !why.empty()) {
    GTEST_SKIP() << "can't stop the run at its system calls: " << why;
  }
  const KillPoint& c = GetParam();
  const TracedRun killed = KilledAt(c.here);
  ASSERT_TRUE(killed.killed) << "the run ended before the kill point";
  ASSERT_EQ(killed.run.status, 128 + 9);

  // Its copy or the directory as it read it stands beside the directory,
  // the other one in the directory's place.
  ASSERT_TRUE(Exists(Leftover())) << "nothing left swapped out";
  EXPECT_TRUE(FileHolds(Leftover(), c.swapped ? old_ : new_));
  EXPECT_TRUE(FileHolds(board_.DirectoryFile(), c.swapped ? new_ : old_));
  EXPECT_TRUE(FileHolds(board_.OldFile(), old_));
  EXPECT_TRUE(FileHolds(board_.NewFile(), new_));
  EXPECT_TRUE(FileHolds(board_.ListFile(), list_)) << "the list was in place before the swap";
  std::filesystem::remove(board_.ListFile());  // as the packer takes it

  const ProgramRun next = board_.Run();
  EXPECT_EQ(next.status, 0) << next.out << next.err;
  // Quietly: the one line is what it listed, when it listed again.
  EXPECT_EQ(next.err, c.swapped ? "" : WithPid(DeliveryNotice(list_, kCaller), next))
      << "not quietly";
  EXPECT_THAT(next.out, HasSubstr(Board::RotationTranscript()));
  EXPECT_FALSE(Exists(Leftover())) << "the leftover is still there";
  EXPECT_TRUE(FileHolds(board_.DirectoryFile(), new_));
  // With the directory as it was, the next run lists the entries again: a
  // duplicate, never a loss.
  if (c.swapped) {
    EXPECT_FALSE(Exists(board_.ListFile()));
  } else {
    EXPECT_TRUE(FileHolds(board_.ListFile(), list_));
  }
  EXPECT_THAT(TemporaryFilesIn(board_.Host("files")), IsEmpty());
  EXPECT_THAT(TemporaryFilesIn(board_.Host("cwd")), IsEmpty());
}

const KillPoint kKillPoints[] = {
    {
        // Its copy already renamed to the swap name.
        .name = "AtTheSwap",
        .here = [](const SyscallStop&, const Where& where) { return where.at_swap; },
        .swapped = false,
    },
    {
        // Before it looks at what came out.
        .name = "RightAfterTheSwap",
        .here = [](const SyscallStop&,
                   const Where& where) { return where.phase == Phase::kReplaced; },
        .swapped = true,
    },
    {
        .name = "AtTheRemovalOfWhatCameOut",
        .here =
            [](const SyscallStop& stop, const Where& where) {
              return where.phase == Phase::kReplaced && IsRemovalOfTheSwapName(stop);
            },
        .swapped = true,
    },
};

INSTANTIATE_TEST_SUITE_P(SwappedOut, KilledInTheSwap, ::testing::ValuesIn(kKillPoints),
                         [](const auto& info) { return info.param.name; });

struct BoardWriteCase {
  std::string name;
  // What the board does at each stop until the run is killed right after
  // its swap; `line` is what it adds.
  void (*write)(const Board& board, const std::string& line, const SyscallStop& stop,
                const Where& where, int& fd);
  friend void PrintTo(const BoardWriteCase& c, std::ostream* out) { *out << c.name; }
};

class BoardWroteBeforeTheKill : public SwappedOutRun,
                                public ::testing::WithParamInterface<BoardWriteCase> {};

// The run is killed right after its swap, before it looks at what came out,
// and what came out holds a line of the board's that is nowhere else. A
// real kill; the board's write is done while the run is stopped.
TEST_P(BoardWroteBeforeTheKill, LeftoverStopsEveryRunUntilTheSysopHasLooked) {
  if (const std::string why = TracingRefusal(); !why.empty()) {
    GTEST_SKIP() << "can't stop the run at its system calls: " << why;
  }
  const std::string line = BoardLine(1);
  int board_fd = -1;
  const TracedRun killed = KilledAt(
      [](const SyscallStop&, const Where& where) { return where.phase == Phase::kReplaced; },
      [&](const SyscallStop& stop, const Where& where) {
        GetParam().write(board_, line, stop, where, board_fd);
      });
  if (board_fd >= 0) close(board_fd);
  ASSERT_TRUE(killed.killed);
  ASSERT_TRUE(FileHolds(Leftover(), old_ + line)) << "the board's line is not in the leftover";
  ASSERT_TRUE(FileHolds(board_.DirectoryFile(), new_));
  std::filesystem::remove(board_.ListFile());  // as the packer takes it

  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE("run " + std::to_string(attempt + 1) + " after the kill");
    ExpectStoppedBy(old_ + line, new_);
  }

  // The sysop keeps the board's line and removes the leftover.
  const int fd = open(board_.DirectoryFile().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  close(fd);
  ASSERT_TRUE(std::filesystem::remove(Leftover()));
  const ProgramRun after = board_.Run();
  EXPECT_EQ(after.status, 0) << after.out << after.err;
  EXPECT_TRUE(FileHolds(board_.DirectoryFile(), new_ + line));
  EXPECT_FALSE(Exists(board_.ListFile())) << "the killed run's entries listed again";
  EXPECT_THAT(TemporaryFilesIn(board_.Host("files")), IsEmpty());
}

const BoardWriteCase kBoardWrites[] = {
    {
        // Through a descriptor opened before the swap, so into the file the
        // swap brought out.
        .name = "AppendedToWhatTheSwapBroughtOut",
        .write =
            [](const Board& board, const std::string& line, const SyscallStop&, const Where& where,
               int& fd) {
              if (fd < 0 && where.at_swap) {
                fd = open(board.DirectoryFile().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
              } else if (fd >= 0 && where.phase == Phase::kReplaced) {
                EXPECT_EQ(write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
              }
            },
    },
    {
        // Right before the swap, after the run's last look.
        .name = "NewVersionRenamedInBeforeTheSwap",
        .write =
            [](const Board& board, const std::string& line, const SyscallStop&, const Where& where,
               int&) {
              if (!where.at_swap) return;
              const std::string beside = board.Host("files/personal.$$$");
              WriteFile(beside, *ReadFile(board.DirectoryFile()) + line);
              EXPECT_EQ(rename(beside.c_str(), board.DirectoryFile().c_str()), 0);
            },
    },
};

INSTANTIATE_TEST_SUITE_P(SwappedOut, BoardWroteBeforeTheKill, ::testing::ValuesIn(kBoardWrites),
                         [](const auto& info) { return info.param.name; });

struct LeftoverCase {
  std::string name;
  // What stands under the swap name, from the directory before and after
  // the run that left it.
  std::string (*bytes)(const std::string& old_directory, const std::string& new_directory);
  bool work_files = true;  // PAKLIST.OLD and PAKLIST.NEW are there to compare with
  friend void PrintTo(const LeftoverCase& c, std::ostream* out) { *out << c.name; }
};

class LeftoverOfAnotherKind : public SwappedOutRun,
                              public ::testing::WithParamInterface<LeftoverCase> {};

// Leftovers written directly, as the one a killed run leaves after the board
// renamed a newer directory in: the state is that of a run killed after its
// swap (the directory its copy, PAKLIST.OLD and PAKLIST.NEW in place).
TEST_P(LeftoverOfAnotherKind, StopsTheNextRunUntilTheSysopRemovesIt) {
  const LeftoverCase& c = GetParam();
  ASSERT_EQ(board_.Run().status, 0);
  std::filesystem::remove(board_.ListFile());
  if (!c.work_files) {
    std::filesystem::remove(board_.OldFile());
    std::filesystem::remove(board_.NewFile());
  }
  const std::string leftover = c.bytes(old_, new_);
  WriteFile(Leftover(), leftover);

  ExpectStoppedBy(leftover, new_, c.work_files);

  ASSERT_TRUE(std::filesystem::remove(Leftover()));
  const ProgramRun after = board_.Run();
  EXPECT_EQ(after.status, 0) << after.out << after.err;
  EXPECT_EQ(after.err, "");
  EXPECT_TRUE(FileHolds(board_.DirectoryFile(), new_));
  EXPECT_THAT(TemporaryFilesIn(board_.Host("files")), IsEmpty());
}

const LeftoverCase kLeftovers[] = {
    {
        .name = "ScannedDirectoryWithTheBoardsLine",
        .bytes = [](const std::string& old_directory,
                    const std::string&) { return old_directory + BoardLine(1); },
    },
    {
        .name = "ScannedDirectoryWithOneByteChanged",
        .bytes =
            [](const std::string& old_directory, const std::string&) {
              std::string bytes = old_directory;
              bytes[40] = '#';
              return bytes;
            },
    },
    {
        .name = "ScannedDirectoryCutShort",
        .bytes =
            [](const std::string& old_directory, const std::string&) {
              return old_directory.substr(0, old_directory.size() - 107);
            },
    },
    {
        .name = "RunsCopyWithTheBoardsLine",
        .bytes = [](const std::string&,
                    const std::string& new_directory) { return new_directory + BoardLine(1); },
    },
    {
        .name = "Empty",
        .bytes = [](const std::string&, const std::string&) { return std::string(); },
    },
    {
        // Nothing to tell it by: it may be the board's.
        .name = "ScannedDirectoryWithoutTheWorkFiles",
        .bytes = [](const std::string& old_directory, const std::string&) { return old_directory; },
        .work_files = false,
    },
};

INSTANTIATE_TEST_SUITE_P(SwappedOut, LeftoverOfAnotherKind, ::testing::ValuesIn(kLeftovers),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace paklist::testing
