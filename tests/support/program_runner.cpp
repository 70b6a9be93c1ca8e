// SPDX-License-Identifier: MIT
#include "support/program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

// Runs a program as a child process with pipes for its standard streams and gathers its output.
// RunProgram prepares the environment and arguments, forks, then loops on poll to read both
// outputs, send keys and check the timeout until both pipes have closed; only then does it collect
// the exit status. WithPid is separate: it turns expected log lines into the form a given run
// writes.
extern char** environ;

namespace paklist::testing {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

std::vector<std::string> Environment(const ProgramOptions& options) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string text(*entry);
    bool replaced = false;
    // The '=' is part of the comparison, so replacing PATH leaves a variable such as PATHEXT
    // alone.
    for (const auto& [name, value] : options.env) replaced |= text.rfind(name + "=", 0) == 0;
    if (!replaced) env.push_back(text);
  }
  for (const auto& [name, value] : options.env) {
    std::string entry = name;
    entry += '=';
    entry += value;
    env.push_back(std::move(entry));
  }
  return env;
}

ExecStrings::ExecStrings(std::vector<std::string> strings) : strings_(std::move(strings)) {
  // These pointers lead into the elements of strings_, which must not be changed or moved from
  // here on.
  for (auto& text : strings_) pointers_.push_back(text.data());
  pointers_.push_back(nullptr);
}

std::vector<std::string> ArgumentsFor(const std::string& binary,
                                      const std::vector<std::string>& args) {
  std::vector<std::string> argv{binary};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

std::string PaklistBinary() { return PAKLIST_BINARY; }

std::string WithPid(std::string_view lines, long pid) {
  constexpr std::string_view kName = "paklist: ";
  const std::string tagged = "paklist[" + std::to_string(pid) + "]: ";
  std::string text;
  for (std::size_t at = 0; at < lines.size();) {
    // Without a further '\n', find gives npos and min picks the last index, so a final line needs
    // no line end: "a\nb" is cut at 2 and then at 3.
    const std::size_t end = std::min(lines.find('\n', at), lines.size() - 1) + 1;
    std::string_view line = lines.substr(at, end - at);
    if (line.starts_with(kName)) {
      text += tagged;
      line.remove_prefix(kName.size());
    }
    text += line;
    at = end;
  }
  return text;
}

ProgramRun RunProgram(const std::string& binary, const std::vector<std::string>& args,
                      const ProgramOptions& options) {
  // Both arrays are built before the fork, as allocating in the child could hang on a lock that
  // another thread held.
  ExecStrings env(Environment(options));
  ExecStrings argv(ArgumentsFor(binary, args));

  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const Clock::time_point start = Clock::now();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    execve(binary.c_str(), argv.data(), env.data());
    _exit(127);
  }
  // A write end left open here would keep the reads below from ever meeting the end of the output.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (!options.press_keys) {
    close(in[1]);
    in[1] = -1;
  } else {
    // When the child doesn't read its keys and the pipe fills, a write must fail rather than stall
    // the loop.
    fcntl(in[1], F_SETFL, O_NONBLOCK);
  }
  // Writing a key to a child that has closed its input then gives EPIPE instead of killing the
  // test. The setting stays in force for the whole process.
  signal(SIGPIPE, SIG_IGN);

  ProgramRun run;
  struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open_pipes = 2;
  bool killed = false;
  while (open_pipes > 0) {
    int ready = poll(fds, 2, 50);
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char buffer[65536];
      ssize_t count = read(fds[i].fd, buffer, sizeof buffer);
      if (count > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(count));
      } else if (count == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_pipes;
      }
    }
    if (in[1] >= 0 && write(in[1], "k", 1) < 0 && errno == EPIPE) {
      close(in[1]);
      in[1] = -1;
    }
    if (!killed && Clock::now() - start > options.timeout) {
      // The loop reads on after the kill, so output already in the pipes is kept; the status
      // becomes 128 + 9 = 137.
      kill(pid, SIGKILL);
      killed = true;
    }
  }
  if (in[1] >= 0) close(in[1]);
  int wait_status = 0;
  while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  run.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  run.pid = pid;
  return run;
}

}  // namespace paklist::testing
