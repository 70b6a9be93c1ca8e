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
//
// With --thread, before those three it starts a thread, with every signal
// blocked as it starts, that makes three calls of its own (a write, the
// exclusive create of the file's name with ".thread" added, a write of what
// that gave) and then tells the first thread through an eventfd, which the
// first thread waits for with poll, as a program waits for its helper:
//   probe
//   thread
//   thread open=0      (or thread open=errno N)
//   joined
// followed by the three calls above. With --fork, it first starts a child
// process that ends at once, and waits for it ("forked"), then goes on.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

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

bool HasOption(int argc, char** argv, const char* option) {
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], option) == 0) return true;
  }
  return false;
}

// The thread's calls, then its word to the first thread.
void RunThread(const std::string& path, int done) {
  Say("thread\n");
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  Say("thread open=" + Result(fd < 0 ? -1 : 0));
  if (fd >= 0) close(fd);
  const std::uint64_t one = 1;
  if (write(done, &one, sizeof one) != sizeof one) _exit(3);
}

void StartAndWaitForThread(const std::string& path) {
  const int done = eventfd(0, EFD_CLOEXEC);
  if (done < 0) _exit(3);
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  std::thread helper(RunThread, path, done);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  // A signal cuts the wait short; the handler has run, and the wait goes on.
  struct pollfd ready = {done, POLLIN, 0};
  while (poll(&ready, 1, -1) < 0 && errno == EINTR) {
  }
  helper.join();
  close(done);
  Say("joined\n");
}

void ForkAndWait() {
  const pid_t child = fork();
  if (child < 0) _exit(3);
  if (child == 0) _exit(0);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  Say("forked\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const bool handler = !HasOption(argc, argv, "--no-handler");
  if (handler) {
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a call that waits returns at the signal
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP})
      sigaction(signal_number, &action, nullptr);
  }
  Say("probe\n");
  if (HasOption(argc, argv, "--fork")) ForkAndWait();
  if (HasOption(argc, argv, "--thread")) StartAndWaitForThread(std::string(argv[1]) + ".thread");
  Say("write\n");
  struct timespec pause = {0, 100L * 1000 * 1000};
  Say("sleep=" + Result(nanosleep(&pause, nullptr)));
  const int fd = open(argv[1], O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  Say("open=" + Result(fd < 0 ? -1 : 0));
  if (fd >= 0) close(fd);
  return 0;
}
