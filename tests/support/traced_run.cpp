// SPDX-License-Identifier: MIT
#include "support/traced_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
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
    if (traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(125);
    execve(binary.c_str(), argv.data(), env.data());
    _exit(127);
  }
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

// The untraced rest of a run: collects its output, presses keys when asked,
// and reaps it (unless `reaped` holds the status it was reaped with).
ProgramRun Finish(Child& child, ProgramRun run, const int* reaped = nullptr) {
  while (child.out >= 0 || child.err >= 0) {
    struct pollfd fds[2] = {{child.out, POLLIN, 0}, {child.err, POLLIN, 0}};
    poll(fds, 2, 50);
    Drain(child.out, run.out);
    Drain(child.err, run.err);
    PressKey(child.in);
  }
  if (child.in >= 0) close(child.in);
  int wait_status = reaped != nullptr ? *reaped : 0;
  while (reaped == nullptr && waitpid(child.pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  run.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - child.start);
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  run.pid = child.pid;
  return run;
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

TracedRun TraceProgram(const std::string& binary, const std::vector<std::string>& args,
                       const ProgramOptions& options, const std::string& marker,
                       const std::function<TraceAction(const SyscallStop&)>& on_stop) {
  Child child = Start(binary, args, options, true);
  TracedRun traced;
  int wait_status = 0;
  // The first stop is the one after the exec.
  if (waitpid(child.pid, &wait_status, 0) != child.pid || !WIFSTOPPED(wait_status)) {
    throw std::runtime_error("the traced program did not stop after its exec");
  }
  ptrace(PTRACE_SETOPTIONS, child.pid, nullptr,
         PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACEEXEC);
  bool counting = marker.empty();
  int signal_to_pass = 0;
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, child.pid, nullptr, signal_to_pass) != 0) break;
    signal_to_pass = 0;
    while (waitpid(child.pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(wait_status) || WIFSIGNALED(wait_status)) {
      traced.run = Finish(child, std::move(traced.run), &wait_status);
      return traced;
    }
    if (!WIFSTOPPED(wait_status)) continue;
    const int stop_signal = WSTOPSIG(wait_status);
    if (stop_signal != (SIGTRAP | 0x80)) {
      // An exec event or a signal for the program: the signal goes on to it.
      if (stop_signal != SIGTRAP) signal_to_pass = stop_signal;
      continue;
    }
    struct __ptrace_syscall_info info = {};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, child.pid, sizeof info, &info) <= 0 ||
        info.op != PTRACE_SYSCALL_INFO_ENTRY) {
      continue;
    }
    Drain(child.out, traced.run.out);
    Drain(child.err, traced.run.err);
    PressKey(child.in);
    if (!counting && traced.run.out.find(marker) != std::string::npos) counting = true;
    SyscallStop stop;
    stop.pid = child.pid;
    stop.index = counting ? ++traced.counted : 0;
    stop.number = static_cast<long>(info.entry.nr);
    for (int i = 0; i < 6; ++i) stop.args[i] = info.entry.args[i];
    stop.out = &traced.run.out;
    const TraceAction action = on_stop(stop);
    if (action == TraceAction::kKill) {
      kill(child.pid, SIGKILL);
      traced.killed = true;
      // The program is gone at once; reap it below with the rest.
      break;
    }
  }
  traced.run = Finish(child, std::move(traced.run));
  return traced;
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

bool StartsProcess(long number) {
  switch (number) {
#ifdef SYS_fork
    case SYS_fork:
#endif
#ifdef SYS_vfork
    case SYS_vfork:
#endif
#ifdef SYS_clone3
    case SYS_clone3:
#endif
    case SYS_clone:
    case SYS_execve:
    case SYS_execveat: return true;
    default: return false;
  }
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
