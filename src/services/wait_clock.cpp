// SPDX-License-Identifier: MIT
#include "services/wait_clock.h"

#include <poll.h>

namespace paklist {

void SteadyWaitClock::Nap(std::chrono::milliseconds duration) {
  // poll() with no descriptors is a sleep that a signal ends.
  poll(nullptr, 0, static_cast<int>(duration.count()));
}

}  // namespace paklist
