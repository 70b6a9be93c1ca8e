// SPDX-License-Identifier: MIT
// A keyboard for tests: it records what the run asked of it and never waits.
#ifndef PAKLIST_TESTS_SUPPORT_SCRIPTED_KEYBOARD_H_
#define PAKLIST_TESTS_SUPPORT_SCRIPTED_KEYBOARD_H_

#include <chrono>
#include <functional>
#include <vector>

#include "services/keyboard.h"

namespace paklist::testing {

class ScriptedKeyboard : public Keyboard {
 public:
  void Pause(std::chrono::milliseconds duration) override {
    pauses.push_back(duration);
    if (on_pause) on_pause();
  }
  void DiscardWaiting() override { ++discards; }
  void TakeKey() override { ++keys_taken; }
  bool Interactive() const override { return interactive; }

  bool interactive = false;
  std::function<void()> on_pause;
  std::vector<std::chrono::milliseconds> pauses;
  int discards = 0;
  int keys_taken = 0;
};

}  // namespace paklist::testing

#endif  // PAKLIST_TESTS_SUPPORT_SCRIPTED_KEYBOARD_H_
