// SPDX-License-Identifier: MIT
// The keyboard, as far as the run needs one.
#ifndef PAKLIST_SERVICES_KEYBOARD_H_
#define PAKLIST_SERVICES_KEYBOARD_H_

#include <chrono>

namespace paklist {

class Keyboard {
 public:
  virtual ~Keyboard() = default;

  // Waits `duration`, or until a key arrives that was not already waiting
  // when the pause began, or until a break is requested. The key stays
  // unread.
  virtual void Pause(std::chrono::milliseconds duration) = 0;
  // Throws away keys that are waiting.
  virtual void DiscardWaiting() = 0;
  // Waits for one key and takes it; also ends on a break request.
  virtual void TakeKey() = 0;
  // True when a person can answer: input and output are both terminals.
  virtual bool Interactive() const = 0;
};

}  // namespace paklist

#endif  // PAKLIST_SERVICES_KEYBOARD_H_
