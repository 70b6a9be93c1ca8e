// SPDX-License-Identifier: MIT
// Taken means delivered: an entry is marked taken in the live directory only
// if the caller's list that names it reaches the packer. A run commits when
// its copy-back swaps the new directory in. A signal at any system call of a
// run, or an error at any call once the list is being written, must leave
// one of two states: no list (under its temporary name or its own) and the
// directory as the board left it, with a status that is not 0; or the list
// whole, the directory marked and status 0. The next run then does the rest
// of the job.
//
// The log says which: a run stopped by a signal before the commit ends with
// one line that names it, and one stopped after it finishes, with status 0.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "services/durable_copy.h"
#include "support/board.h"
#include "support/fault_board.h"
#include "support/rotation_watch.h"
#include "support/scratch_mount.h"
#include "support/spawned_run.h"
#include "support/traced_run.h"

namespace paklist::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

const std::string kCaller = "JOHN SMITH";
constexpr std::string_view kCopyBackFailed =
    "PAKLIST had problems copying PAKLIST.NEW as C:\\FILES\\PERSONAL.FMS\n";

// A few hundred entries for other callers and five waiting for this one:
// about 140 system calls a run, a few milliseconds each traced.
std::vector<Entry> CallersEntries(int count = 300) {
  std::vector<Entry> entries =
      ManyEntries(count, {"MARY JONES", "ANN LEE", "BOB KING", "SUE WEST", "TOM HILL"});
  for (std::size_t i = 11; i < entries.size(); i += 60)
    entries[i] = {entries[i].name, kCaller, '*'};
  return entries;
}

std::string Marker() {
  return std::string(kBannerTranscript.substr(0, kBannerTranscript.find('\n')));
}

// Where a run stands as a system call is about to run.
enum class Stretch {
  kBeforeBackup,
  kBackupCopy,
  kScan,          // up to the list's rename into place
  kListInPlace,   // the list renamed, the copy-back not begun
  kCopyBackCopy,  // the copy-back's new file made, not yet swapped in
  kSwap,          // the swap itself
  kReplaced,      // the swap has run: the run has committed
};

const char* StretchName(Stretch stretch) {
  switch (stretch) {
    case Stretch::kBeforeBackup: return "before the backup";
    case Stretch::kBackupCopy: return "in the backup copy";
    case Stretch::kScan: return "in the scan";
    case Stretch::kListInPlace: return "after the list's rename";
    case Stretch::kCopyBackCopy: return "in the copy-back copy";
    case Stretch::kSwap: return "the swap";
    case Stretch::kReplaced: return "after the swap";
  }
  return "?";
}

// The path a call names (the old name of a rename), or empty.
std::string PathOf(const SyscallStop& stop) {
  int argument = -1;
  switch (stop.number) {
#ifdef SYS_open
    case SYS_open:
#endif
#ifdef SYS_rename
    case SYS_rename:
#endif
#ifdef SYS_unlink
    case SYS_unlink:
#endif
    case SYS_truncate: argument = 0; break;
    case SYS_openat:
    case SYS_renameat:
    case SYS_renameat2:
    case SYS_unlinkat:
    case SYS_statx:
#ifdef SYS_newfstatat
    case SYS_newfstatat:
#endif
      argument = 1;
      break;
    default: return {};
  }
  return ReadTracedString(stop.pid, stop.args[static_cast<std::size_t>(argument)]);
}

// What the call works on, for the reports: the name it takes, or the file
// its descriptor is open on.
std::string TargetOf(const SyscallStop& stop) {
  if (std::string path = PathOf(stop); !path.empty()) {
    return std::filesystem::path(path).filename().string();
  }
  switch (stop.number) {
    case SYS_close:
    case SYS_fsync:
    case SYS_fdatasync:
    case SYS_read:
    case SYS_write:
    case SYS_pread64:
    case SYS_pwrite64:
    case SYS_fchown:
    case SYS_fchmod:
    case SYS_ftruncate:
    case SYS_lseek:
    case SYS_fcntl:
    case SYS_flistxattr:
    case SYS_fgetxattr:
    case SYS_fsetxattr:
    case SYS_copy_file_range:
#ifdef SYS_newfstatat
    case SYS_newfstatat:  // of a descriptor: the path is empty
#endif
      break;
    default: return {};
  }
  const auto fd = static_cast<int>(stop.args[0]);
  if (fd == STDOUT_FILENO) return "standard output";
  if (fd == STDERR_FILENO) return "standard error";
  std::error_code failed;
  const std::filesystem::path open_on = std::filesystem::read_symlink(
      "/proc/" + std::to_string(stop.pid) + "/fd/" + std::to_string(fd), failed);
  if (failed) return {};
  const std::string name = open_on.filename().string();
  return name.empty() ? open_on.string() : name;
}

bool Renames(const SyscallStop& stop) {
#ifdef SYS_rename
  if (stop.number == SYS_rename) return true;
#endif
  return stop.number == SYS_renameat || stop.number == SYS_renameat2;
}

// Follows a traced run through its stretches: the rotation's by its watch,
// the list's rename by the list's temporary name.
class CommitWatch {
 public:
  // The stretch the stopped call belongs to.
  Stretch See(const SyscallStop& stop) {
    const Stretch before = Now();
    rotation_.See(stop);
    // The list is in place once its record, renamed after it, is.
    if (Renames(stop) && PathOf(stop).ends_with("/.PAKLIST.DLV.paklist-tmp")) list_placed_ = true;
    return before != Stretch::kReplaced && Now() == Stretch::kReplaced ? Stretch::kSwap : before;
  }

  Stretch Now() const {
    switch (rotation_.Now()) {
      case RotationWatch::Phase::kBeforeBackup: return Stretch::kBeforeBackup;
      case RotationWatch::Phase::kBackupCopy: return Stretch::kBackupCopy;
      case RotationWatch::Phase::kScan:
        return list_placed_ ? Stretch::kListInPlace : Stretch::kScan;
      case RotationWatch::Phase::kCopyBackCopy: return Stretch::kCopyBackCopy;
      case RotationWatch::Phase::kReplaced: return Stretch::kReplaced;
    }
    return Stretch::kBeforeBackup;
  }

 private:
  RotationWatch rotation_;
  bool list_placed_ = false;
};

// One system call of the undisturbed run, for the reports.
struct Call {
  TracePoint point;
  long number;
  std::string target;  // the name it takes or the file it works on, if any
  Stretch stretch;
  bool runtime = false;  // made by a sanitizer's runtime, not by the program
};

// The program makes no pipe and has none but its standard streams; a
// sanitized build's runtime makes one and writes to it to learn whether
// memory can be read. Nor does it ask for a signal stack or the processors
// it may run on, as that runtime does for each thread it sees start. An
// error there is the runtime's, not the program's.
bool IsRuntimeCall(const SyscallStop& stop, std::string_view target) {
  return stop.number == SYS_pipe2 || stop.number == SYS_pipe || stop.number == SYS_sigaltstack ||
         stop.number == SYS_sched_getaffinity ||
         (stop.args[0] > STDERR_FILENO && target.starts_with("pipe:"));
}

std::string Describe(const Call& call) {
  std::string text = PointName(call.point) + " (" + SyscallName(call.number);
  if (!call.target.empty()) text += " " + call.target;
  return text + ", " + StretchName(call.stretch) + ")";
}

// What a run left, as the board and the packer see it. A run may leave one
// of the caller's entries waiting and unlisted (its file could not be
// looked at): "marked" is then the entries it marked, "the list" theirs.
enum class State {
  kAsTheBoardLeftIt,    // no list, nothing marked, status not 0: sound
  kDelivered,           // the list of the marked entries, status 0: sound
  kMarkedWithoutList,   // entries taken, and no list (or no record) names them
  kMarkedNotPacked,     // list and marks, but a status the board does not pack on
  kListLeftUnmarked,    // a list, or its temporary file, of entries still waiting
  kUnmarkedStatusZero,  // nothing done, and status 0 says it was
  kWrongList,           // a list that is not the list of the marked entries
  kTorn,                // the directory is not the old one with some entries marked
};

const char* StateName(State state) {
  switch (state) {
    case State::kAsTheBoardLeftIt: return "left as the board had it";
    case State::kDelivered: return "delivered";
    case State::kMarkedWithoutList: return "MARKED WITHOUT A LIST";
    case State::kMarkedNotPacked: return "MARKED, LIST KEPT, STATUS NOT 0";
    case State::kListLeftUnmarked: return "LIST LEFT, ENTRIES UNMARKED";
    case State::kUnmarkedStatusZero: return "UNMARKED, STATUS 0";
    case State::kWrongList: return "A LIST NOT OF THE MARKED ENTRIES";
    case State::kTorn: return "DIRECTORY TORN";
  }
  return "?";
}

// The outcomes of one sweep, tabled.
class Sweep {
 public:
  // `problems` empty: the point ended sound. `left`: a work file the run
  // left and the next run removed, a note only.
  void Add(State state, const std::string& point, const std::vector<std::string>& problems,
           const std::string& left) {
    ++counts_[state];
    ++points_;
    if (!problems.empty()) {
      std::string line = point + ": " + StateName(state);
      for (const std::string& problem : problems) line += "; " + problem;
      failed_.push_back(line);
    }
    if (!left.empty()) left_.push_back(point + ": " + left);
  }

  // Prints and records the table: how many points ended in each state,
  // which were unsound, and which left a work file for the next run.
  void Report(const std::string& what) const {
    std::string figures;
    for (const auto& [state, count] : counts_) {
      figures += std::string(StateName(state)) + ": " + std::to_string(count) + "; ";
    }
    figures += std::to_string(failed_.size()) + " unsound; " + std::to_string(left_.size()) +
               " left a work file the next run removed";
    std::string failed;
    for (const std::string& line : failed_) failed += line + "\n";
    std::string left;
    for (const std::string& line : left_) left += line + "\n";
    ::testing::Test::RecordProperty("points", points_);
    ::testing::Test::RecordProperty("outcomes", figures);
    ::testing::Test::RecordProperty("unsound", failed);
    ::testing::Test::RecordProperty("left_for_the_next_run", left);
    std::cout << "[ figures  ] " << what << " at " << points_ << " system calls: " << figures
              << "\n";
    for (const std::string& line : failed_) std::cout << "[ figures  ]   " << line << "\n";
    for (const std::string& line : left_) std::cout << "[ figures  ]   left: " << line << "\n";
  }

  int Count(State state) const {
    const auto found = counts_.find(state);
    return found == counts_.end() ? 0 : found->second;
  }
  const std::vector<std::string>& Failed() const { return failed_; }

 private:
  std::map<State, int> counts_;
  std::vector<std::string> failed_;
  std::vector<std::string> left_;
  int points_ = 0;
};

class CommitRun : public ::testing::Test {
 protected:
  explicit CommitRun(std::vector<Entry> entries = CallersEntries())
      : board_(MemoryScratchFolder()),
        entries_(std::move(entries)),
        old_(DirectoryText(entries_)),
        new_(DirectoryText(entries_, {kCaller})),
        list_(ListText(entries_, kCaller)) {
    options_.cwd = board_.Host("cwd");
    options_.env = {{"PAKLIST_DRIVE_C", board_.Root()}};
    options_.press_keys = true;  // a failed stage ends in the error exit's pause
  }

  void SetUp() override {
    if (const std::string why = InjectionRefusal(); !why.empty()) {
      GTEST_SKIP() << "can't act on the run's system calls: " << why;
    }
    // A board keeps PAKLIST.OLD, PAKLIST.NEW and PAKLIST.LCK between runs;
    // the first run on a new one looks for them at more length.
    Reset();
    ASSERT_EQ(board_.Run().status, 0);
    Reset();
    CommitWatch watch;
    const TracedRun calm =
        TracePaklist(Board::StandardArgs(), options_, Marker(), [&](const SyscallStop& stop) {
          const Stretch stretch = watch.See(stop);
          if (stop.index == 0) return TraceAction::kContinue;
          std::string target = TargetOf(stop);
          const bool runtime = IsRuntimeCall(stop, target);
          if (list_written_ < 0 && stop.number == SYS_openat &&
              PathOf(stop).ends_with("/.PAKLIST.LST.paklist-tmp") &&
              (stop.args[2] & O_ACCMODE) != O_RDONLY) {
            list_written_ = static_cast<int>(calls_.size());
          }
          calls_.push_back({stop.Point(), stop.number, std::move(target), stretch, runtime});
          return TraceAction::kContinue;
        });
    ASSERT_EQ(calm.run.status, 0) << calm.run.out << calm.run.err;
    ASSERT_TRUE(FileHolds(board_.DirectoryFile(), new_));
    ASSERT_TRUE(FileHolds(board_.ListFile(), list_));
    ASSERT_GE(list_written_, 0) << "the list was never opened under its temporary name";
    ASSERT_EQ(calls_.back().stretch, Stretch::kReplaced);
    Reset();
  }

  // The board as every run starts from, so that system call k of one run
  // is system call k of the next.
  void Reset() {
    // A file of its own, whatever the run made of it.
    std::filesystem::remove(board_.DirectoryFile());
    board_.WriteDirectory(old_);
    for (const std::string& folder : {board_.Host("files"), board_.Host("cwd")}) {
      for (const std::string& name : TemporaryFilesIn(folder)) {
        std::filesystem::remove(std::filesystem::path(folder) / name);
      }
    }
    std::filesystem::remove(board_.ListFile());  // as the packer takes it
    std::filesystem::remove(board_.RecordFile());
  }

  // A traced run with `action` at `point`.
  TracedRun ActAt(const TracePoint& point, TraceAction action) {
    return TracePaklist(Board::StandardArgs(), options_, Marker(), [&](const SyscallStop& stop) {
      return stop.At(point) ? action : TraceAction::kContinue;
    });
  }

  // The caller's entries the directory has marked, or nothing when it is
  // not the old directory with some of them marked.
  std::optional<std::vector<Entry>> MarkedIn(const std::string& path) const {
    const std::optional<std::string> now = ReadFile(path);
    if (!now || now->size() != old_.size()) return std::nullopt;
    constexpr std::size_t kLine = 107;
    const std::string_view now_lines = *now;
    const std::string_view old_lines = old_;
    const std::string_view new_lines = new_;
    std::vector<Entry> marked;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const std::string_view line = now_lines.substr(i * kLine, kLine);
      if (line == old_lines.substr(i * kLine, kLine)) continue;
      if (line != new_lines.substr(i * kLine, kLine)) return std::nullopt;
      marked.push_back(entries_[i]);
    }
    return marked;
  }

  // Judges what a run left, lets the next run finish the job, and puts the
  // board back. `status_before` is what a run that did not commit must end
  // with (0: any status but 0).
  // `problems`: what the caller found wrong already.
  void Judge(Sweep& sweep, const std::string& point, const ProgramRun& run, int status_before,
             std::vector<std::string> problems = {}) {
    const std::optional<std::vector<Entry>> marked = MarkedIn(board_.DirectoryFile());
    const bool list = Exists(board_.ListFile());
    const bool temporary_list = Exists(TemporaryNameFor(board_.ListFile()));
    // The delivery record lives and goes with the list: an undo needs it
    // wherever entries are marked, and it is never left without them.
    const bool record = Exists(board_.RecordFile());
    const bool temporary_record = Exists(TemporaryNameFor(board_.RecordFile()));
    State state;
    if (!marked) {
      state = State::kTorn;
    } else if (marked->empty()) {
      if (list || temporary_list || record || temporary_record) {
        state = State::kListLeftUnmarked;
      } else {
        state = run.status == 0 ? State::kUnmarkedStatusZero : State::kAsTheBoardLeftIt;
      }
    } else if (!list || !record || temporary_record) {
      state = State::kMarkedWithoutList;
    } else if (!FileHolds(board_.ListFile(), ListText(*marked, kCaller))) {
      state = State::kWrongList;
    } else {
      state = run.status == 0 ? State::kDelivered : State::kMarkedNotPacked;
    }
    const bool sound = state == State::kAsTheBoardLeftIt || state == State::kDelivered;
    if (!sound ||
        (state == State::kAsTheBoardLeftIt && status_before != 0 && run.status != status_before)) {
      problems.insert(problems.begin(), "status " + std::to_string(run.status));
    }
    const std::vector<std::string> left = TemporaryFilesIn(board_.Host("files"));
    // What a run that replaced the directory could not clear away, it names.
    if (!left.empty() && run.status == 0 &&
        run.err.find("after the directory was replaced: ") == std::string::npos) {
      problems.push_back("left " + ::testing::PrintToString(left) + " without a word");
    }

    // The next run takes what this one left waiting, and only that.
    std::vector<Entry> waiting;
    for (const Entry& entry : entries_) {
      const bool taken = marked && std::any_of(marked->begin(), marked->end(), [&](const Entry& e) {
                           return e.name == entry.name;
                         });
      if (!taken) waiting.push_back(entry);
    }
    const std::string rest = ListText(waiting, kCaller);
    const ProgramRun next = board_.Run(Board::StandardArgs(), true);
    if (next.status != 0) {
      problems.push_back("the next run failed, status " + std::to_string(next.status) + ": " +
                         FirstLine(next.err));
    } else if (!FileHolds(board_.DirectoryFile(), new_)) {
      problems.emplace_back("the next run did not mark the entries");
    } else if (rest.empty() ? Exists(board_.ListFile()) : !FileHolds(board_.ListFile(), rest)) {
      problems.emplace_back("the next run's list is not of the entries left waiting");
    }
    if (!TemporaryFilesIn(board_.Host("files")).empty() ||
        !TemporaryFilesIn(board_.Host("cwd")).empty()) {
      problems.emplace_back("a temporary file after the next run");
    }
    if (!problems.empty() && !run.err.empty()) {
      problems.insert(problems.begin(), "it said: " + FirstLine(run.err));
    }
    sweep.Add(state, point, problems, left.empty() ? "" : ::testing::PrintToString(left));
    Reset();
  }

  static std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

  Board board_;
  const std::vector<Entry> entries_;
  const std::string old_;
  const std::string new_;
  const std::string list_;
  ProgramOptions options_;
  std::vector<Call> calls_;  // the undisturbed run's counted calls, in its order
  int list_written_ = -1;    // where in them the list's temporary file is opened
};

// --- A signal at every system call --------------------------------------------

struct SignalCase {
  int signal;
  SignalTiming timing;
  friend void PrintTo(const SignalCase& c, std::ostream* out) {
    *out << sigabbrev_np(c.signal)
         << (c.timing == SignalTiming::kBeforeTheCall ? " before" : " during");
  }
};

class CommitSignal : public CommitRun, public ::testing::WithParamInterface<SignalCase> {};

// Up to the last look at the break right before the swap, a signal ends the
// run with the directory as the board left it; from there on the swap goes
// through, and the run finishes.
TEST_P(CommitSignal, AtEverySystemCallLeavesASoundState) {
  const SignalCase& c = GetParam();
  Sweep sweep;
  for (const Call& call : calls_) {
    if (HasFatalFailure()) break;
    const TracedRun traced = ActAt(call.point, TraceAction::Signal(c.signal, c.timing));
    ASSERT_EQ(traced.signalled, 1) << "the run ended before " << PointName(call.point);
    // What the log says: a run the signal ended names it last; one that
    // finished after the commit never says it was ended.
    const std::string name = std::string("SIG") + sigabbrev_np(c.signal);
    std::vector<std::string> problems;
    if (traced.run.status == 128 + c.signal &&
        !traced.run.err.ends_with(": ended by " + name + "\n")) {
      problems.emplace_back("no line that says the signal ended it");
    }
    if (traced.run.status == 0 && traced.run.err.find(": ended by ") != std::string::npos) {
      problems.emplace_back("status 0, and a line that says the signal ended it");
    }
    Judge(sweep, std::string(sigabbrev_np(c.signal)) + " at " + Describe(call),
          // A call cut short may fail its stage instead of ending in the
          // break: any status but 0 then.
          traced.run, c.timing == SignalTiming::kBeforeTheCall ? 128 + c.signal : 0,
          std::move(problems));
  }
  std::vector<TracePoint> points;
  for (const Call& call : calls_) points.push_back(call.point);
  sweep.Report(std::string("SIG") + sigabbrev_np(c.signal) +
               (c.timing == SignalTiming::kBeforeTheCall ? " before" : " during") + " (" +
               ThreadFigures(points) + ")");
  EXPECT_THAT(sweep.Failed(), IsEmpty())
      << "A SIGNAL LEFT ENTRIES MARKED WITHOUT THEIR LIST, OR A LIST WITHOUT THE MARKS";
  // Both sound states were met: the sweep reached past the commit.
  EXPECT_GE(sweep.Count(State::kAsTheBoardLeftIt), 10);
  EXPECT_GE(sweep.Count(State::kDelivered), 5);
}

INSTANTIATE_TEST_SUITE_P(Signals, CommitSignal,
                         ::testing::Values(SignalCase{SIGTERM, SignalTiming::kBeforeTheCall},
                                           SignalCase{SIGHUP, SignalTiming::kBeforeTheCall},
                                           SignalCase{SIGINT, SignalTiming::kBeforeTheCall},
                                           // A call that waits (the output let go after the lock)
                                           // is cut short by it.
                                           SignalCase{SIGTERM, SignalTiming::kDuringTheCall}),
                         [](const auto& info) {
                           return std::string(sigabbrev_np(info.param.signal)) +
                                  (info.param.timing == SignalTiming::kBeforeTheCall ? "Before"
                                                                                     : "During");
                         });

// --- A second signal after the commit ----------------------------------------------

// Two signals right after the swap: the first only hurries the run, the
// second ends it at once, before its last lines and its exit screen, with
// the list kept and status 0; each has its line, and what was listed comes
// last.
TEST_F(CommitRun, ASecondSignalAfterTheSwapEndsTheRunAtOnceWithTheListKept) {
  // The swap and the first thread's two calls after it.
  std::vector<TracePoint> after;
  for (const Call& call : calls_) {
    if (!after.empty() && call.point.thread == 0 && after.size() < 3) after.push_back(call.point);
    if (after.empty() && call.stretch == Stretch::kSwap) after.push_back(call.point);
  }
  ASSERT_EQ(after.size(), 3u) << "the undisturbed run swapped nothing, or ended at once";
  const TracedRun traced =
      TracePaklist(Board::StandardArgs(), options_, Marker(), [&](const SyscallStop& stop) {
        return stop.At(after[1]) || stop.At(after[2]) ? TraceAction::Signal(SIGTERM)
                                                      : TraceAction::kContinue;
      });
  ASSERT_EQ(traced.signalled, 2);
  const ProgramRun& run = traced.run;
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, WithPid("paklist: copy-back: SIGTERM after the directory was replaced: "
                             "finishing\n"
                             "paklist: copy-back: SIGTERM again after the directory was replaced: "
                             "ending now; PAKLIST.LST stays\n" +
                                 DeliveryNotice(list_, kCaller),
                             run));
  EXPECT_TRUE(FileHolds(board_.DirectoryFile(), new_));
  EXPECT_TRUE(FileHolds(board_.ListFile(), list_));
  EXPECT_THAT(run.out, Not(HasSubstr("Thank you"))) << "it did not end at once";
  EXPECT_THAT(TemporaryFilesIn(board_.Host("files")), IsEmpty());
  EXPECT_THAT(TemporaryFilesIn(board_.Host("cwd")), IsEmpty());
}

// --- An error at every call once the list is being written ----------------------

// Calls that do no input or output: no disk's error can come from them.
// Among them the C library's own setting up of a thread (rseq,
// set_robust_list), which it takes to fail only when the machine is broken.
bool DoesIo(long number) {
  switch (number) {
    case SYS_rseq:
    case SYS_set_robust_list:
    case SYS_getpid:
    case SYS_geteuid:
    case SYS_getuid:
    case SYS_getegid:
    case SYS_getgid:
    case SYS_uname:
    case SYS_brk:
    case SYS_mmap:
    case SYS_munmap:
    case SYS_mremap:
    case SYS_mprotect:
    case SYS_madvise:
    case SYS_rt_sigaction:
    case SYS_rt_sigprocmask:
    case SYS_rt_sigreturn:
    case SYS_clock_gettime:
    case SYS_clock_nanosleep:
    case SYS_exit:
    case SYS_exit_group: return false;
    default: return true;
  }
}

class CommitError : public CommitRun, public ::testing::WithParamInterface<int> {};

// Before the swap an error fails its stage and leaves no list; after it
// (the folder's flush, the removal of what came out, the screen, the log)
// it is a notice, and the run ends with status 0.
TEST_P(CommitError, AtEveryCallFromTheListOnLeavesASoundState) {
  const int err = GetParam();
  Sweep sweep;
  int skipped = 0;
  std::vector<TracePoint> points;
  for (std::size_t i = static_cast<std::size_t>(list_written_); i < calls_.size(); ++i) {
    if (HasFatalFailure()) break;
    const Call& call = calls_[i];
    if (!DoesIo(call.number) || call.runtime) {
      ++skipped;
      continue;
    }
    points.push_back(call.point);
    const TracedRun traced = ActAt(call.point, TraceAction::Fail(err));
    ASSERT_EQ(traced.failed, 1) << "the run ended before " << PointName(call.point);
    Judge(sweep, std::string(strerrorname_np(err)) + " at " + Describe(call), traced.run, 0);
  }
  RecordProperty("calls_without_io", skipped);
  sweep.Report(std::string(strerrorname_np(err)) + " from the list's temporary file on (" +
               ThreadFigures(points) + "; " + std::to_string(skipped) +
               " calls without input or output, or of a sanitizer's runtime, left alone)");
  EXPECT_THAT(sweep.Failed(), IsEmpty())
      << "AN ERROR LEFT ENTRIES MARKED WITHOUT THEIR LIST, OR A LIST WITHOUT THE MARKS";
  EXPECT_GE(sweep.Count(State::kAsTheBoardLeftIt), 10);
  EXPECT_GE(sweep.Count(State::kDelivered), 1);
}

// The backup's copy and its flush go on in a thread of their own while the
// scan reads (for a directory of some hundreds of kilobytes and more), so
// its failure is known only later. At every call of that thread an error is
// still the backup's: status 4, no list, the directory as the board left it.
class BackupThreadError : public CommitRun, public ::testing::WithParamInterface<int> {
 protected:
  BackupThreadError() : CommitRun(CallersEntries(3000)) {}
};

TEST_P(BackupThreadError, AtEveryCallFailsTheBackup) {
  const int err = GetParam();
  Sweep sweep;
  std::vector<TracePoint> points;
  for (const Call& call : calls_) {
    if (HasFatalFailure()) break;
    if (call.point.thread == 0 || !DoesIo(call.number) || call.runtime) continue;
    points.push_back(call.point);
    const TracedRun traced = ActAt(call.point, TraceAction::Fail(err));
    ASSERT_EQ(traced.failed, 1) << "the run ended before " << PointName(call.point);
    Judge(sweep, std::string(strerrorname_np(err)) + " at " + Describe(call), traced.run, 4);
  }
  sweep.Report(std::string(strerrorname_np(err)) + " in the backup's thread (" +
               ThreadFigures(points) + ")");
  EXPECT_THAT(sweep.Failed(), IsEmpty()) << "A FAILED BACKUP WAS NOT THE BACKUP'S FAILURE";
  // Its copy and its flush, at least, fail the backup.
  EXPECT_GE(sweep.Count(State::kAsTheBoardLeftIt), 2);
}

INSTANTIATE_TEST_SUITE_P(Errors, BackupThreadError, ::testing::Values(EIO, ENOSPC, EACCES),
                         [](const auto& info) { return std::string(strerrorname_np(info.param)); });

INSTANTIATE_TEST_SUITE_P(Errors, CommitError, ::testing::Values(EIO, ENOSPC, EACCES),
                         [](const auto& info) { return std::string(strerrorname_np(info.param)); });

// --- A line the board appends before the swap, on a disk then full ---------------

// 38 lines of 107 bytes end 30 bytes short of a page: one more line needs a
// page of its own, on the board's file and again on the run's copy.
constexpr int kPageShortEntries = 38;
constexpr std::size_t kCarryFileSystemBytes = std::size_t{1} << 20;

// Fills the file system at `point` up to its last byte with `filler`.
bool FillUp(const std::string& point, const std::string& filler) {
  const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string chunk(static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), '\0');
  while (write(fd, chunk.data(), chunk.size()) > 0) {
  }
  close(fd);
  struct statvfs room;
  return statvfs(point.c_str(), &room) == 0 && room.f_bavail == 0;
}

// The board appends its line right as the run swaps, and the disk is full
// from then on: the line can't be carried over to the new directory.
class CommitCarry : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = InjectionRefusal(); !why.empty()) {
      GTEST_SKIP() << "can't act on the run's system calls: " << why;
    }
    if (const std::string why = mount_.MountTmpfs(point_.path(), kCarryFileSystemBytes);
        !why.empty()) {
      GTEST_SKIP() << "no tmpfs for the full disk: " << why;
    }
    board_.emplace(point_.path());
    board_->WriteDirectory(old_);
    ASSERT_EQ(board_->Run().status, 0);  // PAKLIST.OLD, PAKLIST.NEW and the lock file made
    std::filesystem::remove(board_->DirectoryFile());
    board_->WriteDirectory(old_);
    std::filesystem::remove(board_->ListFile());
    std::filesystem::remove(board_->RecordFile());
  }

  // A traced run, the board's line appended as its swap is about to run;
  // with `putting_back`, the run's exchange that would put the board's file
  // back fails (EIO).
  TracedRun Run(const std::optional<TraceAction>& putting_back) {
    ProgramOptions options;
    options.cwd = board_->Host("cwd");
    options.env = {{"PAKLIST_DRIVE_C", board_->Root()}};
    options.press_keys = true;
    RotationWatch watch;
    TracedRun traced =
        TracePaklist(Board::StandardArgs(), options, Marker(), [&](const SyscallStop& stop) {
          const RotationWatch::Phase before = watch.See(stop);
          if (appended_ && putting_back && stop.number == SYS_renameat2) return *putting_back;
          // The swap itself, about to run: the board writes its line, and
          // the disk is full from then on.
          if (!appended_ && before != RotationWatch::Phase::kReplaced &&
              watch.Now() == RotationWatch::Phase::kReplaced) {
            const int fd = open(board_->DirectoryFile().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            appended_ = fd >= 0 &&
                        write(fd, line_.data(), line_.size()) == static_cast<ssize_t>(line_.size());
            if (fd >= 0) close(fd);
            full_ = FillUp(point_.path(), Filler());
          }
          return TraceAction::kContinue;
        });
    EXPECT_TRUE(appended_) << "the run never came to its swap";
    EXPECT_TRUE(full_) << "the disk did not fill up";
    return traced;
  }

  std::string Filler() const { return point_.path() + "/filler"; }

  TempDir point_;
  ScratchMount mount_;
  std::optional<Board> board_;
  const std::vector<Entry> entries_ =
      ManyEntries(kPageShortEntries, {"MARY JONES", "ANN LEE", kCaller});
  const std::string old_ = DirectoryText(entries_);
  const std::string line_ = DirectoryLine("UP1.ZIP", "BOARD UPLOADS", '*') + "\r\n";
  bool appended_ = false;
  bool full_ = false;
};

// The carry fails, so the swap is undone: the board's file is the directory
// again, with its line, the run's own file goes, and the run fails before
// its commit (status 8, no list).
TEST_F(CommitCarry, LineThatCannotBeCarriedLeavesTheBoardsFile) {
  const ProgramRun run = Run(std::nullopt).run;
  ASSERT_TRUE(appended_ && full_);
  EXPECT_EQ(run.status, 8) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr(std::string(kCopyBackFailed)));
  EXPECT_EQ(run.err, WithPid("paklist: copy-back: Disk full (61): C:\\\\FILES\\\\PERSONAL.FMS: " +
                                 board_->DirectoryFile() + "\n",
                             run));
  EXPECT_TRUE(FileHolds(board_->DirectoryFile(), old_ + line_))
      << "the directory is not the board's file with its line";
  EXPECT_FALSE(Exists(board_->ListFile())) << "a list of entries left waiting";
  EXPECT_FALSE(Exists(TemporaryNameFor(board_->ListFile())));
  EXPECT_FALSE(Exists(SwappedOutNameFor(board_->DirectoryFile())))
      << "the run's own file is left at the swap name: every later run stops on it";
  EXPECT_THAT(TemporaryFilesIn(board_->Host("files")), IsEmpty());

  // With room again, the next run takes the entries, the board's line kept.
  std::filesystem::remove(Filler());
  const ProgramRun next = board_->RunFailing();  // should it fail, its pause ends at once
  EXPECT_EQ(next.status, 0) << next.out << next.err;
  EXPECT_TRUE(FileHolds(board_->DirectoryFile(), DirectoryText(entries_, {kCaller}) + line_));
  EXPECT_TRUE(FileHolds(board_->ListFile(), ListText(entries_, kCaller)));
}

// Only when the board's file can't be put back either does the run stay
// committed: the new directory whole, the list kept, status 0, and the
// board's file, with its line, beside the directory and named in the log.
TEST_F(CommitCarry, BoardsFileThatCannotBePutBackIsLeftBesideAndNamed) {
  const ProgramRun run = Run(TraceAction::Fail(EIO)).run;
  ASSERT_TRUE(appended_ && full_);
  const std::string beside = SwappedOutNameFor(board_->DirectoryFile());
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err,
            WithPid("paklist: copy-back: left beside the directory, and may hold what the board "
                    "wrote; compare it with the directory, keep what the board wrote, then "
                    "remove it: " +
                        beside +
                        "\n"
                        "paklist: copy-back: Disk full (61) after the directory was replaced: " +
                        board_->DirectoryFile() + "\n" +
                        DeliveryNotice(ListText(entries_, kCaller), kCaller),
                    run));
  EXPECT_TRUE(FileHolds(board_->DirectoryFile(), DirectoryText(entries_, {kCaller})))
      << "the new directory is not whole";
  EXPECT_TRUE(FileHolds(board_->ListFile(), ListText(entries_, kCaller)));
  EXPECT_TRUE(FileHolds(beside, old_ + line_)) << "the board's file is not beside the directory";
}

// --- The screen or the log gone when the held output is let go -------------------

// What a run shows and logs while it holds the lock is held back and let go
// once the directory is replaced: a stream that can no longer take it (a
// full device, a reader gone) is no reason to fail a run that has replaced
// the directory. Delivered: the list stays and the status is 0, so the
// board packs.
enum class Stream { kOut, kErr };

struct GoneStreamCase {
  const char* name;
  Stream stream;
  // The stream's descriptor for the run; may start `reader` on the other end.
  std::function<int(std::thread& reader)> open;
  friend void PrintTo(const GoneStreamCase& c, std::ostream* out) { *out << c.name; }
};

// A pipe whose reader takes what the run shows before it locks, and goes.
int PipeReadUpToTheLock(std::thread& reader) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return -1;
  reader = std::thread([end = ends[0]] {
    std::size_t left = Board::EchoTranscript().size();
    char bytes[4096];
    while (left > 0) {
      const ssize_t got = read(end, bytes, std::min(left, sizeof bytes));
      if (got <= 0) break;
      left -= static_cast<std::size_t>(got);
    }
    close(end);
  });
  return ends[1];
}

class GoneStream : public ::testing::TestWithParam<GoneStreamCase> {};

TEST_P(GoneStream, AfterTheSwapKeepsTheDelivery) {
  const GoneStreamCase& c = GetParam();
  Board board;
  const std::vector<Entry> entries = CallersEntries();
  // An entry whose upload is gone: its notice is logged while the lock is
  // held, so the log has held output to let go too.
  const std::string gone = DirectoryLine("GONE.ZIP", kCaller, '*') + "\r\n";
  board.WriteDirectory(DirectoryText(entries) + gone);
  std::filesystem::remove(board.Host("files/GONE.ZIP"));
  std::thread reader;
  const int end = c.open(reader);
  ASSERT_GE(end, 0) << std::strerror(errno);
  SpawnOptions options;
  options.cwd = board.Host("cwd");
  options.env = {{"PAKLIST_DRIVE_C", board.Root()}};
  (c.stream == Stream::kOut ? options.out : options.err) = end;
  SpawnedRun run(Board::StandardArgs(), options);
  close(end);
  const int status = run.Wait(std::chrono::seconds(30));
  if (reader.joinable()) reader.join();
  EXPECT_EQ(status, 0) << (c.stream == Stream::kOut ? run.Err() : run.Out());
  EXPECT_TRUE(FileHolds(board.DirectoryFile(), DirectoryText(entries, {kCaller}) + gone));
  EXPECT_TRUE(FileHolds(board.ListFile(), ListText(entries, kCaller)));
}

INSTANTIATE_TEST_SUITE_P(Streams, GoneStream,
                         ::testing::Values(GoneStreamCase{"ScreenReaderGoneAfterTheLock",
                                                          Stream::kOut, PipeReadUpToTheLock},
                                           GoneStreamCase{"LogOnAFullDevice", Stream::kErr,
                                                          [](std::thread&) {
                                                            return open("/dev/full",
                                                                        O_WRONLY | O_CLOEXEC);
                                                          }},
                                           GoneStreamCase{"LogWithoutReader", Stream::kErr,
                                                          [](std::thread&) {
                                                            int ends[2];
                                                            if (pipe2(ends, O_CLOEXEC) != 0)
                                                              return -1;
                                                            close(ends[0]);
                                                            return ends[1];
                                                          }}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace paklist::testing
