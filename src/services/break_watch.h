// SPDX-License-Identifier: MIT
// The break key. Ctrl+C (and a SIGTERM or SIGHUP from the parent) only sets a flag;
// every console and file operation checks it, so the run stops at the next
// step boundary instead of in the middle of a write. The handlers do not
// restart calls, so one that waits returns at the signal and the flag is
// seen at once.
//
// Once the work can't be taken back, a run finishes instead: from
// Finishing() on, the first signal only asks for the rest to be done
// without waiting, and a second one stops it.
#ifndef PAKLIST_SERVICES_BREAK_WATCH_H_
#define PAKLIST_SERVICES_BREAK_WATCH_H_

#include <csignal>
#include <string>

namespace paklist {

// Thrown by an operation that finds a break request pending.
struct RunBreak {
  int signal;
};

class BreakWatch {
 public:
  // `flag` holds the last signal's number, `count` how many have come.
  BreakWatch(const volatile std::sig_atomic_t& flag, const volatile std::sig_atomic_t& count)
      : flag_(flag), count_(count) {}
  // Without a count, a signal counts as one however often it comes.
  explicit BreakWatch(const volatile std::sig_atomic_t& flag) : BreakWatch(flag, kNoCount) {}

  // Throws RunBreak when a break has been requested and not yet taken;
  // once finishing, only for a second signal.
  void Check() const {
    if (!taken_ && flag_ != 0 && Signals() > allowed_) throw RunBreak{flag_};
  }
  bool Requested() const { return flag_ != 0; }
  // The last signal's number, 0 for none.
  int Signal() const { return flag_; }
  // Called once the run has begun to stop, so that the break's own output
  // does not stop again.
  void Take() { taken_ = true; }
  // From here on the work is done to its end: a signal that is pending or
  // comes now is let through, and only the one after it stops the work.
  void Finishing() { allowed_ = 1; }

 private:
  // A flag set counts as one signal, whatever the count says.
  int Signals() const { return count_ > 0 ? count_ : (flag_ != 0 ? 1 : 0); }

  static constexpr volatile std::sig_atomic_t kNoCount = 0;

  const volatile std::sig_atomic_t& flag_;
  const volatile std::sig_atomic_t& count_;
  bool taken_ = false;
  int allowed_ = 0;  // signals let through
};

// Installs the handlers for SIGINT, SIGTERM and SIGHUP.
// Returns the flag the handlers set to the signal's number.
const volatile std::sig_atomic_t& InstallBreakHandlers();
// How many signals the handlers have seen.
const volatile std::sig_atomic_t& BreakSignalCount();

// "SIGTERM" for SIGTERM, and so on.
std::string SignalName(int signal_number);

}  // namespace paklist

#endif  // PAKLIST_SERVICES_BREAK_WATCH_H_
