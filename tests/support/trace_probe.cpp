// SPDX-License-Identifier: MIT
// A small program for the tracer's own tests. After its marker line it
// makes three system calls (a write, a sleep, the exclusive create of the
// file named on its command line) and says on standard output what each
// gave, and where its signal handler ran among them:
//   probe
//   write
//   sleep=0            (or sleep=errno 4: the sleep was cut short)
//   open=0             (or open=errno N)
// The handler writes "[handler N]" for signal N. With --no-handler it has
// none, and a signal ends it as the signal's default does.
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

void Say(const std::string& text) {
  if (write(STDOUT_FILENO, text.data(), text.size()) < 0) _exit(3);
}

std::string Result(int result) {
  return result == 0 ? "0\n" : "errno " + std::to_string(errno) + "\n";
}

extern "C" void OnSignal(int signal_number) {
  // Only what a handler may call: no allocation.
  char text[] = "[handler   ]";
  text[9] = static_cast<char>('0' + signal_number / 10);
  text[10] = static_cast<char>('0' + signal_number % 10);
  if (write(STDOUT_FILENO, text, sizeof text - 1) < 0) _exit(3);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const bool handler = !(argc > 2 && std::strcmp(argv[2], "--no-handler") == 0);
  if (handler) {
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a call that waits returns at the signal
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP})
      sigaction(signal_number, &action, nullptr);
  }
  Say("probe\n");
  Say("write\n");
  struct timespec pause = {0, 100L * 1000 * 1000};
  Say("sleep=" + Result(nanosleep(&pause, nullptr)));
  const int fd = open(argv[1], O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  Say("open=" + Result(fd < 0 ? -1 : 0));
  if (fd >= 0) close(fd);
  return 0;
}
