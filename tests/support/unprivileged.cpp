// SPDX-License-Identifier: MIT
#include "support/unprivileged.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace paklist::testing {

// Forks a child whose exit status carries the piece's result back to the parent.
int RunUnprivileged(const std::function<int()>& piece) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    // Groups go first and the user last: once setuid has given up root, the other two calls would
    // be refused.
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
      _exit(126);
    }
    _exit(piece() & 0x7f);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 125) return -1;
  return WEXITSTATUS(status);
}

}  // namespace paklist::testing
