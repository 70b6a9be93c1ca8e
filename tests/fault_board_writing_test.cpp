// SPDX-License-Identifier: MIT
// The board appends lines to the directory while runs go on. No appended
// line may be lost: a run either puts its new directory in place with every
// line the board added, or leaves the directory as the board left it and
// says so (the copy-back stage's message, status 8).
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/board.h"
#include "support/fault_board.h"
#include "support/rotation_watch.h"
#include "support/traced_run.h"

namespace paklist::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Phase = RotationWatch::Phase;

const std::string kCaller = "JOHN SMITH";
constexpr std::string_view kCopyBackFailed =
    "PAKLIST had problems copying PAKLIST.NEW as C:\\FILES\\PERSONAL.FMS\n";

// What the board does: open for appending, write one whole line, close.
void AppendLine(const std::string& path, const std::string& line) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  close(fd);
}

std::string BoardLine(int number) {
  return DirectoryLine("UP" + std::to_string(number) + ".ZIP", "BOARD UPLOADS", '*') + "\r\n";
}

// A line appended right before each system call of a run, from the banner
// to the end: the run must come out with the directory as its new one or
// as the old one, the board's line after it either way.
TEST(BoardWritingRun, LineAppendedAtEachSystemCallIsKept) {
  if (const std::string why = TracingRefusal(); !why.empty()) {
    GTEST_SKIP() << "can't stop the run at its system calls: " << why;
  }
  Board board(MemoryScratchFolder());  // a hundred runs and more: no disk waits
  const std::vector<Entry> entries = ManyEntries(300, {"MARY JONES", kCaller});
  const std::string old_directory = DirectoryText(entries);
  const std::string new_directory = DirectoryText(entries, {kCaller});
  board.WriteDirectory(old_directory);
  ProgramOptions options;
  options.cwd = board.Host("cwd");
  options.env = {{"PAKLIST_DRIVE_C", board.Root()}};
  options.press_keys = true;  // a refused copy-back ends in the error exit's pause
  const std::string marker(kBannerTranscript.substr(0, kBannerTranscript.find('\n')));

  int replaced = 0, refused = 0, carried = 0;
  for (int k = 1; !HasFailure(); ++k) {
    SCOPED_TRACE("line appended before system call " + std::to_string(k));
    const std::string line = BoardLine(k);
    RotationWatch watch;
    bool appended = false;
    bool at_rename = false;
    const TracedRun traced =
        TracePaklist(Board::StandardArgs(), options, marker, [&](const SyscallStop& stop) {
          const Phase phase = watch.See(stop);
          if (stop.index == k) {
            AppendLine(board.DirectoryFile(), line);
            appended = true;
            at_rename = phase == Phase::kCopyBackCopy && watch.Now() == Phase::kReplaced;
          }
          return TraceAction::kContinue;
        });
    if (!appended) break;  // past the end of the run

    const ProgramRun& run = traced.run;
    ASSERT_TRUE(run.status == 0 || run.status == 8) << run.status << run.out << run.err;
    if (run.status == 0) {
      ++replaced;
      EXPECT_TRUE(FileHolds(board.DirectoryFile(), new_directory + line));
    } else {
      ++refused;
      EXPECT_THAT(run.out, HasSubstr(std::string(kCopyBackFailed)));
      EXPECT_THAT(run.err, HasSubstr("written by another program during the run; left as it is"));
      EXPECT_TRUE(FileHolds(board.DirectoryFile(), old_directory + line));
    }
    // Between the copy-back's last look and its rename the line can only be
    // carried over to the new directory.
    if (at_rename) {
      ++carried;
      EXPECT_EQ(run.status, 0);
    }
    EXPECT_THAT(TemporaryFilesIn(board.Host("files")), IsEmpty());
    board.WriteDirectory(old_directory);
  }
  std::cout << "[ figures  ] lines appended at " << replaced + refused
            << " system calls: " << replaced << " runs replaced the directory, " << refused
            << " left it to the board, " << carried << " line carried over at the rename\n";
  EXPECT_GE(replaced, 1);
  EXPECT_GE(refused, 1);
  EXPECT_EQ(carried, 1);
}

// A writer appends lines at random moments while runs for several callers
// follow one another.
TEST(BoardWritingRun, WriterAppendingDuringRunsInARow) {
  Board board;
  const std::vector<std::string> callers = {"JOHN SMITH", "MARY JONES", "ANN LEE"};
  const std::vector<Entry> entries =
      ManyEntries(3000, {"JOHN SMITH", "MARY JONES", "ANN LEE", "BOB KING"});
  board.WriteDirectory(DirectoryText(entries));
  const std::vector<std::string> first_names = {"JOHN", "MARY", "ANN"};
  const std::vector<std::string> last_names = {"SMITH", "JONES", "LEE"};
  for (std::size_t i = 0; i < callers.size(); ++i) {
    WriteFile(board.Host("board/dorinfo" + std::to_string(i) + ".def"),
              DoorInfo(first_names[i], last_names[i]));
  }

  std::atomic<bool> stop{false};
  std::string appended;  // every line the writer added, in order
  std::thread writer([&] {
    std::mt19937 random(4);
    std::uniform_int_distribution<int> pause_us(0, 3000);
    for (int number = 1; !stop; ++number) {
      // Bursts and quiet spells, so that some runs meet no append at all.
      const bool quiet = number % 20 == 0;
      std::this_thread::sleep_for(std::chrono::microseconds(quiet ? 40000 : pause_us(random)));
      const std::string line = BoardLine(number);
      AppendLine(board.DirectoryFile(), line);
      appended += line;
    }
  });

  std::set<std::string> took;
  int replaced = 0, refused = 0;
  for (int round = 0; round < 30 && (replaced < 3 || refused < 3); ++round) {
    const std::size_t who = static_cast<std::size_t>(round) % callers.size();
    ProgramOptions options;
    options.cwd = board.Host("cwd");
    options.env = {{"PAKLIST_DRIVE_C", board.Root()}};
    options.press_keys = true;
    const ProgramRun run = RunPaklist(
        {"/CFG:C:\\BOARD\\PAKLIST.CFG", "/DOR:C:\\BOARD\\DORINFO" + std::to_string(who) + ".DEF"},
        options);
    SCOPED_TRACE("run " + std::to_string(round) + " for " + callers[who]);
    ASSERT_TRUE(run.status == 0 || run.status == 8) << run.status << run.out << run.err;
    if (run.status == 0) {
      ++replaced;
      took.insert(callers[who]);
    } else {
      ++refused;
      EXPECT_THAT(run.out, HasSubstr(std::string(kCopyBackFailed)));
      EXPECT_THAT(run.err, HasSubstr("written by another program during the run; left as it is"));
    }
  }
  stop = true;
  writer.join();

  // The callers' entries taken by the runs that went through, then every
  // line the board appended, in its order.
  const std::string expected = DirectoryText(entries, took) + appended;
  const std::optional<std::string> final_directory = ReadFile(board.DirectoryFile());
  ASSERT_TRUE(final_directory.has_value());
  EXPECT_TRUE(*final_directory == expected)
      << final_directory->size() << " bytes, " << expected.size() << " expected";
  EXPECT_THAT(TemporaryFilesIn(board.Host("files")), IsEmpty());
  std::cout << "[ figures  ] " << appended.size() / 107 << " lines appended over "
            << replaced + refused << " runs: " << replaced << " replaced the directory, " << refused
            << " left it to the board\n";
  EXPECT_GE(replaced, 1) << "no run met a quiet moment";
  EXPECT_GE(refused, 1) << "no run met an append";
}

}  // namespace
}  // namespace paklist::testing
