// SPDX-License-Identifier: MIT
// The clock a wait is timed by, and the naps it takes between two looks.
// Tests hand in a clock of their own, on which a wait of seconds passes at
// once.
#ifndef PAKLIST_SERVICES_WAIT_CLOCK_H_
#define PAKLIST_SERVICES_WAIT_CLOCK_H_

#include <chrono>

namespace paklist {

class WaitClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~WaitClock() = default;
  virtual TimePoint Now() = 0;
  // Sleeps `duration`, or less when a signal comes.
  virtual void Nap(std::chrono::milliseconds duration) = 0;
};

// The machine's steady clock.
class SteadyWaitClock : public WaitClock {
 public:
  TimePoint Now() override { return std::chrono::steady_clock::now(); }
  void Nap(std::chrono::milliseconds duration) override;
};

}  // namespace paklist

#endif  // PAKLIST_SERVICES_WAIT_CLOCK_H_
