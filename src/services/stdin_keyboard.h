// SPDX-License-Identifier: MIT
// The keyboard on standard input. A key is a byte; on a terminal the pause
// and the key wait switch to non-canonical mode so single bytes count. A
// job in the background of its terminal leaves the terminal alone: its
// pause just waits, and it waits for no key.
#ifndef PAKLIST_SERVICES_STDIN_KEYBOARD_H_
#define PAKLIST_SERVICES_STDIN_KEYBOARD_H_

#include <termios.h>

#include "services/break_watch.h"
#include "services/keyboard.h"

namespace paklist {

// Whether a person sits at the keyboard: standard input and output are both
// terminals.
enum class Presence { kPerson, kNobody };

class StdinKeyboard : public Keyboard {
 public:
  // With a person there, keys are not echoed while the keyboard lives: an
  // echo would land in the middle of the screens (Ctrl+C as "^C" before
  // "*Break*"). Typed keys stay queued for the pause, or for whatever reads
  // the terminal next.
  StdinKeyboard(int fd, Presence presence, const BreakWatch& watch);
  ~StdinKeyboard() override;
  StdinKeyboard(const StdinKeyboard&) = delete;
  StdinKeyboard& operator=(const StdinKeyboard&) = delete;

  void Pause(std::chrono::milliseconds duration) override;
  void DiscardWaiting() override;
  void TakeKey() override;
  bool Interactive() const override { return interactive_; }

 private:
  // Whether the keys are this process's: standard input is no terminal, is
  // not the process's controlling terminal, or has the process's group in
  // its foreground.
  bool OwnsKeys() const;

  int fd_;
  bool terminal_;
  bool interactive_;
  const BreakWatch& watch_;
  struct termios saved_ = {};
  bool echo_off_ = false;
};

}  // namespace paklist

#endif  // PAKLIST_SERVICES_STDIN_KEYBOARD_H_
