// SPDX-License-Identifier: MIT
// The board writes the directory while runs go on: it appends lines, renames
// new versions in, rewrites it in place. Nothing it wrote may be lost: a run
// either puts its new directory in place with all of it, or leaves the
// directory as the board left it and says so (the copy-back stage's
// message, status 8).
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "services/durable_copy.h"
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
const std::string kCopyBackFailed = Board::CopyBackFailed();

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

// A traced run of `args` with `line` appended to the directory right
// before the system call at `point`: whether that call came, and whether it
// was the copy-back's swap itself (the watch knows it by the swap name).
struct AppendedRun {
  TracedRun traced;
  bool appended = false;
  bool at_rename = false;
};

AppendedRun AppendBeforeCall(const Board& board, const std::vector<std::string>& args,
                             const ProgramOptions& options, const std::string& marker,
                             const TracePoint& point, const std::string& line) {
  AppendedRun result;
  RotationWatch watch;
  result.traced = TracePaklist(args, options, marker, [&](const SyscallStop& stop) {
    const Phase phase = watch.See(stop);
    if (stop.At(point)) {
      AppendLine(board.DirectoryFile(), line);
      result.appended = true;
      result.at_rename = phase != Phase::kReplaced && watch.Now() == Phase::kReplaced;
    }
    return TraceAction::kContinue;
  });
  return result;
}

// A line appended right before each system call of a run, from the banner
// to the end: the run must come out with the directory as its new one or
// as the old one, the board's line after it either way.
TEST(BoardWritingRun, LineAppendedAtEachSystemCallIsKept) {
  if (const std::string why = TracingRefusal(); !why.empty()) {
    GTEST_SKIP() << "can't stop the run at its system calls: " << why;
  }
  Board board(MemoryScratchFolder());  // a hundred runs and more: no disk waits
  const std::vector<Entry> entries =
      ManyEntries(300, {"MARY JONES", "ANN LEE", "BOB KING", "SUE WEST", "TOM HILL", kCaller});
  const std::string old_directory = DirectoryText(entries);
  const std::string new_directory = DirectoryText(entries, {kCaller});
  board.WriteDirectory(old_directory);
  ProgramOptions options;
  options.cwd = board.Host("cwd");
  options.env = {{"PAKLIST_DRIVE_C", board.Root()}};
  options.press_keys = true;  // a refused copy-back ends in the error exit's pause
  const std::string marker(kBannerTranscript.substr(0, kBannerTranscript.find('\n')));
  const auto reset = [&] {
    board.WriteDirectory(old_directory);
    // As the packer takes it: every run starts from the same board, so
    // each point of the undisturbed run is reached again.
    std::filesystem::remove(board.ListFile());
    std::filesystem::remove(board.RecordFile());
  };
  // A board keeps PAKLIST.OLD and PAKLIST.NEW between runs; the first run
  // on a new one looks for them at more length than any run after it.
  ASSERT_EQ(board.Run().status, 0);
  reset();
  const TracedRun calm = TracePaklist(Board::StandardArgs(), options, marker,
                                      [](const SyscallStop&) { return TraceAction::kContinue; });
  ASSERT_EQ(calm.run.status, 0) << calm.run.out << calm.run.err;
  reset();

  int replaced = 0, refused = 0, carried = 0;
  for (std::size_t i = 0; i < calm.points.size() && !HasFailure(); ++i) {
    SCOPED_TRACE("line appended before " + PointName(calm.points[i]));
    const std::string line = BoardLine(static_cast<int>(i) + 1);
    const AppendedRun appended =
        AppendBeforeCall(board, Board::StandardArgs(), options, marker, calm.points[i], line);
    ASSERT_TRUE(appended.appended) << "the run ended before it";

    const ProgramRun& run = appended.traced.run;
    ASSERT_TRUE(run.status == 0 || run.status == 8) << run.status << run.out << run.err;
    if (run.status == 0) {
      ++replaced;
      EXPECT_TRUE(FileHolds(board.DirectoryFile(), new_directory + line));
    } else {
      ++refused;
      EXPECT_THAT(run.out, HasSubstr(kCopyBackFailed));
      EXPECT_THAT(run.err, HasSubstr("written by another program during the run; left as it is"));
      EXPECT_TRUE(FileHolds(board.DirectoryFile(), old_directory + line));
    }
    // Between the copy-back's last look and its rename the line can only be
    // carried over to the new directory.
    if (appended.at_rename) {
      ++carried;
      EXPECT_EQ(run.status, 0);
    }
    EXPECT_THAT(TemporaryFilesIn(board.Host("files")), IsEmpty());
    reset();
  }
  std::cout << "[ figures  ] lines appended at " << replaced + refused << " system calls ("
            << ThreadFigures(calm.points) << "): " << replaced << " runs replaced the directory, "
            << refused << " left it to the board, " << carried
            << " line carried over at the rename\n";
  EXPECT_GE(replaced, 1);
  EXPECT_GE(refused, 1);
  EXPECT_EQ(carried, 1);
}

// The same for an undo of a delivery: it puts the entries back with the
// board's line after them, or leaves the directory as the board left it,
// its entries marked, with their list and its record still there for the
// undo to be called again.
TEST(BoardWritingUndo, LineAppendedAtEachSystemCallIsKept) {
  if (const std::string why = TracingRefusal(); !why.empty()) {
    GTEST_SKIP() << "can't stop the undo at its system calls: " << why;
  }
  Board board(MemoryScratchFolder());
  const std::vector<Entry> entries =
      ManyEntries(300, {"MARY JONES", "ANN LEE", "BOB KING", "SUE WEST", "TOM HILL", kCaller});
  const std::string waiting = DirectoryText(entries);
  const std::string taken = DirectoryText(entries, {kCaller});
  board.WriteDirectory(waiting);
  ASSERT_EQ(board.Run().status, 0);
  const std::string list = ReadFile(board.ListFile()).value_or("");
  const std::string record = ReadFile(board.RecordFile()).value_or("");
  ASSERT_FALSE(record.empty());
  const auto delivered = [&] {
    std::filesystem::remove(board.DirectoryFile());
    WriteFile(board.DirectoryFile(), taken);
    WriteFile(board.ListFile(), list);
    WriteFile(board.RecordFile(), record);
  };
  std::vector<std::string> args = Board::StandardArgs();
  args.insert(args.begin(), "--undo");
  ProgramOptions options;
  options.cwd = board.Host("cwd");
  options.env = {{"PAKLIST_DRIVE_C", board.Root()}};

  delivered();
  const TracedRun calm =
      TracePaklist(args, options, "", [](const SyscallStop&) { return TraceAction::kContinue; });
  ASSERT_EQ(calm.run.status, 0) << calm.run.out << calm.run.err;

  int replaced = 0, refused = 0, carried = 0;
  for (std::size_t i = 0; i < calm.points.size() && !HasFailure(); ++i) {
    SCOPED_TRACE("line appended before " + PointName(calm.points[i]) + " of the undo");
    delivered();
    const std::string line = BoardLine(static_cast<int>(i) + 1);
    const AppendedRun appended = AppendBeforeCall(board, args, options, "", calm.points[i], line);
    ASSERT_TRUE(appended.appended) << "the undo ended before it";

    const ProgramRun& run = appended.traced.run;
    ASSERT_TRUE(run.status == 0 || run.status == 8) << run.status << run.out << run.err;
    if (run.status == 0) {
      ++replaced;
      EXPECT_TRUE(FileHolds(board.DirectoryFile(), waiting + line));
      EXPECT_FALSE(Exists(board.ListFile()));
      EXPECT_FALSE(Exists(board.RecordFile()));
    } else {
      ++refused;
      EXPECT_THAT(run.err, HasSubstr("written by another program during the run; left as it is"));
      EXPECT_TRUE(FileHolds(board.DirectoryFile(), taken + line));
      EXPECT_TRUE(FileHolds(board.ListFile(), list));
      EXPECT_TRUE(FileHolds(board.RecordFile(), record));
    }
    if (appended.at_rename) {
      ++carried;
      EXPECT_EQ(run.status, 0);
    }
    EXPECT_THAT(TemporaryFilesIn(board.Host("files")), IsEmpty());
  }
  std::cout << "[ figures  ] lines appended at " << replaced + refused
            << " system calls of an undo (" << ThreadFigures(calm.points) << "): " << replaced
            << " put the entries back, " << refused << " left the directory to the board, "
            << carried << " line carried over at the rename\n";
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

  ProgramOptions options;
  options.cwd = board.Host("cwd");
  options.env = {{"PAKLIST_DRIVE_C", board.Root()}};
  options.press_keys = true;
  // A quiet spell long enough for a whole run, however fast this build and
  // this machine are now: a caller with nothing waiting leaves the
  // directory's bytes as they are, and shows how long a run takes.
  WriteFile(board.Host("board/dorinfo9.def"), DoorInfo("NOBODY", "HERE"));
  const auto timed = std::chrono::steady_clock::now();
  ASSERT_EQ(
      RunPaklist({"/CFG:C:\\BOARD\\PAKLIST.CFG", "/DOR:C:\\BOARD\\DORINFO9.DEF"}, options).status,
      0);
  const auto quiet_spell =
      3 * (std::chrono::steady_clock::now() - timed) + std::chrono::milliseconds(20);

  std::atomic<bool> stop{false};
  std::string appended;  // every line the writer added, in order
  std::thread writer([&] {
    std::mt19937 random(4);
    std::uniform_int_distribution<int> pause_us(0, 3000);
    for (int number = 1; !stop; ++number) {
      // Bursts and quiet spells, so that some runs meet no append at all.
      const bool quiet = number % 20 == 0;
      if (quiet) {
        std::this_thread::sleep_for(quiet_spell);
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
      }
      const std::string line = BoardLine(number);
      AppendLine(board.DirectoryFile(), line);
      appended += line;
    }
  });

  std::set<std::string> took;
  int replaced = 0, refused = 0;
  for (int round = 0; round < 30 && (replaced < 3 || refused < 3); ++round) {
    const std::size_t who = static_cast<std::size_t>(round) % callers.size();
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
      EXPECT_THAT(run.out, HasSubstr(kCopyBackFailed));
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

// How the board puts a changed directory down.
enum class Way {
  kRenameIn,       // a whole new version written beside it, renamed over it
  kRewriteInPlace  // opened with O_TRUNC and written again
};

// One write of the board: its line added at the end, one byte of a
// description changed, or both.
struct BoardChange {
  Way way;
  std::string line;                         // empty: none added
  std::size_t changed = std::string::npos;  // the byte changed; npos: none
};

constexpr char kChangedByte = '#';

// The byte in the description of line `number` (0 for the first) that a
// change edits: a letter of "download", column 42. The lines are 107 bytes.
constexpr std::size_t DescriptionByte(std::size_t number) { return number * 107 + 41; }

std::string Changed(std::string bytes, const BoardChange& change) {
  if (change.changed < bytes.size()) bytes[change.changed] = kChangedByte;
  return bytes + change.line;
}

std::string BesideFile(const Board& board) { return board.Host("files/personal.$$$"); }

// The board's write, done while the run is stopped at a system call: from
// the run's side it happens between two of its calls.
void BoardWrites(const Board& board, const BoardChange& change) {
  const std::optional<std::string> now = ReadFile(board.DirectoryFile());
  ASSERT_TRUE(now.has_value()) << "the directory is gone";
  const std::string bytes = Changed(*now, change);
  if (change.way == Way::kRenameIn) {
    WriteFile(BesideFile(board), bytes);
    ASSERT_EQ(rename(BesideFile(board).c_str(), board.DirectoryFile().c_str()), 0);
    return;
  }
  const int fd = open(board.DirectoryFile().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const ssize_t written = write(fd, bytes.data(), bytes.size());
  close(fd);
  ASSERT_EQ(written, static_cast<ssize_t>(bytes.size()));
}

// Where the board's write lands in the copy-back: before its last look at
// the directory, between that look and the swap, or after the swap.
enum class Step { kBeforeLastLook, kLooked, kSwapped };

const char* StepName(Step step) {
  switch (step) {
    case Step::kBeforeLastLook: return "before the copy-back's last look";
    case Step::kLooked: return "between the last look and the swap";
    case Step::kSwapped: return "after the swap";
  }
  return "?";
}

// Finds, in a traced run, the system calls of the copy-back's last look at
// the directory by name and of its swap.
class CopyBackCalls {
 public:
  explicit CopyBackCalls(std::string directory) : directory_(std::move(directory)) {}

  // Call at every stop, in order.
  void See(const SyscallStop& stop) {
    if (swap_.index != 0) return;
    watch_.See(stop);
    if (watch_.Now() == Phase::kReplaced) {
      swap_ = stop.Point();
    } else if (StatPath(stop) == directory_) {
      look_ = stop.Point();  // the last one before the swap counts
    }
  }

  TracePoint Look() const { return look_; }
  TracePoint Swap() const { return swap_; }

 private:
  // The path a stat-like call names, links followed; empty for other calls.
  static std::string StatPath(const SyscallStop& stop) {
    int argument = -1;
    bool follows = true;
#ifdef SYS_stat
    if (stop.number == SYS_stat) argument = 0;
#endif
#ifdef SYS_newfstatat
    if (stop.number == SYS_newfstatat) {
      argument = 1;
      follows = (stop.args[3] & AT_SYMLINK_NOFOLLOW) == 0;
    }
#endif
#ifdef SYS_statx
    if (stop.number == SYS_statx) {
      argument = 1;
      follows = (stop.args[2] & AT_SYMLINK_NOFOLLOW) == 0;
    }
#endif
    if (argument < 0 || !follows) return {};
    return ReadTracedString(stop.pid, stop.args[static_cast<std::size_t>(argument)]);
  }

  std::string directory_;
  RotationWatch watch_;
  TracePoint look_;
  TracePoint swap_;
};

// The system calls of a copy-back by name, for the reports.
std::string CallName(long number) {
  static const std::map<long, const char*> names = {
      {SYS_openat, "openat"},
      {SYS_close, "close"},
      {SYS_read, "read"},
      {SYS_write, "write"},
      {SYS_pread64, "pread64"},
      {SYS_fsync, "fsync"},
      {SYS_fchown, "fchown"},
      {SYS_fchmod, "fchmod"},
      {SYS_flistxattr, "flistxattr"},
      {SYS_copy_file_range, "copy_file_range"},
      {SYS_renameat2, "renameat2"},
      {SYS_unlinkat, "unlinkat"},
#ifdef SYS_newfstatat
      {SYS_newfstatat, "newfstatat"},
#endif
#ifdef SYS_statx
      {SYS_statx, "statx"},
#endif
#ifdef SYS_rename
      {SYS_rename, "rename"},
#endif
#ifdef SYS_unlink
      {SYS_unlink, "unlink"},
#endif
      {SYS_fstat, "fstat"},
      {SYS_ftruncate, "ftruncate"},
      {SYS_lseek, "lseek"},
      {SYS_fsetxattr, "fsetxattr"},
      {SYS_linkat, "linkat"},
#ifdef SYS_link
      {SYS_link, "link"},
#endif
      {SYS_exit_group, "exit_group"},
  };
  const auto found = names.find(number);
  return found != names.end() ? found->second : "system call " + std::to_string(number);
}

// Runs on a small board with the board writing at chosen system calls. Every
// run starts from the same board, so each point of the undisturbed run is
// reached again. The copy-back's calls are found by their place among the
// undisturbed run's points: a window of them runs from a place to another,
// whatever thread makes each.
// Whether a run may leave a version of the board's beside the directory.
enum class Aside { kNothing, kBoardsVersion };

class CopyBackBoard : public ::testing::Test {
 protected:
  CopyBackBoard()
      : board_(MemoryScratchFolder()),
        entries_(ManyEntries(30, {"MARY JONES", "ANN LEE", kCaller})),
        old_(DirectoryText(entries_)),
        new_(DirectoryText(entries_, {kCaller})),
        list_(ListText(entries_, kCaller)) {
    options_.cwd = board_.Host("cwd");
    options_.env = {{"PAKLIST_DRIVE_C", board_.Root()}};
    options_.press_keys = true;  // a refused copy-back ends in the error exit's pause
  }

  void SetUp() override {
    if (const std::string why = TracingRefusal(); !why.empty()) {
      GTEST_SKIP() << "can't stop the run at its system calls: " << why;
    }
    // A board keeps PAKLIST.OLD and PAKLIST.NEW between runs; the first run
    // on a new one looks for them at more length than any run after it.
    Reset();
    ASSERT_EQ(board_.Run().status, 0);
    Reset();
    // Where the copy-back begins, looks last and swaps, in a run nobody
    // disturbs.
    // The copy-back begins with its open of PAKLIST.NEW: its console line is
    // held back while the run holds the node lock.
    CopyBackCalls calls(board_.DirectoryFile());
    RotationWatch rotation;
    TracePoint start;
    const TracedRun calm =
        TracePaklist(Board::StandardArgs(), options_, Marker(), [&](const SyscallStop& stop) {
          rotation.See(stop);
          if (start.index == 0 && stop.index != 0 && rotation.Now() == Phase::kCopyBackCopy) {
            start = stop.Point();
          }
          if (start.index != 0) calls.See(stop);
          return TraceAction::kContinue;
        });
    ASSERT_EQ(calm.run.status, 0) << calm.run.out << calm.run.err;
    ASSERT_TRUE(FileHolds(board_.DirectoryFile(), new_));
    points_ = calm.points;
    for (std::size_t i = 0; i < points_.size(); ++i) positions_[points_[i]] = static_cast<int>(i);
    start_ = PositionOf(points_, start);
    look_ = PositionOf(points_, calls.Look());
    swap_ = PositionOf(points_, calls.Swap());
    ASSERT_GT(start_, kBeforeCopyBack);
    ASSERT_GT(look_, start_) << "no look at the directory in the copy-back";
    ASSERT_GT(swap_, look_) << "no swap after the look";
    Reset();
  }

  static std::string Marker() {
    return std::string(kBannerTranscript.substr(0, kBannerTranscript.find('\n')));
  }

  // The board as every run starts from. The directory is dated an hour
  // back, so that any write of the board during a run gives it another
  // time, however coarse the file system's clock is.
  void Reset() {
    // A file of its own: after a run that went through, the directory may be
    // PAKLIST.NEW under a second name.
    std::filesystem::remove(board_.DirectoryFile());
    std::filesystem::remove(SwappedOutNameFor(board_.DirectoryFile()));
    board_.WriteDirectory(old_);
    struct timespec times[2] = {{0, UTIME_OMIT}, {}};
    clock_gettime(CLOCK_REALTIME, &times[1]);
    times[1].tv_sec -= 3600;
    ASSERT_EQ(utimensat(AT_FDCWD, board_.DirectoryFile().c_str(), times, 0), 0);
    std::filesystem::remove(board_.ListFile());
    std::filesystem::remove(board_.RecordFile());
  }

  // A traced run; `on_stop` gets every stop with the copy-back's step. Up to
  // the board's first write a run makes the calls of the undisturbed one.
  TracedRun Trace(const std::function<void(const SyscallStop&, Step)>& on_stop) {
    return TracePaklist(Board::StandardArgs(), options_, Marker(), [&](const SyscallStop& stop) {
      on_stop(stop, StepAt(stop));
      return TraceAction::kContinue;
    });
  }

  // The copy-back's step at a stop, by the place of its call in the
  // undisturbed run (a call not counted there: before the last look).
  Step StepAt(const SyscallStop& stop) const {
    const auto found = positions_.find(stop.Point());
    const int position = found == positions_.end() ? -1 : found->second;
    if (position <= look_) return Step::kBeforeLastLook;
    return position <= swap_ ? Step::kLooked : Step::kSwapped;
  }

  // The undisturbed run's point at `position`; none past its end.
  TracePoint PointAt(int position) const {
    if (position < 0 || position >= static_cast<int>(points_.size())) return {};
    return points_[static_cast<std::size_t>(position)];
  }

  int Points() const { return static_cast<int>(points_.size()); }

  // After a run the board wrote during: the directory is the run's new one
  // (status 0) or the old one (status 8) with every change of the board in
  // it, its lines after the entries in whichever order they came. Empty
  // when so, else what the directory holds instead.
  std::string LostChanges(const ProgramRun& run, const std::vector<BoardChange>& changes) const {
    std::string base = run.status == 0 ? new_ : old_;
    std::vector<std::string> lines;
    for (const BoardChange& change : changes) {
      base = Changed(base, {change.way, "", change.changed});
      if (!change.line.empty()) lines.push_back(change.line);
    }
    std::sort(lines.begin(), lines.end());
    const std::optional<std::string> now = ReadFile(board_.DirectoryFile());
    if (!now) return "no directory";
    do {
      std::string expected = base;
      for (const std::string& line : lines) expected += line;
      if (*now == expected) return {};
    } while (std::next_permutation(lines.begin(), lines.end()));
    // A version of the board's the run could not put back, kept beside the
    // directory for the sysop: nothing is lost if every change is in one of
    // the two and the caller's entries are taken only when the list is
    // there.
    const std::optional<std::string> aside = ReadFile(Leftover());
    if (aside) {
      const auto kept = [&](const BoardChange& change) {
        const auto holds = [&](const std::string& text) {
          return (change.line.empty() || text.find(change.line) != npos) &&
                 (change.changed == npos ||
                  (change.changed < text.size() && text[change.changed] == kChangedByte));
        };
        return holds(*now) || holds(*aside);
      };
      if (std::all_of(changes.begin(), changes.end(), kept) && (run.status == 0 || !Taken(*now))) {
        return {};
      }
    }

    const bool taken = Taken(*now);
    if (aside) {
      for (const BoardChange& change : changes) {
        if (!change.line.empty() && aside->find(change.line) == npos) {
          return "beside it " + std::to_string(aside->size()) + " bytes without the board's line " +
                 change.line.substr(0, 12);
        }
      }
    }
    std::string what = std::to_string(now->size()) + " bytes, the caller's entries " +
                       (taken ? "taken" : "waiting");
    for (const BoardChange& change : changes) {
      if (!change.line.empty()) {
        const bool there = now->find(change.line) != npos;
        what += ", the board's line " + change.line.substr(0, 12) + (there ? " there" : " LOST");
      }
      if (change.changed != npos) {
        const bool there = change.changed < now->size() && (*now)[change.changed] == kChangedByte;
        what += std::string(", its changed byte ") + (there ? "there" : "LOST");
      }
    }
    return what;
  }

  // Line 2 is the caller's first entry: taken in the run's copy only.
  bool Taken(const std::string& directory) const {
    constexpr std::size_t kLine = 107;
    return directory.size() >= 3 * kLine &&
           directory.compare(2 * kLine, kLine, new_, 2 * kLine, kLine) == 0;
  }

  // Where a refused run keeps a version of the board's it could not put
  // back in place, for the sysop (the next run's backup stops on it).
  std::string Leftover() const { return SwappedOutNameFor(board_.DirectoryFile()); }

  // What every run here must leave besides the directory, and at most a
  // version of the board's beside it where the board wrote twice.
  void ExpectTidy(const ProgramRun& run, Aside aside = Aside::kNothing) const {
    ASSERT_TRUE(run.status == 0 || run.status == 8) << run.status << run.out << run.err;
    if (run.status == 0) {
      EXPECT_TRUE(FileHolds(board_.ListFile(), list_)) << "the list is not the caller's";
    } else {
      EXPECT_THAT(run.out, HasSubstr(kCopyBackFailed));
      EXPECT_THAT(run.err, HasSubstr("written by another program during the run; left as it is"));
      EXPECT_FALSE(Exists(board_.ListFile())) << "a list of entries left waiting";
    }
    EXPECT_TRUE(FileHolds(board_.OldFile(), old_));
    if (aside == Aside::kBoardsVersion && Exists(Leftover())) {
      EXPECT_THAT(TemporaryFilesIn(board_.Host("files")),
                  ::testing::ElementsAre(std::filesystem::path(Leftover()).filename().string()));
    } else {
      EXPECT_THAT(TemporaryFilesIn(board_.Host("files")), IsEmpty());
    }
    EXPECT_THAT(TemporaryFilesIn(board_.Host("cwd")), IsEmpty());
    EXPECT_FALSE(Exists(BesideFile(board_)));
  }

  static constexpr std::size_t npos = std::string::npos;
  // The board also writes this many system calls before the copy-back's
  // line is shown: the end of the scan, the list put in place.
  static constexpr int kBeforeCopyBack = 8;

  Board board_;
  const std::vector<Entry> entries_;
  const std::string old_;
  const std::string new_;
  const std::string list_;
  ProgramOptions options_;
  // The undisturbed run's points, in its order, and the place of each.
  std::vector<TracePoint> points_;
  std::map<TracePoint, int> positions_;
  // Places in points_:
  int start_ = 0;  // the copy-back's first system call
  int look_ = 0;   // the copy-back's last look at the directory
  int swap_ = 0;   // its swap
};

struct OneWriteCase {
  std::string name;
  BoardChange change;
  // The write stops the copy-back until this step has run; from then on
  // the run goes through with the write kept.
  Step refused_until;
  friend void PrintTo(const OneWriteCase& c, std::ostream* out) { *out << c.name; }
};

class OneBoardWrite : public CopyBackBoard, public ::testing::WithParamInterface<OneWriteCase> {};

// The board writes once, right before system call k, for every k from a
// few before the copy-back to the end of the run.
TEST_P(OneBoardWrite, AtEachSystemCallOfTheCopyBackIsKept) {
  const OneWriteCase& c = GetParam();
  std::map<Step, int> written;
  int replaced = 0, refused = 0;
  std::vector<std::string> lost;
  for (int k = start_ - kBeforeCopyBack; k < Points() && !HasFatalFailure(); ++k) {
    const TracePoint point = PointAt(k);
    SCOPED_TRACE("the board wrote before " + PointName(point));
    std::optional<Step> at;
    long call = -1;
    const TracedRun traced = Trace([&](const SyscallStop& stop, Step step) {
      if (!stop.At(point)) return;
      at = step;
      call = stop.number;
      BoardWrites(board_, c.change);
    });
    ASSERT_TRUE(at.has_value()) << "the run ended before it";
    const ProgramRun& run = traced.run;
    ExpectTidy(run);
    if (const std::string what = LostChanges(run, {c.change}); !what.empty()) {
      lost.push_back("before " + CallName(call) + " (" + PointName(point) + ", " + StepName(*at) +
                     "): status " + std::to_string(run.status) + ", " + what);
    }
    EXPECT_EQ(run.status, *at < c.refused_until ? 8 : 0)
        << "written " << StepName(*at) << ", before " << CallName(call);
    ++written[*at];
    ++(run.status == 0 ? replaced : refused);
    Reset();
  }
  EXPECT_THAT(lost, IsEmpty())
      << "THE RUN LOST THE BOARD'S WRITE: it put its copy over it, threw it away, or carried only "
         "the end of a rewrite";
  std::cout << "[ figures  ] " << replaced + refused << " writes: " << replaced
            << " runs replaced the directory, " << refused << " left it to the board; "
            << written[Step::kLooked] << " between the last look and the swap\n";
  // The writes landed on both sides of the look and of the swap.
  EXPECT_GE(written[Step::kBeforeLastLook], kBeforeCopyBack);
  EXPECT_GE(written[Step::kLooked], 2);  // its copy put at the swap name, the swap
  EXPECT_GE(written[Step::kSwapped], 3);
}

const OneWriteCase kOneWrite[] = {
    {
        .name = "NewVersionRenamedIn",
        .change = {Way::kRenameIn, BoardLine(1)},
        .refused_until = Step::kSwapped,
    },
    {
        .name = "RewrittenWithItsLine",
        // Grown only: what it added can go on the run's copy.
        .change = {Way::kRewriteInPlace, BoardLine(1)},
        .refused_until = Step::kLooked,
    },
    {
        .name = "RewrittenWithOneByteChanged",
        .change = {Way::kRewriteInPlace, "", DescriptionByte(0)},
        .refused_until = Step::kSwapped,
    },
    {
        .name = "RenamedInWithOneByteChanged",
        .change = {Way::kRenameIn, "", DescriptionByte(0)},
        .refused_until = Step::kSwapped,
    },
    {
        // Grown, but not only grown: carrying its end over would lose the
        // edit.
        .name = "RewrittenWithOneByteChangedAndItsLine",
        .change = {Way::kRewriteInPlace, BoardLine(1), DescriptionByte(0)},
        .refused_until = Step::kSwapped,
    },
};

INSTANTIATE_TEST_SUITE_P(BoardWriting, OneBoardWrite, ::testing::ValuesIn(kOneWrite),
                         [](const auto& info) { return info.param.name; });

// The board rewrites the directory in place after the copy-back's new file
// has been flushed, before anything is swapped: the copy-back's last look
// sees the write, so the board's file keeps its name at every instant of the
// run (no reader of the directory meets the run's copy, no writer writes into
// it), no entry is marked and the list goes (status 8).
TEST_F(CopyBackBoard, ARewriteAfterTheCopyIsFlushedNeverLeavesItsName) {
  const BoardChange change{Way::kRewriteInPlace, "", DescriptionByte(0)};
  RotationWatch rotation;
  bool flushed = false;
  std::optional<ino_t> board_file;
  std::vector<std::string> away;
  const TracedRun traced = Trace([&](const SyscallStop& stop, Step) {
    rotation.See(stop);
    struct stat info;
    if (board_file) {
      if (stat(board_.DirectoryFile().c_str(), &info) != 0 || info.st_ino != *board_file) {
        away.push_back(CallName(stop.number) + " (" + PointName(stop.Point()) + ")");
      }
    } else if (flushed) {
      BoardWrites(board_, change);
      ASSERT_EQ(stat(board_.DirectoryFile().c_str(), &info), 0);
      board_file = info.st_ino;
    } else if (rotation.Now() == Phase::kCopyBackCopy && stop.number == SYS_fsync) {
      flushed = true;  // the new file's flush: the board writes before the next call
    }
  });
  ASSERT_TRUE(board_file.has_value()) << "the copy-back flushed no new file";
  ExpectTidy(traced.run);
  EXPECT_EQ(traced.run.status, 8);
  EXPECT_THAT(LostChanges(traced.run, {change}), IsEmpty());
  EXPECT_THAT(away, IsEmpty()) << "the board's rewritten directory left its name before these "
                                  "calls: the run swapped it out without seeing the rewrite";
}

// A FIFO put at the directory's name before any system call of the copy-back
// blocks nothing: every open of the board's file looks first, never waits,
// and takes only a regular file, and nothing else opens it by name (the
// attributes are copied through the descriptor). The FIFO stays; a run that
// had not swapped yet replaces nothing and leaves no list.
TEST_F(CopyBackBoard, FifoAtTheDirectorysNameBlocksNothing) {
  constexpr auto kBlocked = std::chrono::seconds(2);
  const std::string directory = board_.DirectoryFile();
  std::vector<std::string> wrong;
  int refused = 0;
  for (int k = start_; k <= swap_ + 2 && !HasFatalFailure(); ++k) {
    const TracePoint point = PointAt(k);
    std::atomic<bool> ended{false};
    std::thread unblock;
    std::optional<Step> at;
    const TracedRun traced = Trace([&](const SyscallStop& stop, Step step) {
      if (!stop.At(point)) return;
      at = step;
      const std::string fifo = board_.Host("files/fifo");
      ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
      ASSERT_EQ(rename(fifo.c_str(), directory.c_str()), 0);
      // Should the run wait to open it, a writer comes after a while, so
      // the test ends and says so.
      unblock = std::thread([&] {
        const auto until = std::chrono::steady_clock::now() + kBlocked;
        while (!ended && std::chrono::steady_clock::now() < until) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (ended) return;
        const int fd = open(directory.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (fd >= 0) close(fd);
      });
    });
    ended = true;
    if (unblock.joinable()) unblock.join();
    ASSERT_TRUE(at.has_value()) << "the run ended before " << PointName(point);
    const ProgramRun& run = traced.run;
    std::string what;
    struct stat info;
    if (run.elapsed >= kBlocked) what += " it waited on the FIFO;";
    if (lstat(directory.c_str(), &info) != 0 || !S_ISFIFO(info.st_mode)) what += " no FIFO;";
    if (run.status == 8) {
      ++refused;
      if (Exists(board_.ListFile())) what += " a list of entries left waiting;";
    } else if (run.status != 0 || !FileHolds(board_.ListFile(), list_)) {
      what += " status " + std::to_string(run.status) + ";";
    }
    if (!what.empty()) {
      wrong.push_back("before " + PointName(point) + " (" + StepName(*at) + "):" + what);
    }
    Reset();
  }
  EXPECT_THAT(wrong, IsEmpty());
  EXPECT_GE(refused, swap_ - start_) << "the copy-back went through with a FIFO for its directory";
}

struct TwoWritesCase {
  std::string name;
  BoardChange first;
  BoardChange second;
  friend void PrintTo(const TwoWritesCase& c, std::ostream* out) { *out << c.name; }
};

class TwoBoardWrites : public CopyBackBoard, public ::testing::WithParamInterface<TwoWritesCase> {};

// The board writes twice in one run: first right before one of the system
// calls from the last look to the look at what the swap brought out, then
// again before one of the calls after it, while the run swaps back or
// carries the first write over.
TEST_P(TwoBoardWrites, AroundTheSwapAreBothKept) {
  const TwoWritesCase& c = GetParam();
  constexpr int kSecondWithin = 12;
  int runs = 0;
  std::vector<std::string> lost;
  for (int k1 = look_ - 1; k1 <= swap_ + 1 && !HasFatalFailure(); ++k1) {
    for (int k2 = k1 + 1; k2 <= k1 + kSecondWithin && !HasFatalFailure(); ++k2) {
      const TracePoint first = PointAt(k1), second = PointAt(k2);
      SCOPED_TRACE("the board wrote before " + PointName(first) + " and " + PointName(second));
      std::optional<Step> first_at;
      long first_call = -1, second_call = -1;
      const TracedRun traced = Trace([&](const SyscallStop& stop, Step step) {
        if (stop.At(first)) {
          first_at = step;
          first_call = stop.number;
          BoardWrites(board_, c.first);
        } else if (stop.At(second)) {
          second_call = stop.number;
          BoardWrites(board_, c.second);
        }
      });
      ASSERT_TRUE(first_at.has_value());
      const bool both = second_call >= 0;
      ExpectTidy(traced.run, Aside::kBoardsVersion);
      if (const std::string what =
              LostChanges(traced.run, both ? std::vector{c.first, c.second} : std::vector{c.first});
          !what.empty()) {
        lost.push_back("first before " + CallName(first_call) + " (" + PointName(first) + ", " +
                       StepName(*first_at) + "), then before " + CallName(second_call) + " (" +
                       PointName(second) + "): status " + std::to_string(traced.run.status) + ", " +
                       what);
      }
      ++runs;
      Reset();
      if (!both) break;  // the run ended before k2
    }
  }
  EXPECT_THAT(lost, IsEmpty())
      << "THE RUN LOST A WRITE OF THE BOARD: it swapped a file out and removed it without "
         "looking at what it was, carried lines into a file the board had replaced, or carried "
         "only the end of a rewrite";
  std::cout << "[ figures  ] " << runs << " runs with two writes, " << lost.size() << " lost one\n";
}

const TwoWritesCase kTwoWrites[] = {
    {
        .name = "RenamedInTwice",
        .first = {Way::kRenameIn, BoardLine(1)},
        .second = {Way::kRenameIn, BoardLine(2)},
    },
    {
        .name = "RenamedInThenRewritten",
        .first = {Way::kRenameIn, BoardLine(1)},
        .second = {Way::kRewriteInPlace, BoardLine(2)},
    },
    {
        .name = "RewrittenThenRenamedIn",
        .first = {Way::kRewriteInPlace, BoardLine(1)},
        .second = {Way::kRenameIn, BoardLine(2)},
    },
    {
        .name = "RewrittenTwice",
        .first = {Way::kRewriteInPlace, BoardLine(1)},
        .second = {Way::kRewriteInPlace, BoardLine(2)},
    },
    {
        .name = "OneByteChangedThenRewrittenWithItsLine",
        .first = {Way::kRewriteInPlace, "", DescriptionByte(0)},
        .second = {Way::kRewriteInPlace, BoardLine(2)},
    },
};

INSTANTIATE_TEST_SUITE_P(BoardWriting, TwoBoardWrites, ::testing::ValuesIn(kTwoWrites),
                         [](const auto& info) { return info.param.name; });

// Whether the exchange that puts the board's file back carries what the
// board wrote into the run's file over to it.
enum class Carried { kIntoTheDirectory, kLeftBeside };

struct PutBackCase {
  std::string name;
  BoardChange into_ours;  // written while the run's file is the directory
  Carried outcome;
  friend void PrintTo(const PutBackCase& c, std::ostream* out) { *out << c.name; }
};

class WrittenWhileSwapped : public CopyBackBoard,
                            public ::testing::WithParamInterface<PutBackCase> {};

// The exchanges of the copy-back: the swap, then the exchange back.
bool IsExchange(const SyscallStop& stop) {
  return stop.number == SYS_renameat2 && (stop.args[4] & RENAME_EXCHANGE) != 0;
}

// The board rewrites the directory right as the run swaps, so the swap is
// undone; then, right before the exchange back, it writes the run's file,
// the directory in that moment. Lines it only appended after the run's
// bytes go to the end of its own file, put back; anything else stays
// beside the directory, named in the log. Either way the run fails before
// its commit (status 8): no list, and no entry marked taken, so nothing is
// taken without reaching the packer, and every write of the board is in
// the directory or, named, beside it.
TEST_P(WrittenWhileSwapped, IsCarriedBackOrNamed) {
  const PutBackCase& c = GetParam();
  const BoardChange rewrite{Way::kRewriteInPlace, BoardLine(1), DescriptionByte(0)};
  int exchanges = 0;
  const TracedRun traced = Trace([&](const SyscallStop& stop, Step) {
    if (IsExchange(stop)) BoardWrites(board_, ++exchanges == 1 ? rewrite : c.into_ours);
  });
  ASSERT_EQ(exchanges, 2) << "the swap was not put back";
  const ProgramRun& run = traced.run;
  ExpectTidy(run, Aside::kBoardsVersion);
  EXPECT_EQ(run.status, 8) << run.out << run.err;
  const std::string boards = Changed(old_, rewrite);
  const std::string notice =
      "left beside the directory, and may hold what the board wrote; compare it with the "
      "directory, keep what the board wrote, then remove it: " +
      Leftover();
  if (c.outcome == Carried::kIntoTheDirectory) {
    EXPECT_TRUE(FileHolds(board_.DirectoryFile(), boards + c.into_ours.line))
        << "the board's lines are not all in the directory, in the order written";
    EXPECT_FALSE(Exists(Leftover())) << "every later run stops on the run's own file";
    EXPECT_THAT(run.err, Not(HasSubstr(notice)));
  } else {
    EXPECT_TRUE(FileHolds(board_.DirectoryFile(), boards)) << "the board's file is not put back";
    EXPECT_TRUE(FileHolds(Leftover(), Changed(new_, c.into_ours)))
        << "what the board wrote into the run's file is not beside the directory";
    EXPECT_THAT(run.err, HasSubstr(notice)) << "the file left beside is not named";
  }
  EXPECT_THAT(run.err, HasSubstr("written by another program during the run; left as it is"));
}

const PutBackCase kPutBack[] = {
    {
        .name = "LineAppendedGoesToTheDirectory",
        .into_ours = {Way::kRewriteInPlace, BoardLine(2)},
        .outcome = Carried::kIntoTheDirectory,
    },
    {
        .name = "RewriteStaysBesideAndNamed",
        .into_ours = {Way::kRewriteInPlace, BoardLine(2), DescriptionByte(0)},
        .outcome = Carried::kLeftBeside,
    },
    {
        .name = "ByteChangedStaysBesideAndNamed",
        .into_ours = {Way::kRewriteInPlace, "", DescriptionByte(3)},
        .outcome = Carried::kLeftBeside,
    },
};

INSTANTIATE_TEST_SUITE_P(BoardWriting, WrittenWhileSwapped, ::testing::ValuesIn(kPutBack),
                         [](const auto& info) { return info.param.name; });

// The whole of an open file, from its start.
bool ReadAll(int fd, std::string& bytes) {
  bytes.clear();
  char buffer[1 << 16];
  for (;;) {
    const ssize_t count = pread(fd, buffer, sizeof buffer, static_cast<off_t>(bytes.size()));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return false;
    if (count == 0) return true;
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
}

bool WriteAllAt(int fd, std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t count = pwrite(fd, bytes.data() + at, bytes.size() - at, static_cast<off_t>(at));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    at += static_cast<std::size_t>(count);
  }
  return true;
}

bool SameState(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// A board that renames its new version in at a random moment: the
// directory as it reads it, and its line. Between its read and its rename
// a run may replace the directory; a plain rename would then put back the
// entries the run had just marked, the board's own lost update. So it swaps
// its version in, looks at what came out, as the run does, and puts that
// back and starts over when it was not what it read. Empty, or what failed.
std::string RenameInWithoutLosing(const std::string& directory, const std::string& beside,
                                  const std::string& line, int& retries) {
  for (;;) {
    const int in = open(directory.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return "open " + directory + ": " + std::strerror(errno);
    struct stat read_as;
    std::string bytes;
    const bool read = fstat(in, &read_as) == 0 && ReadAll(in, bytes);
    close(in);
    if (!read) return "read " + directory + ": " + std::strerror(errno);
    const int out = open(beside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) return "open " + beside + ": " + std::strerror(errno);
    struct stat ours;
    const bool written = WriteAllAt(out, bytes + line) && fstat(out, &ours) == 0;
    close(out);
    if (!written) return "write " + beside + ": " + std::strerror(errno);
    if (renameat2(AT_FDCWD, beside.c_str(), AT_FDCWD, directory.c_str(), RENAME_EXCHANGE) != 0) {
      return "swap " + directory + ": " + std::strerror(errno);
    }
    struct stat came_out;
    if (stat(beside.c_str(), &came_out) != 0) return "stat " + beside + ": " + std::strerror(errno);
    if (SameState(came_out, read_as)) {
      unlink(beside.c_str());
      return {};
    }
    if (renameat2(AT_FDCWD, beside.c_str(), AT_FDCWD, directory.c_str(), RENAME_EXCHANGE) != 0) {
      return "swap back " + directory + ": " + std::strerror(errno);
    }
    struct stat back;
    if (stat(beside.c_str(), &back) != 0 || back.st_ino != ours.st_ino) {
      return "the swap back brought out another file than the board's own";
    }
    unlink(beside.c_str());
    ++retries;
  }
}

// A whole file, read with plain calls: nothing when that fails (a file of
// /proc for a process that has just ended fails with ESRCH). Without
// exceptions, for the board's thread.
std::optional<std::string> ReadQuietly(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  const bool read = ReadAll(fd, bytes);
  close(fd);
  return read ? std::optional<std::string>(bytes) : std::nullopt;
}

// The processes the test's main thread has started and not yet reaped: the
// run going on, if any.
std::vector<pid_t> RunsGoingOn() {
  const std::string self = std::to_string(getpid());
  std::vector<pid_t> found;
  if (const std::optional<std::string> listed =
          ReadQuietly("/proc/" + self + "/task/" + self + "/children")) {
    std::istringstream in(*listed);
    for (pid_t pid = 0; in >> pid;) found.push_back(pid);
    return found;
  }
  // A kernel without that file: the parent of every process.
  std::error_code error;
  for (std::filesystem::directory_iterator entry("/proc", error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::optional<std::string> stat = ReadQuietly(entry->path().string() + "/stat");
    const std::size_t close = stat ? stat->rfind(')') : std::string::npos;
    if (close == std::string::npos) continue;
    std::istringstream rest(stat->substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    if (rest >> state >> parent && parent == getpid()) found.push_back(std::stoi(name));
  }
  return found;
}

// A process's state as /proc tells it: 'T' stopped, 'Z' ended; 'X' gone.
char StateOf(const std::string& stat_file) {
  const std::optional<std::string> stat = ReadQuietly(stat_file);
  const std::size_t close = stat ? stat->rfind(')') : std::string::npos;
  return close != std::string::npos && close + 2 < stat->size() ? (*stat)[close + 2] : 'X';
}

// Whether every thread of the process has stopped, or it is gone: the run's
// backup copy goes on in a thread of its own, which SIGSTOP stops a moment
// after the first.
bool AllStopped(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    if (std::string_view("TtZX").find(StateOf(task.path() / "stat")) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// Holds the runs still while the board rewrites the directory in place. A
// rewrite in place is not one step: a run that reads the directory while the
// board is half way through it, or that swaps the file out and removes it
// between the board's open and its write, loses the board's bytes whatever
// it does (they go into a file no longer there). Held, a run meets the
// rewrite between two of its system calls, at whichever the moment falls
// on: no run starts while the gate is held, and the one going on is stopped
// (SIGSTOP) until the rewrite is done.
class RunGate {
 public:
  // The test's main thread, for each run.
  ProgramRun Run(const std::function<ProgramRun()>& run) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      going_ = true;
    }
    ProgramRun done = run();
    going_ = false;
    return done;
  }

  // The board's thread: `write` with the runs held.
  void WhileHeld(const std::function<void()>& write) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Both waits end on their own (a run's process appears or the run ends;
    // a stopped process shows T); the bound is for a broken kernel only, and
    // a loaded machine may take seconds to start a process.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::vector<pid_t> held;
    // A run just begun may not have its process yet.
    while (going_ && (held = RunsGoingOn()).empty() &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    for (pid_t pid : held) kill(pid, SIGSTOP);
    for (pid_t pid : held) {
      while (!AllStopped(pid) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
      }
    }
    write();
    for (pid_t pid : held) kill(pid, SIGCONT);
  }

 private:
  std::mutex mutex_;
  std::atomic<bool> going_{false};
};

// The numbers of the board's lines (BoardLine) that `bytes` holds.
std::set<int> BoardLinesIn(std::string_view bytes) {
  std::set<int> found;
  for (std::size_t at = bytes.find("\nUP"); at != std::string_view::npos;
       at = bytes.find("\nUP", at + 1)) {
    int number = 0;
    const char* digits = bytes.data() + at + 3;
    const auto [end, error] = std::from_chars(digits, bytes.data() + bytes.size(), number);
    if (error == std::errc() && end != digits) found.insert(number);
  }
  return found;
}

// A board that rewrites the directory in place at a random moment: opened
// with O_TRUNC, then its old bytes and the line written. `missing` gets the
// numbers of its earlier lines that the directory lacked when it was read:
// a run had swapped one file for the other and not yet carried them over.
// `while_held` is called first, with the runs held. Empty, or what failed.
std::string RewriteInPlace(RunGate& gate, const std::string& directory, const std::string& line,
                           int number, std::vector<int>& missing,
                           const std::function<void()>& while_held) {
  std::string failed;
  gate.WhileHeld([&] {
    while_held();
    const std::optional<std::string> bytes = ReadQuietly(directory);
    if (!bytes) {
      failed = "read " + directory + ": " + std::strerror(errno);
      return;
    }
    const std::set<int> there = BoardLinesIn(*bytes);
    for (int earlier = 1; earlier < number; ++earlier) {
      if (!there.contains(earlier)) missing.push_back(earlier);
    }
    const int fd = open(directory.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
      failed = "open " + directory + ": " + std::strerror(errno);
      return;
    }
    if (!WriteAllAt(fd, *bytes + line))
      failed = "rewrite " + directory + ": " + std::strerror(errno);
    close(fd);
  });
  return failed;
}

// How a directory's lines differ from those expected, for the report: the
// lines missing and those it holds besides, each by its name and its flag.
std::string LineDifferences(const std::string& actual, const std::string& expected) {
  const auto lines = [](const std::string& text) {
    std::multiset<std::string> found;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = std::min(text.find("\r\n", at), text.size());
      found.insert(text.substr(at, end - at));
      at = end + 2;
    }
    return found;
  };
  const std::multiset<std::string> have = lines(actual);
  const std::multiset<std::string> want = lines(expected);
  std::vector<std::string> missing, besides;
  std::set_difference(want.begin(), want.end(), have.begin(), have.end(),
                      std::back_inserter(missing));
  std::set_difference(have.begin(), have.end(), want.begin(), want.end(),
                      std::back_inserter(besides));
  const auto named = [](const std::vector<std::string>& some) {
    std::string text;
    for (std::size_t i = 0; i < some.size() && i < 8; ++i) {
      const std::string& line = some[i];
      text += " " + line.substr(0, 12) + (line.size() > 104 ? std::string(1, line[104]) : "?");
    }
    return text + (some.size() > 8 ? " ..." : "");
  };
  return std::to_string(missing.size()) + " lines missing:" + named(missing) + "; " +
         std::to_string(besides.size()) + " besides:" + named(besides);
}

struct FreeRunningCase {
  std::string name;
  Way way;
  friend void PrintTo(const FreeRunningCase& c, std::ostream* out) { *out << c.name; }
};

class FreeRunningBoard : public ::testing::TestWithParam<FreeRunningCase> {};

// The board writes at random moments while runs for several callers follow
// one another: at the end every line it wrote is in the directory once,
// after the entries and in the order written (a line a run carried over
// from the directory it swapped out comes after those the board wrote into
// the new one before the carry), and each caller's entries went on one list
// only.
TEST_P(FreeRunningBoard, KeepsEveryLineAndListsEachEntryOnce) {
  const FreeRunningCase& c = GetParam();
  Board board(MemoryScratchFolder());
  const std::vector<std::string> callers = {"JOHN SMITH", "MARY JONES", "ANN LEE"};
  const std::vector<Entry> entries =
      ManyEntries(300, {"JOHN SMITH", "MARY JONES", "ANN LEE", "BOB KING"});
  board.WriteDirectory(DirectoryText(entries));
  const std::vector<std::string> first_names = {"JOHN", "MARY", "ANN"};
  const std::vector<std::string> last_names = {"SMITH", "JONES", "LEE"};
  for (std::size_t i = 0; i < callers.size(); ++i) {
    WriteFile(board.Host("board/dorinfo" + std::to_string(i) + ".def"),
              DoorInfo(first_names[i], last_names[i]));
  }

  RunGate gate;
  std::atomic<bool> stop{false};
  std::string written;  // every line the board added, in order
  // For each line the board rewrote in place after, the earlier lines that
  // were not there yet (on their way from another file), with the run it
  // met and the file it wrote.
  struct Missing {
    int round;
    ino_t file;
    std::vector<int> lines;
  };
  std::map<int, Missing> came_before;
  std::atomic<int> round_going{-1};
  std::string failed;  // what went wrong on the board's side
  int retries = 0;     // writes started over: a run had replaced the directory meanwhile
  std::thread writer([&] {
    std::mt19937 random(7);
    // A run's scan and copy-back take a fraction of a millisecond here:
    // dense bursts, so that writes land close to the swaps, and quiet
    // spells, so that some runs meet no write at all.
    std::uniform_int_distribution<int> pause_us(0, 500);
    for (int number = 1; !stop; ++number) {
      const bool quiet = number % 50 == 0;
      std::this_thread::sleep_for(std::chrono::microseconds(quiet ? 20000 : pause_us(random)));
      const std::string line = BoardLine(number);
      std::vector<int> missing;
      int round = -1;
      ino_t file = 0;
      failed = c.way == Way::kRenameIn
                   ? RenameInWithoutLosing(board.DirectoryFile(), BesideFile(board), line, retries)
                   : RewriteInPlace(gate, board.DirectoryFile(), line, number, missing, [&] {
                       round = round_going;
                       struct stat info;
                       if (stat(board.DirectoryFile().c_str(), &info) == 0) file = info.st_ino;
                     });
      if (!failed.empty()) return;
      written += line;
      if (!missing.empty()) came_before[number] = {round, file, std::move(missing)};
    }
  });
  // The board stops with the test, whichever way it ends.
  struct StopBoard {
    std::atomic<bool>& stop;
    std::thread& writer;
    ~StopBoard() {
      stop = true;
      if (writer.joinable()) writer.join();
    }
  } stop_board{stop, writer};

  std::set<std::string> took;
  int replaced = 0, refused = 0;
  std::map<int, ino_t> survivor;  // the directory's file once each run was over
  for (int round = 0; round < 150 && !HasFatalFailure(); ++round) {
    const std::size_t who = static_cast<std::size_t>(round) % callers.size();
    ProgramOptions options;
    options.cwd = board.Host("cwd");
    options.env = {{"PAKLIST_DRIVE_C", board.Root()}};
    options.press_keys = true;
    round_going = round;
    const ProgramRun run = gate.Run([&] {
      return RunPaklist(
          {"/CFG:C:\\BOARD\\PAKLIST.CFG", "/DOR:C:\\BOARD\\DORINFO" + std::to_string(who) + ".DEF"},
          options);
    });
    SCOPED_TRACE("run " + std::to_string(round) + " for " + callers[who]);
    struct stat after;
    if (stat(board.DirectoryFile().c_str(), &after) == 0) survivor[round] = after.st_ino;
    ASSERT_TRUE(run.status == 0 || run.status == 8) << run.status << run.out << run.err;
    if (run.status == 0) {
      ++replaced;
      // Listed by the first run that went through for the caller, and by no
      // other.
      if (took.insert(callers[who]).second) {
        EXPECT_TRUE(FileHolds(board.ListFile(), ListText(entries, callers[who])));
      } else {
        EXPECT_FALSE(Exists(board.ListFile())) << "entries listed a second time";
      }
    } else {
      ++refused;
      EXPECT_THAT(run.out, HasSubstr(kCopyBackFailed));
      EXPECT_THAT(run.err, HasSubstr("written by another program during the run; left as it is"));
      EXPECT_FALSE(Exists(board.ListFile()));
    }
    std::filesystem::remove(board.ListFile());  // as the packer takes it
    std::filesystem::remove(board.RecordFile());
  }
  stop = true;
  writer.join();
  ASSERT_EQ(failed, "") << "the board could not write";

  // The board's lines stand as it wrote them, but for those a run carried
  // from one file to the other: a line missing from the file the board
  // wrote stands after the last line written there while it was on its
  // way, when that file is the one the run left as the directory (carried
  // over, or carried back after a swap put back). Written to the file that
  // did not stay, it is the board's own line that is carried, to the end.
  std::map<int, int> carried_after;
  for (const auto& [number, missing] : came_before) {
    const auto stayed = survivor.find(missing.round);
    if (stayed == survivor.end() || stayed->second != missing.file) continue;
    for (const int late : missing.lines) carried_after[late] = number;
  }
  std::map<int, std::vector<int>> followed_by;
  for (const auto& [late, number] : carried_after) followed_by[number].push_back(late);
  std::string board_lines;
  const std::function<void(int)> place = [&](int number) {
    board_lines += BoardLine(number);
    for (const int late : followed_by[number]) place(late);
  };
  const int lines_written = static_cast<int>(written.size() / BoardLine(1).size());
  for (int number = 1; number <= lines_written; ++number) {
    if (!carried_after.contains(number)) place(number);
  }
  ASSERT_EQ(board_lines.size(), written.size());
  const std::string expected = DirectoryText(entries, took) + board_lines;
  const std::optional<std::string> final_directory = ReadFile(board.DirectoryFile());
  ASSERT_TRUE(final_directory.has_value());
  EXPECT_TRUE(*final_directory == expected)
      << final_directory->size() << " bytes, " << expected.size() << " expected; "
      << LineDifferences(*final_directory, expected);
  EXPECT_THAT(TemporaryFilesIn(board.Host("files")), IsEmpty());
  EXPECT_FALSE(Exists(BesideFile(board)));
  std::cout << "[ figures  ] " << lines_written << " lines written over " << replaced + refused
            << " runs: " << replaced << " replaced the directory, " << refused
            << " left it to the board; " << retries
            << " writes started over after a run had replaced the directory; "
            << carried_after.size() << " lines carried over after a later one\n";
  EXPECT_GE(replaced, 1) << "no run met a quiet moment";
  EXPECT_GE(refused, 1) << "no run met a write";
}

const FreeRunningCase kFreeRunning[] = {
    {.name = "RenamingNewVersionsIn", .way = Way::kRenameIn},
    {.name = "RewritingInPlace", .way = Way::kRewriteInPlace},
};

INSTANTIATE_TEST_SUITE_P(BoardWriting, FreeRunningBoard, ::testing::ValuesIn(kFreeRunning),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace paklist::testing
