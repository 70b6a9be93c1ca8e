// SPDX-License-Identifier: MIT
#include "services/stdin_keyboard.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>

#include "services/fd_io.h"

namespace paklist {
namespace {

using Clock = std::chrono::steady_clock;

// How often the pause looks again when bytes that were already waiting keep
// standard input readable.
constexpr std::chrono::milliseconds kRecheck{10};

// Single bytes without echo for as long as it lives; the input queue is kept
// when the old mode comes back (TCSANOW), so a key stays for the shell.
class RawMode {
 public:
  explicit RawMode(int fd, bool set) : fd_(fd) {
    if (!set || tcgetattr(fd, &saved_) != 0) return;
    struct termios raw = saved_;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    active_ = tcsetattr(fd, TCSANOW, &raw) == 0;
  }
  ~RawMode() {
    if (active_) tcsetattr(fd_, TCSANOW, &saved_);
  }
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;

 private:
  int fd_;
  struct termios saved_ = {};
  bool active_ = false;
};

// Bytes waiting on `fd`, or -1 when it can't tell (a closed input, /dev/null).
int Waiting(int fd) {
  int count = 0;
  return ioctl(fd, FIONREAD, &count) == 0 ? count : -1;
}

void Sleep(std::chrono::milliseconds duration) {
  // poll() with no descriptors is an interruptible sleep: a signal ends it.
  poll(nullptr, 0, static_cast<int>(duration.count()));
}

}  // namespace

// SIGTTOU and SIGTTIN are ignored, so nothing stops a job in the background
// that sets the terminal's mode, flushes its input or reads it: the mode
// would change under the job in the foreground, and its keys would go. A
// terminal that is not the process's controlling one (ENOTTY) has no jobs
// of the process's session to share it with.
bool StdinKeyboard::OwnsKeys() const {
  if (!terminal_) return true;
  const pid_t foreground = tcgetpgrp(fd_);
  return foreground < 0 || foreground == getpgrp();
}

StdinKeyboard::StdinKeyboard(int fd, Presence presence, const BreakWatch& watch)
    : fd_(fd),
      terminal_(isatty(fd) == 1),
      interactive_(presence == Presence::kPerson),
      watch_(watch) {
  // Only in the foreground of the process's own terminal.
  if (!interactive_ || tcgetpgrp(fd_) != getpgrp() || tcgetattr(fd_, &saved_) != 0) return;
  struct termios quiet = saved_;
  quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
  echo_off_ = tcsetattr(fd_, TCSANOW, &quiet) == 0;
}

StdinKeyboard::~StdinKeyboard() {
  if (echo_off_) tcsetattr(fd_, TCSANOW, &saved_);
}

void StdinKeyboard::Pause(std::chrono::milliseconds duration) {
  // In the background the keys are another job's: the pause just waits.
  const bool own_keys = OwnsKeys();
  RawMode raw(fd_, terminal_ && own_keys);
  const Clock::time_point deadline = Clock::now() + duration;
  const int waiting_at_start = own_keys ? Waiting(fd_) : -1;
  bool input_ended = waiting_at_start < 0;
  while (!watch_.Requested()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return;
    if (input_ended) {
      Sleep(left);
      continue;
    }
    if (waiting_at_start > 0) {
      // Standard input stays readable for the old bytes; look for more.
      Sleep(std::min(left, kRecheck));
      if (Waiting(fd_) > waiting_at_start) return;
      continue;
    }
    struct pollfd watch = {fd_, POLLIN, 0};
    int ready = poll(&watch, 1, static_cast<int>(left.count()));
    if (ready <= 0) continue;  // time is up, or a signal: the loop tells which
    if (Waiting(fd_) > 0) return;
    input_ended = true;  // readable with nothing to read: the end of the input
  }
}

void StdinKeyboard::DiscardWaiting() {
  if (terminal_ && OwnsKeys()) tcflush(fd_, TCIFLUSH);
}

void StdinKeyboard::TakeKey() {
  // Nobody can press a key for a job in the background; it does not wait.
  if (!OwnsKeys()) return;
  RawMode raw(fd_, terminal_);
  struct pollfd watch = {fd_, POLLIN, 0};
  // A signal ends the wait too: the line dropped, or the parent stops us.
  if (poll(&watch, 1, -1) > 0) {
    char key;
    ReadSome(fd_, &key, 1);
  }
}

}  // namespace paklist
