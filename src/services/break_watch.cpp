// SPDX-License-Identifier: MIT
#include "services/break_watch.h"

#include <signal.h>
#include <string.h>

#include <initializer_list>

namespace paklist {
namespace {

// The one piece of process-wide state a signal handler can reach: the last
// signal, and how many have come.
volatile std::sig_atomic_t break_signal = 0;
volatile std::sig_atomic_t break_count = 0;

extern "C" void OnBreakSignal(int signal_number) {
  break_signal = signal_number;
  // The three signals are blocked while the handler runs, so no count is
  // lost between the read and the write.
  break_count = break_count + 1;
}

constexpr int kBreakSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

const volatile std::sig_atomic_t& InstallBreakHandlers() {
  struct sigaction action = {};
  action.sa_handler = OnBreakSignal;
  sigemptyset(&action.sa_mask);
  for (int signal_number : kBreakSignals) sigaddset(&action.sa_mask, signal_number);
  // No SA_RESTART: every call that waits (a write the terminal holds up, a
  // poll, a sleep) returns at the signal, so the run sees the flag at once
  // wherever it stands.
  action.sa_flags = 0;
  for (int signal_number : kBreakSignals) {
    sigaction(signal_number, &action, nullptr);
  }
  return break_signal;
}

const volatile std::sig_atomic_t& BreakSignalCount() { return break_count; }

std::string SignalName(int signal_number) {
  const char* name = sigabbrev_np(signal_number);
  return name != nullptr ? std::string("SIG") + name : "signal " + std::to_string(signal_number);
}

}  // namespace paklist
