// SPDX-License-Identifier: MIT
#include "support/traced_run.h"

#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/personality.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

namespace paklist::testing {
namespace {

using Clock = std::chrono::steady_clock;

// A started program with the test's ends of its three standard streams.
struct Child {
  pid_t pid = -1;
  int in = -1;
  int out = -1;
  int err = -1;
  Clock::time_point start;
};

// Large pipes, so that a traced program never blocks on a full one while
// the tracer waits for its next stop.
constexpr int kPipeSize = 1 << 20;

Child Start(const std::string& binary, const std::vector<std::string>& args,
            const ProgramOptions& options, bool traced) {
  ProgramOptions with = options;
  if (traced) {
    // LeakSanitizer refuses to run under ptrace; a sanitized build would
    // fail every traced run at its end otherwise.
    const char* asan = std::getenv("ASAN_OPTIONS");
    with.env.emplace_back("ASAN_OPTIONS",
                          std::string(asan != nullptr ? asan : "") + ":detect_leaks=0");
  }
  ExecStrings env(Environment(with));
  ExecStrings argv(ArgumentsFor(binary, args));

  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  for (int fd : {in[1], out[0], err[0]}) fcntl(fd, F_SETPIPE_SZ, kPipeSize);
  Child child;
  child.start = Clock::now();
  child.pid = fork();
  if (child.pid < 0) throw std::runtime_error("fork failed");
  if (child.pid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    // A process group of its own, so that the tracer waits for the stops of
    // its threads alone, never for another child of the test.
    if (traced && setpgid(0, 0) != 0) _exit(124);
    // The same addresses in every run, as a debugger gives: where malloc
    // happens to find a new arena's mapping aligned, it unmaps one part
    // fewer, and a thread's calls would differ from run to run.
    if (traced && personality(ADDR_NO_RANDOMIZE) < 0) _exit(123);
    if (traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(125);
    execve(binary.c_str(), argv.data(), env.data());
    _exit(127);
  }
  if (traced) setpgid(child.pid, child.pid);  // whichever of the two comes first
  close(in[0]);
  close(out[1]);
  close(err[1]);
  child.out = out[0];
  child.err = err[0];
  fcntl(child.out, F_SETFL, O_NONBLOCK);
  fcntl(child.err, F_SETFL, O_NONBLOCK);
  if (options.press_keys) {
    child.in = in[1];
    fcntl(child.in, F_SETFL, O_NONBLOCK);
  } else {
    close(in[1]);
  }
  signal(SIGPIPE, SIG_IGN);
  return child;
}

// Reads what is there without waiting. False once the pipe is at its end.
bool Drain(int& fd, std::string& sink) {
  if (fd < 0) return false;
  char buffer[65536];
  for (;;) {
    ssize_t count = read(fd, buffer, sizeof buffer);
    if (count > 0) {
      sink.append(buffer, static_cast<std::size_t>(count));
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && errno == EAGAIN) return true;
    close(fd);
    fd = -1;
    return false;
  }
}

void PressKey(int& fd) {
  if (fd >= 0 && write(fd, "k", 1) < 0 && errno == EPIPE) {
    close(fd);
    fd = -1;
  }
}

// Waits for the next change of a traced program's threads, none of the
// test's other children.
pid_t WaitForThread(const Child& child, int* wait_status, int flags = 0) {
  for (;;) {
    const pid_t tid = waitpid(-child.pid, wait_status, __WALL | flags);
    if (tid >= 0 || errno != EINTR) return tid;
  }
}

// Reaps the threads of a traced program that has been killed or let go,
// the first thread last (the kernel reports it once the others are reaped).
int ReapThreads(const Child& child) {
  int wait_status = 0;
  for (;;) {
    const pid_t tid = WaitForThread(child, &wait_status);
    if (tid < 0) return wait_status;
    if (tid == child.pid && (WIFEXITED(wait_status) || WIFSIGNALED(wait_status))) {
      return wait_status;
    }
  }
}

// The untraced rest of a run: collects its output, presses keys when asked,
// and reaps it (unless `reaped` holds the status it was reaped with).
ProgramRun Finish(Child& child, ProgramRun run, const int* reaped = nullptr, bool traced = false) {
  while (child.out >= 0 || child.err >= 0) {
    struct pollfd fds[2] = {{child.out, POLLIN, 0}, {child.err, POLLIN, 0}};
    poll(fds, 2, 50);
    Drain(child.out, run.out);
    Drain(child.err, run.err);
    PressKey(child.in);
  }
  if (child.in >= 0) close(child.in);
  int wait_status = reaped != nullptr ? *reaped : 0;
  if (reaped == nullptr && traced) wait_status = ReapThreads(child);
  while (reaped == nullptr && !traced && waitpid(child.pid, &wait_status, 0) < 0 &&
         errno == EINTR) {
  }
  run.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - child.start);
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  run.pid = child.pid;
  return run;
}

// The registers of a stopped program, for holding a call back or changing
// what it gives. A call whose number is set to -1 at its entry does not
// run; at its exit the return register holds what the program will see.
#if defined(__x86_64__) || defined(__aarch64__)
constexpr bool kInjects = true;

struct user_regs_struct Registers(pid_t pid) {
  struct user_regs_struct regs = {};
  struct iovec io = {&regs, sizeof regs};
  if (ptrace(PTRACE_GETREGSET, pid, NT_PRSTATUS, &io) != 0) {
    throw std::runtime_error("can't read the traced program's registers");
  }
  return regs;
}

void SetRegisters(pid_t pid, struct user_regs_struct regs) {
  struct iovec io = {&regs, sizeof regs};
  if (ptrace(PTRACE_SETREGSET, pid, NT_PRSTATUS, &io) != 0) {
    throw std::runtime_error("can't set the traced program's registers");
  }
}

void SkipCall(pid_t pid) {
#if defined(__x86_64__)
  struct user_regs_struct regs = Registers(pid);
  regs.orig_rax = static_cast<unsigned long long>(-1);
  SetRegisters(pid, regs);
#else
  int number = -1;
  struct iovec io = {&number, sizeof number};
  if (ptrace(PTRACE_SETREGSET, pid, NT_ARM_SYSTEM_CALL, &io) != 0) {
    throw std::runtime_error("can't change the traced program's system call");
  }
#endif
}

void SetResult(pid_t pid, long value) {
  struct user_regs_struct regs = Registers(pid);
#if defined(__x86_64__)
  regs.rax = static_cast<unsigned long long>(value);
#else
  regs.regs[0] = static_cast<unsigned long long>(value);
#endif
  SetRegisters(pid, regs);
}

// At the exit of a skipped call: back to the instruction that made it, with
// the registers it was made with, so the program makes it again when it
// goes on (after the handler of a pending signal, which then returns there).
// The number stays -1, so the kernel does not take the call for one to
// restart as well.
void RewindCall(pid_t pid, long number, const std::array<std::uint64_t, 6>& args) {
  struct user_regs_struct regs = Registers(pid);
#if defined(__x86_64__)
  regs.rip -= 2;  // syscall
  regs.rax = static_cast<unsigned long long>(number);
  static_cast<void>(args);
#else
  regs.pc -= 4;            // svc #0
  regs.regs[0] = args[0];  // x0 took the result; x8, the number, stays
  static_cast<void>(number);
#endif
  SetRegisters(pid, regs);
}
#else
constexpr bool kInjects = false;
void SkipCall(pid_t) { throw std::runtime_error("no call injection on this machine"); }
void SetResult(pid_t, long) { throw std::runtime_error("no call injection on this machine"); }
void RewindCall(pid_t, long, const std::array<std::uint64_t, 6>&) {
  throw std::runtime_error("no call injection on this machine");
}
#endif

// What the exit of a call the test acted on must get.
struct AtExit {
  enum class Kind { kNothing, kFail, kRewind } kind = Kind::kNothing;
  int err = 0;
  long number = -1;
  std::array<std::uint64_t, 6> args{};
};

// How long a held or postponed thread waits while no other thread stops:
// the others then wait for it.
constexpr auto kHoldGrace = std::chrono::seconds(1);

// Whether how often a thread makes this call depends on how the threads
// met (a wait for a lock, a yield while spinning on one): not counted, so
// that a thread's counted calls are the same from run to run.
bool MeetsOtherThreads(long number) {
  return number == SYS_futex || number == SYS_sched_yield
#ifdef SYS_futex_waitv
         || number == SYS_futex_waitv
#endif
      ;
}

void SleepUntil(Clock::time_point when) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(when - Clock::now());
    if (left.count() <= 0) return;
    struct timespec pause = {static_cast<time_t>(left.count() / 1000000000),
                             static_cast<long>(left.count() % 1000000000)};
    nanosleep(&pause, nullptr);
  }
}

// One traced run: follows the program's threads from stop to stop.
class Tracer {
 public:
  Tracer(const std::string& binary, const std::vector<std::string>& args,
         const ProgramOptions& options, const std::string& marker,
         const std::function<TraceAction(const SyscallStop&)>& on_stop)
      : child_(Start(binary, args, options, true)),
        marker_(marker),
        counting_(marker.empty()),
        on_stop_(on_stop) {}

  TracedRun Run() {
    int wait_status = 0;
    // The first stop is the one after the exec.
    if (waitpid(child_.pid, &wait_status, __WALL) != child_.pid || !WIFSTOPPED(wait_status)) {
      throw std::runtime_error("the traced program did not stop after its exec");
    }
    ptrace(PTRACE_SETOPTIONS, child_.pid, nullptr,
           PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACEEXEC | PTRACE_O_TRACECLONE);
    threads_[child_.pid].number = 0;
    traced_.counted_by_thread.push_back(0);
    Resume(child_.pid, 0);
    while (!traced_.killed) {
      const pid_t tid = Next(&wait_status);
      if (tid < 0) break;
      if (tid == 0) continue;
      if (WIFEXITED(wait_status) || WIFSIGNALED(wait_status)) {
        if (tid == child_.pid) {
          traced_.run = Finish(child_, std::move(traced_.run), &wait_status);
          return std::move(traced_);
        }
        threads_.erase(tid);
        if (AllWaiting()) GoOn();
        continue;
      }
      if (WIFSTOPPED(wait_status)) OnStop(tid, wait_status);
    }
    traced_.run = Finish(child_, std::move(traced_.run), nullptr, true);
    return std::move(traced_);
  }

 private:
  // What the tracer keeps of each thread it follows.
  struct Thread {
    int number = 0;
    bool starting = false;                 // its first stop, a SIGSTOP, still to come
    bool held = false;                     // stopped at a call's entry for the test
    std::optional<SyscallStop> postponed;  // to be shown to the test again
    AtExit at_exit;
    // A call held back for a signal, until the thread makes it again.
    std::optional<AtExit> held_back;
  };

  static void Resume(pid_t tid, int signal) {
    // A thread gone meanwhile (the program ended) has its end reported.
    ptrace(PTRACE_SYSCALL, tid, nullptr, signal);
  }

  // The next thread with news, or 0 when threads wait for the test and
  // nothing came for a moment.
  pid_t Next(int* wait_status) {
    if (!AnyWaiting()) {
      const pid_t tid = WaitForThread(child_, wait_status);
      last_news_ = Clock::now();
      return tid;
    }
    const pid_t tid = WaitForThread(child_, wait_status, WNOHANG);
    if (tid != 0) {
      last_news_ = Clock::now();
      return tid;
    }
    // The others may wait for a waiting thread: watch the clock meanwhile.
    if (Clock::now() - last_news_ > kHoldGrace) {
      GoOn();
      last_news_ = Clock::now();
    }
    struct pollfd fds[2] = {{child_.out, POLLIN, 0}, {child_.err, POLLIN, 0}};
    poll(fds, 2, 1);
    Drain(child_.out, traced_.run.out);
    Drain(child_.err, traced_.run.err);
    return 0;
  }

  bool AnyWaiting() const {
    for (const auto& [tid, thread] : threads_) {
      if (thread.held || thread.postponed) return true;
    }
    return false;
  }

  // Whether every thread left waits for the test: nothing else can come.
  bool AllWaiting() const {
    for (const auto& [tid, thread] : threads_) {
      if (!thread.held && !thread.postponed) return false;
    }
    return !threads_.empty();
  }

  // Nothing else will come: postponed calls are shown once more (and go on
  // if postponed again), held threads go on with theirs.
  void GoOn() {
    ShowPostponed(0, true);
    for (auto& [tid, thread] : threads_) {
      if (!thread.held || traced_.killed) continue;
      thread.held = false;
      ++traced_.released;
      Resume(tid, 0);
    }
  }

  // Shows the test again the calls postponed in threads other than `by`.
  void ShowPostponed(pid_t by, bool last_time) {
    for (auto& [tid, thread] : threads_) {
      if (tid == by || !thread.postponed || traced_.killed) continue;
      const SyscallStop stop = *thread.postponed;
      thread.postponed.reset();
      TraceAction action = on_stop_(stop);
      if (last_time && action.kind == TraceAction::Kind::kPostpone) action = {};
      Act(thread, stop, action);
    }
  }

  void OnStop(pid_t tid, int wait_status) {
    const int stop_signal = WSTOPSIG(wait_status);
    const int event = wait_status >> 16;
    if (stop_signal == SIGTRAP && event == PTRACE_EVENT_CLONE) {
      unsigned long started = 0;
      ptrace(PTRACE_GETEVENTMSG, tid, nullptr, &started);
      const auto new_tid = static_cast<pid_t>(started);
      Thread& thread = threads_[new_tid];
      thread.number = static_cast<int>(traced_.counted_by_thread.size());
      traced_.counted_by_thread.push_back(0);
      if (early_.erase(new_tid) != 0) {
        Resume(new_tid, 0);
      } else {
        thread.starting = true;
      }
      Resume(tid, 0);
      return;
    }
    const auto found = threads_.find(tid);
    if (found == threads_.end()) {
      // A new thread's first stop, its SIGSTOP, ahead of the clone event:
      // it waits there for its number, so that numbers follow the clones.
      early_.insert(tid);
      return;
    }
    Thread& thread = found->second;
    if (thread.starting && stop_signal == SIGSTOP) {
      // The stop every followed thread starts with: not the program's.
      thread.starting = false;
      Resume(tid, 0);
      return;
    }
    if (stop_signal != (SIGTRAP | 0x80)) {
      // An exec event, or a signal for the program: the signal goes on to it.
      Resume(tid, stop_signal != SIGTRAP ? stop_signal : 0);
      return;
    }
    struct __ptrace_syscall_info info = {};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, tid, sizeof info, &info) <= 0) {
      Resume(tid, 0);
      return;
    }
    if (info.op == PTRACE_SYSCALL_INFO_EXIT) {
      if (thread.at_exit.kind == AtExit::Kind::kFail) SetResult(tid, -thread.at_exit.err);
      if (thread.at_exit.kind == AtExit::Kind::kRewind) {
        RewindCall(tid, thread.at_exit.number, thread.at_exit.args);
        thread.held_back = thread.at_exit;
      }
      thread.at_exit = {};
      Resume(tid, 0);
      return;
    }
    if (info.op != PTRACE_SYSCALL_INFO_ENTRY) {
      Resume(tid, 0);
      return;
    }
    OnEntry(tid, thread, info);
    ShowPostponed(tid, false);
  }

  void OnEntry(pid_t tid, Thread& thread, const struct __ptrace_syscall_info& info) {
    Drain(child_.out, traced_.run.out);
    Drain(child_.err, traced_.run.err);
    PressKey(child_.in);
    SyscallStop stop;
    stop.pid = child_.pid;
    stop.tid = tid;
    stop.thread = thread.number;
    stop.number = static_cast<long>(info.entry.nr);
    for (int i = 0; i < 6; ++i) stop.args[i] = info.entry.args[i];
    stop.out = &traced_.run.out;
    if (thread.held_back && thread.held_back->number == stop.number &&
        thread.held_back->args == stop.args) {
      // The held-back call made again after the handler: the same call,
      // neither shown to the test nor counted a second time. (The calls
      // the handler made in between are.)
      thread.held_back.reset();
      Resume(tid, 0);
      return;
    }
    if (!counting_ && traced_.run.out.find(marker_) != std::string::npos) counting_ = true;
    if (counting_ && !MeetsOtherThreads(stop.number)) {
      ++traced_.counted;
      stop.index = ++traced_.counted_by_thread[static_cast<std::size_t>(thread.number)];
      traced_.points.push_back(stop.Point());
    }
    Act(thread, stop, on_stop_(stop));
  }

  // Does what the test said with the call stopped at its entry.
  void Act(Thread& thread, const SyscallStop& stop, const TraceAction& action) {
    switch (action.kind) {
      case TraceAction::Kind::kKill:
        kill(child_.pid, SIGKILL);
        // The program is gone at once; reaped with the rest.
        traced_.killed = true;
        return;
      case TraceAction::Kind::kHold:
        thread.held = true;
        ++traced_.held;
        if (AllWaiting()) GoOn();
        return;
      case TraceAction::Kind::kPostpone:
        thread.postponed = stop;
        if (AllWaiting()) GoOn();
        return;
      case TraceAction::Kind::kFail:
        SkipCall(stop.tid);
        thread.at_exit = {AtExit::Kind::kFail, action.value};
        ++traced_.failed;
        break;
      case TraceAction::Kind::kSignal:
        if (thread.number != 0) {
          // The program's other threads block every signal: the program
          // takes it where it can, and this call runs as it would have.
          kill(child_.pid, action.value);
        } else {
          if (action.timing == SignalTiming::kBeforeTheCall) {
            SkipCall(stop.tid);
            thread.at_exit = {AtExit::Kind::kRewind, 0, stop.number, stop.args};
          }
          // Queued while the thread is stopped: the kernel delivers it on
          // the thread's way back to user space, after the call (or its
          // skipped entry) has returned, and stops it for the tracer first,
          // which passes it on.
          syscall(SYS_tgkill, child_.pid, stop.tid, action.value);
        }
        ++traced_.signalled;
        break;
      case TraceAction::Kind::kContinue: break;
    }
    Resume(stop.tid, 0);
  }

  Child child_;
  const std::string marker_;
  bool counting_;
  const std::function<TraceAction(const SyscallStop&)>& on_stop_;
  TracedRun traced_;
  std::map<pid_t, Thread> threads_;
  // New threads stopped ahead of their clone event.
  std::set<pid_t> early_;
  Clock::time_point last_news_ = Clock::now();
};

}  // namespace

std::string TracingRefusal() {
  static const std::string refusal = [] {
    const pid_t pid = fork();
    if (pid < 0) return std::string("fork failed");
    if (pid == 0) {
      if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(errno & 0x7f);
      raise(SIGSTOP);
      _exit(0);
    }
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    if (WIFEXITED(wait_status)) {
      return "ptrace refused: " + std::string(std::strerror(WEXITSTATUS(wait_status)));
    }
    std::string why;
    struct __ptrace_syscall_info info = {};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) < 0) {
      why = "no PTRACE_GET_SYSCALL_INFO (Linux 5.3 or later): " + std::string(std::strerror(errno));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &wait_status, 0);
    return why;
  }();
  return refusal;
}

std::string InjectionRefusal() {
  if (!kInjects) return "the tracer knows the registers of x86_64 and aarch64 only";
  return TracingRefusal();
}

TracedRun TraceProgram(const std::string& binary, const std::vector<std::string>& args,
                       const ProgramOptions& options, const std::string& marker,
                       const std::function<TraceAction(const SyscallStop&)>& on_stop) {
  return Tracer(binary, args, options, marker, on_stop).Run();
}

std::string ReadTracedString(pid_t pid, std::uint64_t address, std::size_t limit) {
  std::string text;
  char buffer[256];
  while (text.size() < limit) {
    struct iovec local = {buffer, sizeof buffer};
    // The tracee's address, as the registers give it.
    struct iovec remote = {
        reinterpret_cast<void*>(address + text.size()),  // NOLINT(performance-no-int-to-ptr)
        sizeof buffer};
    ssize_t count = process_vm_readv(pid, &local, 1, &remote, 1, 0);
    if (count <= 0) {
      // The last page may end within the buffer: one byte at a time there.
      remote.iov_len = local.iov_len = 1;
      count = process_vm_readv(pid, &local, 1, &remote, 1, 0);
      if (count <= 0) break;
    }
    for (ssize_t i = 0; i < count; ++i) {
      if (buffer[i] == '\0') return text;
      text.push_back(buffer[i]);
    }
  }
  return text;
}

bool StartsProcess(const SyscallStop& stop) {
  switch (stop.number) {
#ifdef SYS_fork
    case SYS_fork:
#endif
#ifdef SYS_vfork
    case SYS_vfork:
#endif
    case SYS_execve:
    case SYS_execveat: return true;
    case SYS_clone: return (stop.args[0] & CLONE_THREAD) == 0;
#ifdef SYS_clone3
    case SYS_clone3: {
      // The flags are the first field of its struct clone_args.
      std::uint64_t flags = 0;
      struct iovec local = {&flags, sizeof flags};
      struct iovec remote = {
          reinterpret_cast<void*>(stop.args[0]),  // NOLINT(performance-no-int-to-ptr)
          sizeof flags};
      // Arguments that can't be read: the call fails, but say yes.
      if (process_vm_readv(stop.tid, &local, 1, &remote, 1, 0) != sizeof flags) return true;
      return (flags & CLONE_THREAD) == 0;
    }
#endif
    default: return false;
  }
}

std::string SyscallName(long number) {
  static const std::map<long, const char*> names = {
      {SYS_openat, "openat"},
      {SYS_close, "close"},
      {SYS_read, "read"},
      {SYS_write, "write"},
      {SYS_pread64, "pread64"},
      {SYS_pwrite64, "pwrite64"},
      {SYS_fsync, "fsync"},
      {SYS_fdatasync, "fdatasync"},
      {SYS_fchown, "fchown"},
      {SYS_fchmod, "fchmod"},
      {SYS_fcntl, "fcntl"},
      {SYS_flistxattr, "flistxattr"},
      {SYS_fgetxattr, "fgetxattr"},
      {SYS_fsetxattr, "fsetxattr"},
      {SYS_copy_file_range, "copy_file_range"},
      {SYS_renameat, "renameat"},
      {SYS_renameat2, "renameat2"},
      {SYS_unlinkat, "unlinkat"},
      {SYS_linkat, "linkat"},
      {SYS_fstat, "fstat"},
      {SYS_statx, "statx"},
      {SYS_ftruncate, "ftruncate"},
      {SYS_lseek, "lseek"},
      {SYS_getdents64, "getdents64"},
      {SYS_ioctl, "ioctl"},
      {SYS_ppoll, "ppoll"},
      {SYS_clock_nanosleep, "clock_nanosleep"},
      {SYS_nanosleep, "nanosleep"},
      {SYS_brk, "brk"},
      {SYS_mmap, "mmap"},
      {SYS_munmap, "munmap"},
      {SYS_getpid, "getpid"},
      {SYS_geteuid, "geteuid"},
      {SYS_uname, "uname"},
      {SYS_rt_sigaction, "rt_sigaction"},
      {SYS_rt_sigreturn, "rt_sigreturn"},
      {SYS_tgkill, "tgkill"},
      {SYS_exit_group, "exit_group"},
      {SYS_exit, "exit"},
      {SYS_futex, "futex"},
      {SYS_sched_yield, "sched_yield"},
      {SYS_clone, "clone"},
      {SYS_eventfd2, "eventfd2"},
      {SYS_rt_sigprocmask, "rt_sigprocmask"},
      {SYS_madvise, "madvise"},
      {SYS_mprotect, "mprotect"},
      {SYS_set_robust_list, "set_robust_list"},
      {SYS_set_tid_address, "set_tid_address"},
      {SYS_sigaltstack, "sigaltstack"},
      {SYS_gettid, "gettid"},
      {SYS_getrandom, "getrandom"},
      {SYS_prctl, "prctl"},
      {SYS_execve, "execve"},
      {SYS_kill, "kill"},
      {SYS_wait4, "wait4"},
      {SYS_sync_file_range, "sync_file_range"},
#ifdef SYS_newfstatat
      {SYS_newfstatat, "newfstatat"},
#endif
#ifdef SYS_rename
      {SYS_rename, "rename"},
#endif
#ifdef SYS_unlink
      {SYS_unlink, "unlink"},
#endif
#ifdef SYS_link
      {SYS_link, "link"},
#endif
#ifdef SYS_open
      {SYS_open, "open"},
#endif
#ifdef SYS_poll
      {SYS_poll, "poll"},
#endif
#ifdef SYS_clone3
      {SYS_clone3, "clone3"},
#endif
#ifdef SYS_rseq
      {SYS_rseq, "rseq"},
#endif
#ifdef SYS_fork
      {SYS_fork, "fork"},
#endif
#ifdef SYS_vfork
      {SYS_vfork, "vfork"},
#endif
#ifdef SYS_eventfd
      {SYS_eventfd, "eventfd"},
#endif
#ifdef SYS_futex_waitv
      {SYS_futex_waitv, "futex_waitv"},
#endif
  };
  const auto found = names.find(number);
  return found != names.end() ? found->second : "system call " + std::to_string(number);
}

ProgramRun RunPaklistKilledAfter(const std::vector<std::string>& args,
                                 const ProgramOptions& options, std::chrono::microseconds delay,
                                 bool* killed) {
  Child child = Start(PaklistBinary(), args, options, false);
  // Sleep rather than poll up to the point: the pipes hold far more than a
  // run writes, so the program never waits for the test meanwhile. A run
  // that ended sooner is a zombie until it is reaped, so the kill can't hit
  // another process.
  SleepUntil(child.start + delay);
  kill(child.pid, SIGKILL);
  ProgramRun run = Finish(child, ProgramRun{});
  if (killed != nullptr) *killed = run.status == 128 + SIGKILL;
  return run;
}

}  // namespace paklist::testing
