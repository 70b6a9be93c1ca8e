// SPDX-License-Identifier: MIT
// Runs the real paklist binary as a board would: in a chosen current folder,
// with chosen environment additions, capturing standard output and error.
#ifndef PAKLIST_TESTS_SUPPORT_PROGRAM_RUNNER_H_
#define PAKLIST_TESTS_SUPPORT_PROGRAM_RUNNER_H_

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace paklist::testing {

struct ProgramRun {
  int status = -1;  // the exit status, or 128 + signal when killed by one
  std::string out;  // standard output
  std::string err;  // standard error
  std::chrono::milliseconds elapsed{0};
  long pid = 0;  // the process id it ran as
};

// The program begins each line of its log with its name and process id,
// "paklist[<pid>]: ". Tests write the lines they expect beginning
// "paklist: "; this puts the id of the run that wrote them in, so the
// expectation still checks it.
std::string WithPid(std::string_view lines, long pid);
inline std::string WithPid(std::string_view lines, const ProgramRun& run) {
  return WithPid(lines, run.pid);
}

struct ProgramOptions {
  std::string cwd;                                       // empty: the test's own
  std::vector<std::pair<std::string, std::string>> env;  // added or replaced
  // Keep sending a key on standard input every 50 ms, so that a pause ends
  // soon after it has begun (keys already waiting when it begins don't end
  // it). Otherwise standard input is at its end from the start.
  bool press_keys = false;
  std::chrono::milliseconds timeout{30000};
};

// The path of the binary under test.
std::string PaklistBinary();

// The test's own environment with options.env added or replaced, as
// "NAME=value" entries.
std::vector<std::string> Environment(const ProgramOptions& options);

// Strings as execve wants them: a null-terminated array of pointers, with
// the strings kept alive alongside.
class ExecStrings {
 public:
  explicit ExecStrings(std::vector<std::string> strings);
  ExecStrings(const ExecStrings&) = delete;
  ExecStrings& operator=(const ExecStrings&) = delete;
  char** data() { return pointers_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

// The binary's name followed by its arguments.
std::vector<std::string> ArgumentsFor(const std::string& binary,
                                      const std::vector<std::string>& args);

ProgramRun RunProgram(const std::string& binary, const std::vector<std::string>& args,
                      const ProgramOptions& options = {});

inline ProgramRun RunPaklist(const std::vector<std::string>& args,
                             const ProgramOptions& options = {}) {
  return RunProgram(PaklistBinary(), args, options);
}

}  // namespace paklist::testing

#endif  // PAKLIST_TESTS_SUPPORT_PROGRAM_RUNNER_H_
