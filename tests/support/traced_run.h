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

namespace paklist::testing {

// The traced program stopped on its way into a system call, which has not
// run yet.
struct SyscallStop {
  pid_t pid = 0;
  // 1 for the first system call after the marker appeared on standard
  // output, 2 for the next and so on; 0 before that.
  int index = 0;
  long number = -1;
  std::array<std::uint64_t, 6> args{};
  const std::string* out = nullptr;  // standard output so far
};

enum class TraceAction {
  kContinue,
  kKill,  // SIGKILL now, before the system call runs
};

struct TracedRun {
  ProgramRun run;
  int counted = 0;      // system calls seen after the marker
  bool killed = false;  // by the test's kill
};

// Why this machine does not let the test trace its programs (ptrace refused,
// or a kernel without PTRACE_GET_SYSCALL_INFO), or empty when it does.
std::string TracingRefusal();

// Runs `binary` under ptrace and calls `on_stop` at the entry of each of its
// system calls. Counting starts once standard output holds `marker` (empty:
// from the first). Standard output and error are collected as by RunProgram;
// with options.press_keys a key is sent at every stop and then every 50 ms,
// so that a pause ends soon after it has begun.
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

// Whether `number` starts another program or process: fork, vfork, clone,
// clone3, execve, execveat.
bool StartsProcess(long number);

// Runs paklist untraced and kills it with SIGKILL `delay` after it was
// started (or lets it end, when it ends sooner).
ProgramRun RunPaklistKilledAfter(const std::vector<std::string>& args,
                                 const ProgramOptions& options, std::chrono::microseconds delay,
                                 bool* killed);

}  // namespace paklist::testing

#endif  // PAKLIST_TESTS_SUPPORT_TRACED_RUN_H_
