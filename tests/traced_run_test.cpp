// SPDX-License-Identifier: MIT
// The tracer's signal and error at a chosen system call do what the kernel
// does: a signal before a call runs the handler first and then the whole
// call; one during a call cuts short only a call that waits; a failed call
// gives its errno and has done nothing. Shown on a probe whose calls are
// known, then on the real binary.
#include "support/traced_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/board.h"
#include "support/fault_board.h"
#include "support/temp_dir.h"

namespace paklist::testing {
namespace {

using ::testing::HasSubstr;

// The probe's calls after its marker, one of each kind.
enum class ProbeCall { kWrite, kSleep, kOpen };

bool Is(ProbeCall call, long number) {
  switch (call) {
    case ProbeCall::kWrite: return number == SYS_write;
    case ProbeCall::kSleep: return number == SYS_clock_nanosleep || number == SYS_nanosleep;
    case ProbeCall::kOpen: return number == SYS_openat;
  }
  return false;
}

class Probe : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = InjectionRefusal(); !why.empty()) {
      GTEST_SKIP() << "can't act on the probe's system calls: " << why;
    }
  }

  // A run of the probe with `action` at the first of its calls of the kind
  // `at`.
  TracedRun Trace(ProbeCall at, TraceAction action, bool handler = true) const {
    std::vector<std::string> args = {Created()};
    if (!handler) args.emplace_back("--no-handler");
    bool done = false;
    return TraceProgram(PAKLIST_TRACE_PROBE, args, ProgramOptions{}, "probe\n",
                        [&](const SyscallStop& stop) {
                          if (done || stop.index == 0 || !Is(at, stop.number)) {
                            return TraceAction::kContinue;
                          }
                          done = true;
                          return action;
                        });
  }

  // The file the probe's open makes.
  std::string Created() const { return dir_.path() + "/made"; }

  TempDir dir_;
};

TEST_F(Probe, RunsItsCallsWhenLeftAlone) {
  const TracedRun traced = Trace(ProbeCall::kOpen, TraceAction::kContinue);
  EXPECT_EQ(traced.run.status, 0) << traced.run.err;
  EXPECT_EQ(traced.run.out, "probe\nwrite\nsleep=0\nopen=0\n");
  EXPECT_TRUE(Exists(Created()));
  EXPECT_EQ(traced.signalled + traced.failed, 0);
}

struct SignalCase {
  const char* name;
  ProbeCall at;
  SignalTiming timing;
  int signal;
  bool handler;
  int status;
  std::string out;
  friend void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }
};

class ProbeSignal : public Probe, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(ProbeSignal, ReachesTheProgramWhereTheKernelWouldDeliverIt) {
  const SignalCase& c = GetParam();
  const TracedRun traced = Trace(c.at, TraceAction::Signal(c.signal, c.timing), c.handler);
  EXPECT_EQ(traced.signalled, 1);
  EXPECT_EQ(traced.run.status, c.status) << traced.run.err;
  EXPECT_EQ(traced.run.out, c.out);
  // The calls after the signal ran, or none did.
  EXPECT_EQ(Exists(Created()), c.status == 0);
}

const SignalCase kSignalCases[] = {
    {
        .name = "BeforeAWrite",
        .at = ProbeCall::kWrite,
        .timing = SignalTiming::kBeforeTheCall,
        .signal = SIGTERM,
        .handler = true,
        .status = 0,
        .out = "probe\n[handler 15]write\nsleep=0\nopen=0\n",
    },
    {
        .name = "DuringAWrite",
        .at = ProbeCall::kWrite,
        .timing = SignalTiming::kDuringTheCall,
        .signal = SIGHUP,
        .handler = true,
        .status = 0,
        .out = "probe\nwrite\n[handler 01]sleep=0\nopen=0\n",
    },
    {
        // Held back and entered again after the handler: not cut short.
        .name = "BeforeASleep",
        .at = ProbeCall::kSleep,
        .timing = SignalTiming::kBeforeTheCall,
        .signal = SIGINT,
        .handler = true,
        .status = 0,
        .out = "probe\nwrite\n[handler 02]sleep=0\nopen=0\n",
    },
    {
        .name = "DuringASleep",
        .at = ProbeCall::kSleep,
        .timing = SignalTiming::kDuringTheCall,
        .signal = SIGTERM,
        .handler = true,
        .status = 0,
        .out = "probe\nwrite\n[handler 15]sleep=errno " + std::to_string(EINTR) + "\nopen=0\n",
    },
    {
        .name = "BeforeAWriteWithoutAHandler",
        .at = ProbeCall::kWrite,
        .timing = SignalTiming::kBeforeTheCall,
        .signal = SIGTERM,
        .handler = false,
        .status = 128 + SIGTERM,
        .out = "probe\n",
    },
    {
        .name = "DuringAWriteWithoutAHandler",
        .at = ProbeCall::kWrite,
        .timing = SignalTiming::kDuringTheCall,
        .signal = SIGHUP,
        .handler = false,
        .status = 128 + SIGHUP,
        .out = "probe\nwrite\n",
    },
};

// The call held back for the handler is one call to the test: shown once,
// counted once. The handler's own calls (its write, the return from it)
// are shown and counted as any other.
TEST_F(Probe, ShowsACallHeldBackForASignalOnce) {
  const auto writes = [this](bool signal, int& counted) {
    int seen = 0;
    const TracedRun traced = TraceProgram(
        PAKLIST_TRACE_PROBE, {Created()}, ProgramOptions{}, "probe\n",
        [&](const SyscallStop& stop) {
          if (stop.index == 0 || stop.number != SYS_write) return TraceAction::kContinue;
          ++seen;
          return signal && seen == 1 ? TraceAction::Signal(SIGTERM) : TraceAction::kContinue;
        });
    EXPECT_EQ(traced.run.status, 0) << traced.run.err;
    counted = traced.counted;
    std::filesystem::remove(Created());
    return seen;
  };
  int calm_calls = 0, signalled_calls = 0;
  EXPECT_EQ(writes(false, calm_calls), 3);
  EXPECT_EQ(writes(true, signalled_calls), 4);
  EXPECT_EQ(signalled_calls, calm_calls + 2);
}

INSTANTIATE_TEST_SUITE_P(Timings, ProbeSignal, ::testing::ValuesIn(kSignalCases),
                         [](const auto& info) { return std::string(info.param.name); });

class ProbeFailure : public Probe, public ::testing::WithParamInterface<int> {};

TEST_P(ProbeFailure, GivesTheErrnoAndDoesNothing) {
  const int err = GetParam();
  const TracedRun traced = Trace(ProbeCall::kOpen, TraceAction::Fail(err));
  EXPECT_EQ(traced.failed, 1);
  EXPECT_EQ(traced.run.status, 0) << traced.run.err;
  EXPECT_EQ(traced.run.out, "probe\nwrite\nsleep=0\nopen=errno " + std::to_string(err) + "\n");
  EXPECT_FALSE(Exists(Created())) << "the failed open ran";
}

INSTANTIATE_TEST_SUITE_P(Errors, ProbeFailure, ::testing::Values(EIO, ENOSPC, EACCES),
                         [](const auto& info) { return std::string(strerrorname_np(info.param)); });

// --- A program of two threads -----------------------------------------------

// The probe with its thread: every thread's calls are seen, each numbered in
// its own thread, and acted on in the thread that makes them.
class ThreadProbe : public Probe {
 protected:
  TracedRun Trace(const std::function<TraceAction(const SyscallStop&)>& on_stop,
                  const char* mode = "--thread") const {
    return TraceProgram(PAKLIST_TRACE_PROBE, {Created(), mode}, ProgramOptions{}, "probe\n",
                        on_stop);
  }

  // Whether the stop is the thread's create of its own file.
  bool IsThreadsOpen(const SyscallStop& stop) const {
    return stop.thread == 1 && stop.number == SYS_openat &&
           ReadTracedString(stop.pid, stop.args[1]) == ThreadsFile();
  }

  std::string ThreadsFile() const { return Created() + ".thread"; }

  // What the probe says when left alone.
  static constexpr const char* kCalm =
      "probe\nthread\nthread open=0\njoined\nwrite\nsleep=0\nopen=0\n";
};

// A thread's counted calls, in its order: (index, number) for each.
using ThreadCalls = std::vector<std::pair<int, long>>;

TEST_F(ThreadProbe, SeesEveryThreadsCallsNumberedWithinTheirThread) {
  std::vector<ThreadCalls> calls;
  int thread_opens = 0;
  const TracedRun traced = Trace([&](const SyscallStop& stop) {
    if (stop.index == 0) return TraceAction::kContinue;
    if (calls.size() <= static_cast<std::size_t>(stop.thread)) calls.resize(stop.thread + 1);
    calls[stop.thread].emplace_back(stop.index, stop.number);
    if (IsThreadsOpen(stop)) ++thread_opens;
    return TraceAction::kContinue;
  });
  EXPECT_EQ(traced.run.status, 0) << traced.run.err;
  EXPECT_EQ(traced.run.out, kCalm);
  ASSERT_EQ(calls.size(), 2u);
  ASSERT_EQ(traced.counted_by_thread.size(), 2u);
  EXPECT_EQ(traced.counted, traced.counted_by_thread[0] + traced.counted_by_thread[1]);
  for (std::size_t t = 0; t < calls.size(); ++t) {
    SCOPED_TRACE("thread " + std::to_string(t));
    EXPECT_EQ(static_cast<int>(calls[t].size()), traced.counted_by_thread[t]);
    for (std::size_t i = 0; i < calls[t].size(); ++i) EXPECT_EQ(calls[t][i].first, i + 1);
  }
  // The points, in the order the calls came: each thread's in its order.
  ASSERT_EQ(traced.points.size(), static_cast<std::size_t>(traced.counted));
  std::vector<int> last(2, 0);
  for (const TracePoint& point : traced.points) {
    EXPECT_EQ(point.index, ++last[static_cast<std::size_t>(point.thread)]) << PointName(point);
  }
  // The thread's own calls are in the thread, not in the first one.
  EXPECT_EQ(thread_opens, 1);
  const auto made = [&](std::size_t t, long number) {
    return std::count_if(calls[t].begin(), calls[t].end(),
                         [&](const auto& call) { return call.second == number; });
  };
  EXPECT_EQ(made(1, SYS_openat), 1);
  EXPECT_GE(made(1, SYS_write), 3) << "its two lines and the eventfd";
  EXPECT_EQ(made(0, SYS_openat), 1) << "the first thread's own create";
  EXPECT_EQ(made(1, SYS_ppoll) + made(1, SYS_poll), 0);
  EXPECT_EQ(made(0, SYS_ppoll) + made(0, SYS_poll), 1);
}

TEST_F(ThreadProbe, NumbersEachThreadsCallsTheSameInEveryRun) {
  std::vector<std::vector<ThreadCalls>> runs;
  for (int run = 0; run < 5; ++run) {
    std::vector<ThreadCalls> calls;
    const TracedRun traced = Trace([&](const SyscallStop& stop) {
      if (stop.index == 0) return TraceAction::kContinue;
      if (calls.size() <= static_cast<std::size_t>(stop.thread)) calls.resize(stop.thread + 1);
      calls[stop.thread].emplace_back(stop.index, stop.number);
      return TraceAction::kContinue;
    });
    ASSERT_EQ(traced.run.status, 0) << traced.run.err;
    std::filesystem::remove(Created());
    std::filesystem::remove(ThreadsFile());
    runs.push_back(calls);
  }
  for (std::size_t run = 1; run < runs.size(); ++run) EXPECT_EQ(runs[run], runs[0]) << run;
}

TEST_F(ThreadProbe, AKillAtTheThreadsCallEndsTheProgramThere) {
  const TracedRun traced = Trace([&](const SyscallStop& stop) {
    return IsThreadsOpen(stop) ? TraceAction::kKill : TraceAction::kContinue;
  });
  EXPECT_TRUE(traced.killed);
  EXPECT_EQ(traced.run.status, 128 + SIGKILL);
  EXPECT_EQ(traced.run.out, "probe\nthread\n");
  EXPECT_FALSE(Exists(ThreadsFile()));
  EXPECT_FALSE(Exists(Created()));
}

TEST_F(ThreadProbe, AFailedCallGivesTheThreadItsErrno) {
  const TracedRun traced = Trace([&](const SyscallStop& stop) {
    return IsThreadsOpen(stop) ? TraceAction::Fail(ENOSPC) : TraceAction::kContinue;
  });
  EXPECT_EQ(traced.failed, 1);
  EXPECT_EQ(traced.run.status, 0) << traced.run.err;
  EXPECT_EQ(traced.run.out, "probe\nthread\nthread open=errno " + std::to_string(ENOSPC) +
                                "\njoined\nwrite\nsleep=0\nopen=0\n");
  EXPECT_FALSE(Exists(ThreadsFile())) << "the failed open ran";
  EXPECT_TRUE(Exists(Created()));
}

// The thread blocks every signal: the program's handler takes it, in the
// first thread, and the thread's call runs as it would have.
TEST_F(ThreadProbe, ASignalAtTheThreadsCallReachesTheProgramsHandler) {
  const TracedRun traced = Trace([&](const SyscallStop& stop) {
    return IsThreadsOpen(stop) ? TraceAction::Signal(SIGTERM) : TraceAction::kContinue;
  });
  EXPECT_EQ(traced.signalled, 1);
  EXPECT_EQ(traced.run.status, 0) << traced.run.err;
  std::string out = traced.run.out;
  const std::size_t handler = out.find("[handler 15]");
  ASSERT_NE(handler, std::string::npos) << out;
  EXPECT_LT(handler, out.find("joined")) << "the handler ran while the program waited";
  out.erase(handler, std::strlen("[handler 15]"));
  EXPECT_EQ(out, kCalm);
  EXPECT_TRUE(Exists(ThreadsFile()));
}

// The first thread waits at its wait for the thread until that is held at
// its create, whichever comes first; then the kill.
TEST_F(ThreadProbe, AHeldThreadWaitsWhileTheOtherIsKilled) {
  bool holding = false;
  int shown = 0;
  const TracedRun traced = Trace([&](const SyscallStop& stop) {
    if (IsThreadsOpen(stop)) {
      holding = true;
      return TraceAction::Hold();
    }
    // The first thread's wait for the thread, once the thread is held.
    const bool waits = stop.number == SYS_ppoll || stop.number == SYS_poll;
    if (!waits || stop.thread != 0) return TraceAction::kContinue;
    ++shown;
    return holding ? TraceAction::kKill : TraceAction::Postpone();
  });
  EXPECT_TRUE(traced.killed);
  EXPECT_EQ(traced.held, 1);
  EXPECT_EQ(traced.released, 0);
  EXPECT_FALSE(Exists(ThreadsFile())) << "the held call ran";
  EXPECT_EQ(traced.run.out, "probe\nthread\n");
  EXPECT_GE(shown, 1);
}

// Postponed until nothing else can come, a call goes on.
TEST_F(ThreadProbe, APostponedCallGoesOnWhenNothingElseCanCome) {
  int shown = 0;
  const TracedRun traced = Trace([&](const SyscallStop& stop) {
    if (!IsThreadsOpen(stop)) return TraceAction::kContinue;
    ++shown;
    return TraceAction::Postpone();
  });
  EXPECT_EQ(traced.run.status, 0) << traced.run.err;
  EXPECT_EQ(traced.run.out, kCalm);
  EXPECT_GE(shown, 2);
}

TEST_F(ThreadProbe, AHeldThreadGoesOnOnceTheOthersHaveEnded) {
  // The first thread held at its wait, the probe's thread makes every call
  // it has left, up to its end, before the first thread stops again.
  std::vector<std::string> after_hold;
  bool holding = false;
  const TracedRun traced = Trace([&](const SyscallStop& stop) {
    const bool waits = stop.number == SYS_ppoll || stop.number == SYS_poll;
    if (holding) after_hold.push_back(std::to_string(stop.thread) + " " + SyscallName(stop.number));
    if (!holding && waits && stop.thread == 0) {
      holding = true;
      return TraceAction::Hold();
    }
    return TraceAction::kContinue;
  });
  EXPECT_EQ(traced.run.status, 0) << traced.run.err;
  EXPECT_EQ(traced.run.out, kCalm);
  EXPECT_EQ(traced.held, 1);
  EXPECT_EQ(traced.released, 1);
  const auto first_thread = std::find_if(after_hold.begin(), after_hold.end(),
                                         [](const std::string& s) { return s.starts_with("0 "); });
  const auto thread_end = std::find(after_hold.begin(), after_hold.end(), "1 exit");
  EXPECT_LT(thread_end, first_thread) << ::testing::PrintToString(after_hold);
}

// Held where the others wait for it, a thread goes on after a while rather
// than keep the run from its end.
TEST_F(ThreadProbe, AHeldThreadTheOthersWaitForGoesOn) {
  const TracedRun traced = Trace([&](const SyscallStop& stop) {
    return IsThreadsOpen(stop) ? TraceAction::Hold() : TraceAction::kContinue;
  });
  EXPECT_EQ(traced.run.status, 0) << traced.run.err;
  EXPECT_EQ(traced.run.out, kCalm);
  EXPECT_EQ(traced.released, 1);
  EXPECT_TRUE(Exists(ThreadsFile()));
}

// A thread's clone starts no process; a fork's does.
TEST_F(ThreadProbe, TellsAThreadFromAProcess) {
  const auto starts = [&](const char* mode) {
    std::vector<bool> said;
    const TracedRun traced = Trace(
        [&](const SyscallStop& stop) {
          bool clones = stop.number == SYS_clone;
#ifdef SYS_clone3
          clones = clones || stop.number == SYS_clone3;
#endif
          if (stop.index > 0 && clones) said.push_back(StartsProcess(stop));
          return TraceAction::kContinue;
        },
        mode);
    EXPECT_EQ(traced.run.status, 0) << traced.run.err;
    return said;
  };
  EXPECT_EQ(starts("--thread"), std::vector<bool>{false});
  EXPECT_EQ(starts("--fork"), std::vector<bool>{true});
}

// --- The real binary -------------------------------------------------------

class TracedPaklist : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = InjectionRefusal(); !why.empty()) {
      GTEST_SKIP() << "can't act on the run's system calls: " << why;
    }
    board_.WriteDirectory(directory_);
  }

  // A run with `action` at the open of the configuration file.
  TracedRun AtTheConfigurationsOpen(TraceAction action) const {
    ProgramOptions options;
    options.cwd = board_.Host("cwd");
    options.env = {{"PAKLIST_DRIVE_C", board_.Root()}};
    options.press_keys = true;  // a failed stage ends in the error exit's pause
    const std::string configuration = board_.ConfigurationFile();
    return TracePaklist(Board::StandardArgs(), options, "", [&](const SyscallStop& stop) {
      if (stop.number != SYS_openat || ReadTracedString(stop.pid, stop.args[1]) != configuration) {
        return TraceAction::kContinue;
      }
      return action;
    });
  }

  Board board_{MemoryScratchFolder()};
  const std::string directory_ = DirectoryLine("A.ZIP", "JOHN SMITH", '*') + "\r\n";
};

struct ErrorCase {
  int err;
  std::string text;  // the error number's text and number in the log line
  friend void PrintTo(const ErrorCase& c, std::ostream* out) { *out << strerrorname_np(c.err); }
};

class TracedPaklistError : public TracedPaklist, public ::testing::WithParamInterface<ErrorCase> {};

// The configuration stage's log line names the error the open was given
// (a backslash doubled, as the log writes it).
TEST_P(TracedPaklistError, FailsTheConfigurationStage) {
  const ErrorCase& c = GetParam();
  const TracedRun traced = AtTheConfigurationsOpen(TraceAction::Fail(c.err));
  EXPECT_EQ(traced.failed, 1);
  ExpectFailedRun(traced.run, 2,
                  "paklist: configuration: " + c.text +
                      ": C:\\\\BOARD\\\\PAKLIST.CFG: " + board_.ConfigurationFile() + "\n");
  EXPECT_TRUE(FileHolds(board_.DirectoryFile(), directory_));
  EXPECT_FALSE(Exists(board_.ListFile()));
}

INSTANTIATE_TEST_SUITE_P(Errors, TracedPaklistError,
                         ::testing::Values(ErrorCase{EIO, "Device I/O error (57)"},
                                           ErrorCase{ENOSPC, "Disk full (61)"},
                                           ErrorCase{EACCES, "Permission denied (70)"}),
                         [](const auto& info) {
                           return std::string(strerrorname_np(info.param.err));
                         });

class TracedPaklistSignal : public TracedPaklist, public ::testing::WithParamInterface<int> {};

// The handler's flag is seen by the read of the file just opened: the run
// ends with the signal's status, before it has touched the board.
TEST_P(TracedPaklistSignal, EndsTheRunWithItsStatus) {
  const int signal = GetParam();
  const TracedRun traced = AtTheConfigurationsOpen(TraceAction::Signal(signal));
  EXPECT_EQ(traced.signalled, 1);
  EXPECT_EQ(traced.run.status, 128 + signal) << traced.run.out << traced.run.err;
  EXPECT_THAT(traced.run.out, HasSubstr("*Break*"));
  EXPECT_TRUE(FileHolds(board_.DirectoryFile(), directory_));
  EXPECT_FALSE(Exists(board_.ListFile()));
  EXPECT_FALSE(Exists(board_.OldFile()));
}

INSTANTIATE_TEST_SUITE_P(Signals, TracedPaklistSignal, ::testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

}  // namespace
}  // namespace paklist::testing
