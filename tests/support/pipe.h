// SPDX-License-Identifier: MIT
// A pipe for a test to write to as a caller's terminal or a board's log
// would be written to, and to read back without waiting.
#ifndef PAKLIST_TESTS_SUPPORT_PIPE_H_
#define PAKLIST_TESTS_SUPPORT_PIPE_H_

#include <cstddef>
#include <string>

namespace paklist::testing {

class Pipe {
 public:
  Pipe();
  ~Pipe();
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  int write_end() const { return write_; }
  // Everything written so far; never waits.
  std::string Drain() const;
  // Fills the pipe to the last byte and says how many bytes that took; they
  // come back with the next Drain.
  std::size_t Fill() const;
  // A writer then meets a pipe that nobody reads.
  void CloseReadEnd();

 private:
  int read_ = -1;
  int write_ = -1;
};

}  // namespace paklist::testing

#endif  // PAKLIST_TESTS_SUPPORT_PIPE_H_
