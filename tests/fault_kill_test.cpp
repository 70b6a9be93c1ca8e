// SPDX-License-Identifier: MIT
// kill -9 at points spread over whole runs on a directory of several
// megabytes: after each kill the directory holds its old or its new content,
// byte for byte, and the next run does the job and leaves no temporary file.
// The same at every system call of an undo.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/board.h"
#include "support/fault_board.h"
#include "support/rotation_watch.h"
#include "support/traced_run.h"

namespace paklist::testing {
namespace {

using ::testing::IsEmpty;
using Phase = RotationWatch::Phase;

const std::string kCaller = "JOHN SMITH";
constexpr int kEntries = 50000;  // about 5.3 MB
// Kills at delays spread evenly over the measured length of a run.
constexpr int kTimedKills = 40;

const char* PhaseName(Phase phase) {
  switch (phase) {
    case Phase::kBeforeBackup: return "before the backup";
    case Phase::kBackupCopy: return "in the backup copy";
    case Phase::kScan: return "in the scan";
    case Phase::kCopyBackCopy: return "in the copy-back copy";
    case Phase::kReplaced: return "after the copy-back's rename";
  }
  return "?";
}

// How many kills fell in each phase, for the log.
std::string KillFigures(const std::map<Phase, int>& kills) {
  std::string figures;
  for (const auto& [phase, count] : kills) {
    figures += std::string(PhaseName(phase)) + ": " + std::to_string(count) + "; ";
  }
  return figures;
}

// Whether system call `number` starts a thread of the program.
bool StartsThread(long number) {
#ifdef SYS_clone3
  if (number == SYS_clone3) return true;
#endif
  return number == SYS_clone;
}

// Whether it is the wait for the backup's thread.
bool IsWait(long number) {
#ifdef SYS_poll
  if (number == SYS_poll) return true;
#endif
  return number == SYS_ppoll;
}

// Entries for many callers, a few of them waiting for this one, as a
// caller's personal files are.
std::vector<Entry> CallersEntries() {
  std::vector<Entry> entries = ManyEntries(
      kEntries, {"MARY JONES", "ANN LEE", "BOB KING", "SUE WEST", "TOM HILL", "EVE STONE"});
  for (std::size_t i = 17; i < entries.size(); i += kEntries / 25) {
    entries[i].addressee = kCaller;
    entries[i].flag = '*';
  }
  return entries;
}

class KillRun : public ::testing::Test {
 protected:
  KillRun()
      : board_(MemoryScratchFolder()),
        entries_(CallersEntries()),
        old_(DirectoryText(entries_)),
        new_(DirectoryText(entries_, {kCaller})),
        list_(ListText(entries_, kCaller)) {
    board_.WriteDirectory(old_);
  }

  ProgramOptions Options() const {
    ProgramOptions options;
    options.cwd = board_.Host("cwd");
    options.env = {{"PAKLIST_DRIVE_C", board_.Root()}};
    return options;
  }

  // After a kill: the directory is the old or the new one (the new one
  // exactly when `replaced`, where that is known), and the next run does
  // the whole job. Puts the old directory back for the next kill.
  void CheckAfterKill(const std::string& point, std::optional<bool> replaced) {
    SCOPED_TRACE(point);
    const bool is_old = FileHolds(board_.DirectoryFile(), old_);
    const bool is_new = !is_old && FileHolds(board_.DirectoryFile(), new_);
    ASSERT_TRUE(is_old || is_new) << "the directory is torn or gone";
    if (replaced) {
      EXPECT_EQ(is_new, *replaced);
    }
    // No list, or this caller's whole list: never a part of one. With the
    // directory old, its entries are listed again next time: a duplicate,
    // never a loss.
    if (Exists(board_.ListFile())) {
      EXPECT_TRUE(FileHolds(board_.ListFile(), list_)) << "a part of a list";
    } else {
      EXPECT_FALSE(is_new) << "the entries are marked taken, and no list names them";
    }
    // Marked entries can be taken back: their delivery record is in place.
    if (is_new) {
      EXPECT_TRUE(Exists(board_.RecordFile())) << "marked entries and no record";
    }

    const ProgramRun next = board_.Run();
    EXPECT_EQ(next.status, 0) << next.out << next.err;
    EXPECT_TRUE(FileHolds(board_.DirectoryFile(), new_)) << "the next run did not finish";
    // The next run lists what the killed one did not take over.
    if (is_old) {
      EXPECT_TRUE(FileHolds(board_.ListFile(), list_));
    } else {
      EXPECT_FALSE(Exists(board_.ListFile()));
    }
    EXPECT_THAT(TemporaryFilesIn(board_.Host("files")), IsEmpty());
    EXPECT_THAT(TemporaryFilesIn(board_.Host("cwd")), IsEmpty());
    board_.WriteDirectory(old_);
    // As the packer takes it: every run starts from the same board, so
    // system call k of one run is system call k of the next.
    std::filesystem::remove(board_.ListFile());
    std::filesystem::remove(board_.RecordFile());
  }

  Board board_;
  const std::vector<Entry> entries_;
  const std::string old_;
  const std::string new_;
  const std::string list_;
};

TEST_F(KillRun, AtEverySystemCallOfARun) {
  if (const std::string why = TracingRefusal(); !why.empty()) {
    GTEST_SKIP() << "can't stop the run at its system calls: " << why;
  }
  // The program's own work starts with its banner; what comes before is
  // the loading of the binary.
  const std::string marker(kBannerTranscript.substr(0, kBannerTranscript.find('\n')));
  // A board keeps PAKLIST.OLD and PAKLIST.NEW between runs; the first run
  // on a new one looks for them at more length than any run after it.
  ASSERT_EQ(board_.Run().status, 0);
  board_.WriteDirectory(old_);
  std::filesystem::remove(board_.ListFile());
  std::filesystem::remove(board_.RecordFile());
  const TracedRun whole = TracePaklist(Board::StandardArgs(), Options(), marker,
                                       [](const SyscallStop&) { return TraceAction::kContinue; });
  ASSERT_EQ(whole.run.status, 0) << whole.run.out << whole.run.err;
  ASSERT_TRUE(FileHolds(board_.DirectoryFile(), new_));
  board_.WriteDirectory(old_);
  const int steps = whole.counted;
  ASSERT_GE(steps, 100) << "too few system calls for 100 kill points";

  std::map<Phase, int> kills;
  for (const TracePoint& point : whole.points) {
    if (HasFailure()) break;
    RotationWatch watch;
    Phase at = Phase::kBeforeBackup;
    const TracedRun killed =
        TracePaklist(Board::StandardArgs(), Options(), marker, [&](const SyscallStop& stop) {
          const Phase phase = watch.See(stop);
          if (!stop.At(point)) return TraceAction::kContinue;
          at = phase;
          return TraceAction::kKill;
        });
    ASSERT_TRUE(killed.killed) << "the run ended before " << PointName(point);
    ASSERT_EQ(killed.run.status, 128 + 9);
    ++kills[at];
    CheckAfterKill(
        "killed at " + PointName(point) + " of " + std::to_string(steps) + ", " + PhaseName(at),
        at == Phase::kReplaced);
  }

  const std::string figures = KillFigures(kills);
  RecordProperty("kills", figures);
  std::cout << "[ figures  ] " << steps << " kills (" << ThreadFigures(whole.points)
            << "): " << figures << "\n";
  // Both copies were hit inside, between their temporary file and its rename.
  EXPECT_GE(kills[Phase::kBackupCopy], 3) << figures;
  EXPECT_GE(kills[Phase::kCopyBackCopy], 3) << figures;
  EXPECT_GE(kills[Phase::kReplaced], 1) << figures;
}

// The overlap: the backup's thread held at the entry of its flush, the run
// killed at calls its own thread makes meanwhile, from the start of the
// backup's thread to the run's wait for it (spread evenly over them; a call
// that comes before the flush is held waits for it). The directory is the
// old one each time, and the next run does the job.
TEST_F(KillRun, BesideTheBackupsFlush) {
  if (const std::string why = TracingRefusal(); !why.empty()) {
    GTEST_SKIP() << "can't stop the run at its system calls: " << why;
  }
  constexpr std::size_t kKills = 40;
  const std::string marker(kBannerTranscript.substr(0, kBannerTranscript.find('\n')));
  ASSERT_EQ(board_.Run().status, 0);
  board_.WriteDirectory(old_);
  std::filesystem::remove(board_.ListFile());
  std::filesystem::remove(board_.RecordFile());
  std::vector<std::pair<TracePoint, long>> calls;
  const TracedRun whole =
      TracePaklist(Board::StandardArgs(), Options(), marker, [&](const SyscallStop& stop) {
        if (stop.index > 0) calls.emplace_back(stop.Point(), stop.number);
        return TraceAction::kContinue;
      });
  ASSERT_EQ(whole.run.status, 0) << whole.run.out << whole.run.err;
  board_.WriteDirectory(old_);
  std::filesystem::remove(board_.ListFile());
  std::filesystem::remove(board_.RecordFile());

  std::optional<TracePoint> flush;
  std::vector<TracePoint> beside;  // the run's own calls from the thread's start to its wait
  bool started = false;
  bool waiting = false;
  for (const auto& [point, number] : calls) {
    if (point.thread == 1 && number == SYS_fsync && !flush) flush = point;
    if (point.thread != 0 || waiting) continue;
    if (StartsThread(number)) {
      started = true;
    } else if (started && IsWait(number)) {
      waiting = true;
    } else if (started) {
      beside.push_back(point);
    }
  }
  ASSERT_TRUE(flush) << "the backup's thread made no flush";
  ASSERT_TRUE(waiting) << "the run never waited for the backup's thread";
  ASSERT_GE(beside.size(), kKills) << "too few calls beside the backup's thread";

  int kills = 0;
  for (std::size_t i = 0; i < kKills && !HasFailure(); ++i) {
    const TracePoint& point = beside[i * (beside.size() - 1) / (kKills - 1)];
    bool held = false;
    const TracedRun killed =
        TracePaklist(Board::StandardArgs(), Options(), marker, [&](const SyscallStop& stop) {
          if (stop.At(*flush)) {
            held = true;
            return TraceAction::Hold();
          }
          if (!stop.At(point)) return TraceAction::kContinue;
          // The kill waits for the backup's thread to reach its flush.
          return held ? TraceAction::kKill : TraceAction::Postpone();
        });
    ASSERT_TRUE(killed.killed) << "the run ended before " << PointName(point);
    kills += held ? 1 : 0;
    CheckAfterKill("killed at " + PointName(point) + (held ? ", the backup's flush held" : ""),
                   false);
  }
  RecordProperty("kills_beside_the_flush", kills);
  std::cout << "[ figures  ] " << kKills << " kills over " << beside.size()
            << " calls beside the backup's thread, " << kills << " with its flush held\n";
  EXPECT_EQ(kills, static_cast<int>(kKills)) << "a kill came before the flush was held";
}

TEST_F(KillRun, AtDelaysSpreadOverARun) {
  // The length of a whole run, the middle one of three.
  std::vector<std::chrono::milliseconds> lengths;
  for (int i = 0; i < 3; ++i) {
    const ProgramRun run = board_.Run();
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    lengths.push_back(run.elapsed);
    board_.WriteDirectory(old_);
  }
  std::sort(lengths.begin(), lengths.end());
  const auto length = std::chrono::duration_cast<std::chrono::microseconds>(lengths[1]);

  int killed_count = 0;
  for (int i = 0; i < kTimedKills && !HasFailure(); ++i) {
    const auto delay = length * (2 * i + 1) / (2 * kTimedKills);
    bool killed = false;
    const ProgramRun run = RunPaklistKilledAfter(Board::StandardArgs(), Options(), delay, &killed);
    if (!killed) {
      ASSERT_EQ(run.status, 0) << run.out << run.err;
    }
    killed_count += killed ? 1 : 0;
    CheckAfterKill("killed after " + std::to_string(delay.count()) + " us of " +
                       std::to_string(length.count()),
                   killed ? std::nullopt : std::optional<bool>(true));
  }
  RecordProperty("timed_kills", killed_count);
  std::cout << "[ figures  ] " << killed_count << " of " << kTimedKills
            << " timed kills landed in a run of " << length.count() << " us\n";
  // Most delays are shorter than a run; a slow machine only makes more land.
  EXPECT_GE(killed_count, kTimedKills / 4);
}

// An undo of a delivery on a smaller board, killed at each of its system
// calls. The invariant: an entry is marked taken in the live directory only
// if the list that names it reaches the packer; after an undo an entry put
// back is "*", and its list is gone.
class KillUndo : public ::testing::Test {
 protected:
  static constexpr int kUndoEntries = 3000;

  KillUndo() : board_(MemoryScratchFolder()) {
    std::vector<Entry> entries = ManyEntries(kUndoEntries, {"MARY JONES", "ANN LEE"});
    for (std::size_t i = 5; i < entries.size(); i += kUndoEntries / 6) {
      entries[i] = {entries[i].name, kCaller, '*'};
    }
    waiting_ = DirectoryText(entries);
    taken_ = DirectoryText(entries, {kCaller});
    list_ = ListText(entries, kCaller);
  }

  ProgramOptions Options() const {
    ProgramOptions options;
    options.cwd = board_.Host("cwd");
    options.env = {{"PAKLIST_DRIVE_C", board_.Root()}};
    return options;
  }

  static std::vector<std::string> UndoArgs() {
    std::vector<std::string> args = Board::StandardArgs();
    args.insert(args.begin(), "--undo");
    return args;
  }

  // The board as a run that delivered left it.
  void Delivered() const {
    std::filesystem::remove(board_.DirectoryFile());
    WriteFile(board_.DirectoryFile(), taken_);
    WriteFile(board_.ListFile(), list_);
    WriteFile(board_.RecordFile(), record_);
  }

  // After a kill: the directory is the delivered one or the one put back,
  // never torn; while its entries are marked, their list and its record
  // are there, whole, so the undo can be called again. An undo then a run
  // finish the job from either state.
  void CheckAfterKill(const std::string& point, bool replaced) {
    SCOPED_TRACE(point);
    const bool marked = FileHolds(board_.DirectoryFile(), taken_);
    const bool put_back = !marked && FileHolds(board_.DirectoryFile(), waiting_);
    ASSERT_TRUE(marked || put_back) << "the directory is torn or gone";
    EXPECT_EQ(put_back, replaced);
    if (marked) {
      EXPECT_TRUE(FileHolds(board_.ListFile(), list_)) << "marked entries and no whole list";
      EXPECT_TRUE(FileHolds(board_.RecordFile(), record_)) << "marked entries and no record";
    } else if (Exists(board_.ListFile())) {
      // Killed after the swap, before the list went: the entries wait, so
      // the list can only send them twice, never lose one.
      EXPECT_TRUE(FileHolds(board_.ListFile(), list_)) << "a part of a list";
    }
    const ProgramRun undo = board_.Run(UndoArgs());
    EXPECT_TRUE(undo.status == 0 || (put_back && undo.status == 9)) << undo.err;
    EXPECT_TRUE(FileHolds(board_.DirectoryFile(), waiting_)) << "the undo did not finish";
    EXPECT_FALSE(Exists(board_.ListFile()));
    EXPECT_FALSE(Exists(board_.RecordFile()));
    const ProgramRun run = board_.Run();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(FileHolds(board_.ListFile(), list_)) << "the next run did not deliver again";
    EXPECT_TRUE(FileHolds(board_.DirectoryFile(), taken_));
    EXPECT_THAT(TemporaryFilesIn(board_.Host("files")), IsEmpty());
    EXPECT_THAT(TemporaryFilesIn(board_.Host("cwd")), IsEmpty());
    Delivered();
  }

  Board board_;
  std::string waiting_;
  std::string taken_;
  std::string list_;
  std::string record_;
};

TEST_F(KillUndo, AtEverySystemCallOfAnUndo) {
  if (const std::string why = TracingRefusal(); !why.empty()) {
    GTEST_SKIP() << "can't stop the undo at its system calls: " << why;
  }
  board_.WriteDirectory(waiting_);
  ASSERT_EQ(board_.Run().status, 0);
  ASSERT_TRUE(FileHolds(board_.DirectoryFile(), taken_));
  record_ = ReadFile(board_.RecordFile()).value_or("");
  ASSERT_FALSE(record_.empty());
  // The first undo on the board, and the one every kill is measured by.
  ASSERT_EQ(board_.Run(UndoArgs()).status, 0);
  Delivered();
  // From its first call: an undo shows no banner to count from.
  const TracedRun whole = TracePaklist(UndoArgs(), Options(), "",
                                       [](const SyscallStop&) { return TraceAction::kContinue; });
  ASSERT_EQ(whole.run.status, 0) << whole.run.out << whole.run.err;
  ASSERT_TRUE(FileHolds(board_.DirectoryFile(), waiting_));
  Delivered();
  const int steps = whole.counted;

  std::map<Phase, int> kills;
  for (const TracePoint& point : whole.points) {
    if (HasFailure()) break;
    RotationWatch watch;
    Phase at = Phase::kBeforeBackup;
    const TracedRun killed = TracePaklist(UndoArgs(), Options(), "", [&](const SyscallStop& stop) {
      const Phase phase = watch.See(stop);
      if (!stop.At(point)) return TraceAction::kContinue;
      at = phase;
      return TraceAction::kKill;
    });
    ASSERT_TRUE(killed.killed) << "the undo ended before " << PointName(point);
    ++kills[at];
    CheckAfterKill(
        "killed at " + PointName(point) + " of " + std::to_string(steps) + ", " + PhaseName(at),
        at == Phase::kReplaced);
  }

  const std::string figures = KillFigures(kills);
  RecordProperty("undo_kills", figures);
  std::cout << "[ figures  ] " << steps << " kills of an undo (" << ThreadFigures(whole.points)
            << "): " << figures << "\n";
  EXPECT_GE(kills[Phase::kBackupCopy], 3) << figures;
  EXPECT_GE(kills[Phase::kCopyBackCopy], 3) << figures;
  EXPECT_GE(kills[Phase::kReplaced], 1) << figures;
}

}  // namespace
}  // namespace paklist::testing
