// SPDX-License-Identifier: MIT
// Runs of the real binary that the test interrupts at a chosen moment: at a
// chosen system call (under ptrace), or after a chosen delay. These put real
// faults (kill -9, a file system shut down, a write by the board) at exact
// points of a run.
#ifndef PAKLIST_TESTS_SUPPORT_TRACED_RUN_H_
#define PAKLIST_TESTS_SUPPORT_TRACED_RUN_H_

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/program_runner.h"
#include "support/trace_point.h"

namespace paklist::testing {

// A thread of the traced program stopped on its way into a system call,
// which has not run yet.
struct SyscallStop {
  pid_t pid = 0;  // the program's process
  pid_t tid = 0;  // its stopped thread
  // 0 for the program's first thread, 1 for the first thread it starts, and
  // so on in the order they start.
  int thread = 0;
  // 1 for the thread's first counted system call after the marker appeared
  // on standard output, 2 for its next and so on; 0 before that, and for a
  // futex or sched_yield, whose number depends on how the threads met. So
  // (thread, index) names the same call in every run of the same work.
  int index = 0;
  long number = -1;
  std::array<std::uint64_t, 6> args{};
  const std::string* out = nullptr;  // standard output so far

  // Whether this is the counted call `point` names.
  bool At(const TracePoint& point) const {
    return index != 0 && thread == point.thread && index == point.index;
  }
  // This call's point; index 0 for a call not counted.
  TracePoint Point() const { return {thread, index}; }
};

// When a signal the test sends at a stop reaches the program's handler.
enum class SignalTiming {
  // Before the call: the handler runs, then the call does, in full, as for
  // a signal that came just before the program entered it. The call is
  // held back at its entry and made again once the handler has returned;
  // that second entry is not shown to the test, nor counted.
  kBeforeTheCall,
  // While the call runs: it runs with the signal pending, as the kernel
  // runs a call that a signal meets inside it. A call that waits (a sleep,
  // a read of an empty pipe, a write a full pipe holds up) returns at once,
  // with EINTR where the handler does not restart calls; any other runs to
  // its end. The handler runs as the call returns.
  kDuringTheCall,
};

// What the tracer does with the stopped system call.
struct TraceAction {
  enum class Kind {
    kContinue,
    kKill,      // SIGKILL now, before the system call runs
    kSignal,    // `value` sent to the program, at `timing`
    kFail,      // the call does not run and gives the error `value` instead
    kHold,      // the thread stays stopped here while the others go on
    kPostpone,  // the same, and the stop is shown again
  };

  static TraceAction Signal(int signal, SignalTiming timing = SignalTiming::kBeforeTheCall) {
    return {Kind::kSignal, signal, timing};
  }
  // The call returns -1 with errno `err` (EIO, ENOSPC, EACCES) without
  // having run: nothing it would have done is done.
  static TraceAction Fail(int err) { return {Kind::kFail, err}; }
  // The thread stays stopped at the entry of this call, which has not run,
  // while the program's other threads go on, until the run ends or is
  // killed. Should the others end first, or wait for it (no stop from them
  // for a second), it goes on with the call, and TracedRun::released counts
  // it.
  static TraceAction Hold() { return {Kind::kHold}; }
  // The thread stays stopped at the entry of this call, and the test is
  // shown the same stop again after the next stop of another thread: a
  // test can wait there for another thread to get somewhere (to a Hold,
  // say) before it acts. When nothing else can come (the other threads
  // ended, held, postponed, or silent for a second), the stop is shown a
  // last time, and a postponement then goes on with the call.
  static TraceAction Postpone() { return {Kind::kPostpone}; }
  static const TraceAction kContinue;
  static const TraceAction kKill;

  friend bool operator==(const TraceAction&, const TraceAction&) = default;

  Kind kind = Kind::kContinue;
  int value = 0;
  SignalTiming timing = SignalTiming::kBeforeTheCall;
};

inline constexpr TraceAction TraceAction::kContinue{};
inline constexpr TraceAction TraceAction::kKill{TraceAction::Kind::kKill};

struct TracedRun {
  ProgramRun run;
  int counted = 0;  // system calls seen after the marker, in all threads
  // The same for each thread, by its number: as many as the threads seen.
  std::vector<int> counted_by_thread;
  // Every counted call, in the order the run made them: the points a sweep
  // acts at, each in a run of its own.
  std::vector<TracePoint> points;
  bool killed = false;  // by the test's kill
  int signalled = 0;    // signals the test's actions sent
  int failed = 0;       // calls the test's actions made fail
  int held = 0;         // threads the test's actions held
  int released = 0;     // of those, the ones that went on before the run ended
};

// Why this machine does not let the test trace its programs (ptrace refused,
// or a kernel without PTRACE_GET_SYSCALL_INFO), or empty when it does.
std::string TracingRefusal();

// Why the tracer can't send a signal before a call or make a call fail
// here (it knows the registers of x86_64 and aarch64 only, and needs
// tracing), or empty when it can.
std::string InjectionRefusal();

// Runs `binary` under ptrace, following every thread it starts (not the
// processes it may start), and calls `on_stop` at the entry of each of their
// system calls, one stop at a time; the call then goes as `on_stop` answers.
// Counting starts for every thread once standard output holds `marker`
// (empty: from the first); the calls a signal's handler makes are counted as
// any other. A kill ends the whole program; a failed call fails in the
// stopped thread. A signal at a stop of the first thread reaches it at
// `timing`; one at a stop of another thread is sent to the program, which
// delivers it to a thread that takes it, and the stopped call just runs.
// Standard output and error are collected as by RunProgram; with
// options.press_keys a key is sent at every stop and then every 50 ms, so
// that a pause ends soon after it has begun.
TracedRun TraceProgram(const std::string& binary, const std::vector<std::string>& args,
                       const ProgramOptions& options, const std::string& marker,
                       const std::function<TraceAction(const SyscallStop&)>& on_stop);

inline TracedRun TracePaklist(const std::vector<std::string>& args, const ProgramOptions& options,
                              const std::string& marker,
                              const std::function<TraceAction(const SyscallStop&)>& on_stop) {
  return TraceProgram(PaklistBinary(), args, options, marker, on_stop);
}

// A text argument of a stopped program's system call (a path), read from its
// memory; at most `limit` bytes.
std::string ReadTracedString(pid_t pid, std::uint64_t address, std::size_t limit = 4096);

// Whether the stopped call starts another program or process: fork, vfork,
// execve, execveat, or a clone or clone3 without CLONE_THREAD (one with it
// starts a thread of the same process).
bool StartsProcess(const SyscallStop& stop);

// The name of system call `number` ("openat", "fsync"), or "system call N"
// for one the tests don't name.
std::string SyscallName(long number);

// Runs paklist untraced and kills it with SIGKILL `delay` after it was
// started (or lets it end, when it ends sooner).
ProgramRun RunPaklistKilledAfter(const std::vector<std::string>& args,
                                 const ProgramOptions& options, std::chrono::microseconds delay,
                                 bool* killed);

}  // namespace paklist::testing

#endif  // PAKLIST_TESTS_SUPPORT_TRACED_RUN_H_
