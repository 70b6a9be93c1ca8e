// SPDX-License-Identifier: MIT
#include "services/break_watch.h"

#include <signal.h>

#include <initializer_list>

namespace paklist {
namespace {

// The one piece of process-wide state a signal handler can reach.
volatile std::sig_atomic_t break_signal = 0;

extern "C" void OnBreakSignal(int signal_number) { break_signal = signal_number; }

}  // namespace

const volatile std::sig_atomic_t& InstallBreakHandlers() {
  struct sigaction action = {};
  action.sa_handler = OnBreakSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: every call that waits (a write the terminal holds up, a
  // poll, a sleep) returns at the signal, so the run sees the flag at once
  // wherever it stands.
  action.sa_flags = 0;
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    sigaction(signal_number, &action, nullptr);
  }
  return break_signal;
}

}  // namespace paklist
