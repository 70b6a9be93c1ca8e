// SPDX-License-Identifier: MIT
// A clock for waits in tests: a nap passes at once and moves the clock on,
// so a wait of thirty seconds takes none. A hook sees the time waited after
// every nap, so a test can let another holder go at a chosen moment.
#ifndef PAKLIST_TESTS_SUPPORT_FAKE_WAIT_CLOCK_H_
#define PAKLIST_TESTS_SUPPORT_FAKE_WAIT_CLOCK_H_

#include <chrono>
#include <functional>
#include <utility>

#include "services/wait_clock.h"

namespace paklist::testing {

class FakeWaitClock : public WaitClock {
 public:
  TimePoint Now() override { return start_ + waited_; }
  void Nap(std::chrono::milliseconds duration) override {
    waited_ += duration;
    if (on_nap_) on_nap_(waited_);
  }

  // All the naps taken so far.
  std::chrono::milliseconds Waited() const { return waited_; }
  void OnNap(std::function<void(std::chrono::milliseconds)> hook) { on_nap_ = std::move(hook); }

 private:
  TimePoint start_ = std::chrono::steady_clock::now();
  std::chrono::milliseconds waited_{0};
  std::function<void(std::chrono::milliseconds)> on_nap_;
};

}  // namespace paklist::testing

#endif  // PAKLIST_TESTS_SUPPORT_FAKE_WAIT_CLOCK_H_
