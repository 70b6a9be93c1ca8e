// SPDX-License-Identifier: MIT
// The break key. Ctrl+C (and a SIGTERM or SIGHUP from the parent) only sets a flag;
// every console and file operation checks it, so the run stops at the next
// step boundary instead of in the middle of a write. The handlers do not
// restart calls, so one that waits returns at the signal and the flag is
// seen at once.
#ifndef PAKLIST_SERVICES_BREAK_WATCH_H_
#define PAKLIST_SERVICES_BREAK_WATCH_H_

#include <csignal>

namespace paklist {

// Thrown by an operation that finds a break request pending.
struct RunBreak {
  int signal;
};

class BreakWatch {
 public:
  explicit BreakWatch(const volatile std::sig_atomic_t& flag) : flag_(flag) {}

  // Throws RunBreak when a break has been requested and not yet taken.
  void Check() const {
    if (!taken_ && flag_ != 0) throw RunBreak{flag_};
  }
  bool Requested() const { return flag_ != 0; }
  // Called once the run has begun to stop, so that the break's own output
  // does not stop again.
  void Take() { taken_ = true; }

 private:
  const volatile std::sig_atomic_t& flag_;
  bool taken_ = false;
};

// Installs the handlers for SIGINT, SIGTERM and SIGHUP.
// Returns the flag the handlers set to the signal's number.
const volatile std::sig_atomic_t& InstallBreakHandlers();

}  // namespace paklist

#endif  // PAKLIST_SERVICES_BREAK_WATCH_H_
