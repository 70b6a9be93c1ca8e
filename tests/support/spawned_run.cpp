// SPDX-License-Identifier: MIT
#include "support/spawned_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace paklist::testing {
namespace {

// Forks and execs a program on chosen standard streams, then follows it by polling. The
// constructor prepares arguments, environment and descriptors before the fork. From then on
// status_ carries the state: it stays -1 until Ended() reaps the child, which is also how Wait()
// and the destructor learn of the end. Signal() and Ended() each note a time, so SinceSignal() has
// a meaning only after both.
int OpenOr(int given, const std::string& path, int flags) {
  if (given >= 0) return given;
  return open(path.c_str(), flags | O_CLOEXEC, 0600);
}

}  // namespace

SpawnedRun::SpawnedRun(const std::vector<std::string>& args, const SpawnOptions& options) {
  ProgramOptions program;
  program.env = options.env;
  ExecStrings env(Environment(program));
  std::vector<std::string> command;
  std::string binary = PaklistBinary();
  if (options.as_user >= 0) {
    const std::string id = std::to_string(options.as_user);
    // For user 1000 this gives setpriv --reuid=1000 --regid=1000 --clear-groups and the binary.
    // setpriv execs the rest in its own process, so pid_ is still the program's.
    command = {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", binary};
    binary = "/usr/bin/setpriv";
  } else {
    command = {binary};
  }
  command.insert(command.end(), args.begin(), args.end());
  ExecStrings argv(std::move(command));

  const int in = OpenOr(options.in, "/dev/null", O_RDONLY);
  const int out = OpenOr(options.out, files_ / "out", O_WRONLY | O_CREAT | O_TRUNC);
  const int err = OpenOr(options.err, files_ / "err", O_WRONLY | O_CREAT | O_TRUNC);
  if (in < 0 || out < 0 || err < 0) throw std::runtime_error("no standard streams");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // The copies dup2 makes lack the close-on-exec flag, so they outlive the exec.
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    // The test may ignore or block signals; the program starts as a board
    // would start it.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(sig, SIG_DFL);
    // Status 126 means the folder could not be entered, 127 below that the exec failed. _exit
    // keeps the child from running the test's exit handlers.
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    execve(binary.c_str(), argv.data(), env.data());
    _exit(127);
  }
  // Only what was opened here is closed; a descriptor the test gave stays its own.
  if (options.in < 0) close(in);
  if (options.out < 0) close(out);
  if (options.err < 0) close(err);
}

SpawnedRun::~SpawnedRun() {
  if (!Ended()) {
    kill(pid_, SIGKILL);
    Wait(std::chrono::seconds(10));
  }
}

void SpawnedRun::Signal(int signal) {
  signalled_ = Clock::now();
  kill(pid_, signal);
}

bool SpawnedRun::Ended() {
  if (status_ >= 0) return true;
  int wait_status = 0;
  // 0 (still running) and -1 (an error) both count as not ended.
  const pid_t got = waitpid(pid_, &wait_status, WNOHANG);
  if (got != pid_) return false;
  ended_ = Clock::now();
  // An exit code is kept as it is; SIGKILL, signal 9, gives 137.
  status_ = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  return true;
}

int SpawnedRun::Wait(std::chrono::milliseconds timeout) {
  // After a kill the status is normally 137; it is still -1 if even the further ten seconds bring
  // no end.
  if (!WaitFor([this] { return Ended(); }, timeout)) {
    kill(pid_, SIGKILL);
    WaitFor([this] { return Ended(); }, std::chrono::seconds(10));
  }
  return status_;
}

std::chrono::microseconds SpawnedRun::SinceSignal() const {
  return std::chrono::duration_cast<std::chrono::microseconds>(ended_ - signalled_);
}

std::string SpawnedRun::Out() const { return ReadFile(files_ / "out").value_or(""); }
std::string SpawnedRun::Err() const { return ReadFile(files_ / "err").value_or(""); }

long SpawnedRun::WaitingIn() const {
  // "running" while it runs; the call's number and its arguments while it
  // waits in one.
  std::ifstream syscall("/proc/" + std::to_string(pid_) + "/syscall");
  std::string first;
  // The kernel writes -1 for a process blocked outside a system call; the digit test turns that
  // away along with "running".
  if (!(syscall >> first) || first.empty() || first[0] < '0' || first[0] > '9') return -1;
  std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The name may hold a ')' itself, so the last one counts: in "42 (a) b) S 1" the state S stands
  // two characters after it.
  const std::size_t after_name = line.rfind(')');
  if (after_name == std::string::npos || after_name + 2 >= line.size()) return -1;
  const char state = line[after_name + 2];
  if (state != 'S' && state != 'D') return -1;
  return std::stol(first);
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Tested before the clock, so a zero timeout still gets one try.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

}  // namespace paklist::testing
