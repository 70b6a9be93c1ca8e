// SPDX-License-Identifier: MIT
// A run of the real binary that goes on while the test acts on it: started
// with its standard streams where the test wants them (a pipe the test
// filled up, a terminal whose output it stopped), signalled, looked at in
// /proc, and waited for with a deadline. What it writes to standard output
// and error goes to files unless the test hands it a descriptor, since a
// file never holds a write up.
#ifndef PAKLIST_TESTS_SUPPORT_SPAWNED_RUN_H_
#define PAKLIST_TESTS_SUPPORT_SPAWNED_RUN_H_

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/program_runner.h"
#include "support/temp_dir.h"

namespace paklist::testing {

struct SpawnOptions {
  std::string cwd;                                       // empty: the test's own
  std::vector<std::pair<std::string, std::string>> env;  // added or replaced
  // Descriptors the program gets as its standard streams; -1: /dev/null for
  // input, a file of the run's own for output and error.
  int in = -1;
  int out = -1;
  int err = -1;
  // Runs the program as this user and group, without supplementary groups
  // (through setpriv), when set.
  int as_user = -1;
};

class SpawnedRun {
 public:
  SpawnedRun(const std::vector<std::string>& args, const SpawnOptions& options);
  ~SpawnedRun();  // kills and reaps the program if it still runs
  SpawnedRun(const SpawnedRun&) = delete;
  SpawnedRun& operator=(const SpawnedRun&) = delete;

  pid_t pid() const { return pid_; }
  // Sends `signal` and notes when, for SinceSignal().
  void Signal(int signal);
  // Waits for the end, up to `timeout`; then kills the program. The status
  // is 128 + the signal for one that a signal ended, as a shell gives it.
  int Wait(std::chrono::milliseconds timeout);
  bool Ended();
  // From the last Signal() to the end that Wait() saw.
  std::chrono::microseconds SinceSignal() const;

  // What it wrote, when standard output or error went to its own files.
  std::string Out() const;
  std::string Err() const;

  // The number of the system call the program waits in, or -1 when it
  // does not wait in one (it runs, or has ended).
  long WaitingIn() const;

 private:
  using Clock = std::chrono::steady_clock;

  TempDir files_;
  pid_t pid_ = -1;
  int status_ = -1;
  Clock::time_point signalled_;
  Clock::time_point ended_;
};

// Polls `condition` every 200 microseconds until it holds or `timeout` passes.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

}  // namespace paklist::testing

#endif  // PAKLIST_TESTS_SUPPORT_SPAWNED_RUN_H_
