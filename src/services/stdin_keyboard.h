// The keyboard on standard input. A key is a byte; on a terminal the pause
// and the key wait switch to non-canonical mode so single bytes count.
#ifndef PAKLIST_SERVICES_STDIN_KEYBOARD_H_
#define PAKLIST_SERVICES_STDIN_KEYBOARD_H_

#include "services/break_watch.h"
#include "services/keyboard.h"

namespace paklist {

class StdinKeyboard : public Keyboard {
 public:
  // `interactive`: standard input and output are both terminals.
  StdinKeyboard(int fd, bool interactive, const BreakWatch& watch);

  void Pause(std::chrono::milliseconds duration) override;
  void DiscardWaiting() override;
  void TakeKey() override;
  bool Interactive() const override { return interactive_; }

 private:
  int fd_;
  bool terminal_;
  bool interactive_;
  const BreakWatch& watch_;
};

}  // namespace paklist

#endif  // PAKLIST_SERVICES_STDIN_KEYBOARD_H_
