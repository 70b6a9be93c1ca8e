// SPDX-License-Identifier: MIT
// A signal always ends the run: at each place where a run can wait (a
// console write that the caller's terminal or the board's pipe holds up,
// before and after the node lock; the wait for another node's run; the
// pause of the error exit; a line that never ends), a real SIGINT, SIGTERM
// or SIGHUP ends it within a fraction of a second, with the status of the
// signal. And what could make a run wait for ever or spin (a FIFO, a
// device) is no file the run reads: it fails its stage at once.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "services/run_error.h"
#include "support/board.h"
#include "support/fault_board.h"
#include "support/real_file_system.h"
#include "support/spawned_run.h"

namespace paklist::testing {
namespace {

using ::testing::HasSubstr;

// The longest a run may take from the signal to its end.
constexpr std::chrono::milliseconds kPromptly{1000};

// The descriptors and holds one case sets up, undone when it goes.
class Place {
 public:
  Place() = default;
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;
  ~Place() {
    for (const int fd : fds_) close(fd);
  }
  int Keep(int fd) {
    fds_.push_back(fd);
    return fd;
  }
  std::unique_ptr<LockFile> lock;  // held by the test, as another node's run
  RealFileSystem real;

 private:
  std::vector<int> fds_;
};

// A pipe whose reader reads nothing, with room for `room` bytes: the run's
// writes beyond them wait.
int HeldPipe(Place& place, std::size_t room) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return -1;
  place.Keep(ends[0]);
  place.Keep(ends[1]);
  const int capacity = fcntl(ends[1], F_SETPIPE_SZ, 4096);
  const std::string filler(static_cast<std::size_t>(capacity) - room, '.');
  if (write(ends[1], filler.data(), filler.size()) != static_cast<ssize_t>(filler.size()))
    return -1;
  return ends[1];
}

struct BlockedCase {
  const char* name;
  // Readies the place and the run's streams and command line.
  std::function<void(Board&, Place&, SpawnOptions&, std::vector<std::string>&)> arrange;
  // True once the run waits there.
  std::function<bool(SpawnedRun&)> waiting;
  int signal = SIGTERM;
  // The run had replaced the directory before it came to the place: its
  // list stays, as the list of any run that got that far, and it finishes
  // with status 0.
  bool delivered = false;
  friend void PrintTo(const BlockedCase& c, std::ostream* out) {
    *out << c.name << " " << strsignal(c.signal);
  }
};

class BlockedRun : public ::testing::TestWithParam<BlockedCase> {
 protected:
  Board board_{MemoryScratchFolder()};
};

TEST_P(BlockedRun, EndsAtTheSignal) {
  const BlockedCase& c = GetParam();
  board_.WriteDirectory(DirectoryLine("A.ZIP", "JOHN SMITH", '*') + "\r\n");
  Place place;
  SpawnOptions options;
  options.cwd = board_.Host("cwd");
  options.env = {{"PAKLIST_DRIVE_C", board_.Root()}};
  std::vector<std::string> args = Board::StandardArgs();
  c.arrange(board_, place, options, args);

  SpawnedRun run(args, options);
  ASSERT_TRUE(WaitFor([&] { return c.waiting(run); }, std::chrono::seconds(10)))
      << "the run never came to the place: " << run.Out() << run.Err();
  // Well inside the wait, not at its edge.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_FALSE(run.Ended()) << "the run did not wait: " << run.Out() << run.Err();
  run.Signal(c.signal);
  // A run that had replaced the directory finishes, and says so; any other
  // ends with the signal's status and a line that names it.
  EXPECT_EQ(run.Wait(std::chrono::seconds(20)), c.delivered ? 0 : 128 + c.signal) << run.Err();
  const std::string name = std::string("SIG") + sigabbrev_np(c.signal);
  if (c.delivered) {
    EXPECT_THAT(run.Err(), HasSubstr(WithPid("paklist: copy-back: " + name +
                                                 " after the directory was replaced: finishing\n",
                                             run.pid())));
  } else {
    EXPECT_THAT(run.Err(), ::testing::EndsWith(": ended by " + name + "\n"));
  }
  EXPECT_LT(run.SinceSignal(), kPromptly);
  std::cout << "[ figures  ] " << c.name << ", " << strsignal(c.signal) << ": "
            << run.SinceSignal().count() << " us from the signal to the end\n";
  // A break leaves no list for the packer, unless the directory was
  // replaced already, and no lock held.
  EXPECT_EQ(std::filesystem::is_regular_file(board_.ListFile()), c.delivered);
  EXPECT_EQ(ReadFile(board_.DirectoryFile()),
            DirectoryLine("A.ZIP", "JOHN SMITH", c.delivered ? '!' : '*') + "\r\n");
  const std::unique_ptr<LockFile> lock =
      place.real.files.OpenLockFile(board_.Host("files/PAKLIST.LCK"), std::nullopt);
  place.lock.reset();
  EXPECT_EQ(lock->TryLock(), LockAttempt::kTaken);
}

// The standard run's lines up to the backup, in a transcript.
std::size_t LinesBeforeTheLock() { return Board::EchoTranscript().size(); }

bool WaitsToWrite(SpawnedRun& run) { return run.WaitingIn() == SYS_write; }

const BlockedCase kFullPipe{
    .name = "FullPipeAtTheBanner",
    .arrange = [](Board&, Place& place, SpawnOptions& options,
                  std::vector<std::string>&) { options.out = HeldPipe(place, 0); },
    .waiting = WaitsToWrite,
};

// The caller's terminal holds its output (XOFF, Ctrl+S): a terminal whose
// output the test has stopped. Its open file is the test's too, and must
// be left blocking, as the shell and the board share it.
const BlockedCase kStoppedTerminal{
    .name = "StoppedTerminal",
    .arrange =
        [](Board&, Place& place, SpawnOptions& options, std::vector<std::string>&) {
          const int master = place.Keep(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
          grantpt(master);
          unlockpt(master);
          const int terminal = place.Keep(open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC));
          tcflow(terminal, TCOOFF);
          options.out = terminal;
        },
    .waiting = WaitsToWrite,
};

// Room for the lines before the lock and no more: the run waits once it
// has let go of the lock, with what it showed meanwhile.
const BlockedCase kFullPipeAfterTheLock{
    .name = "FullPipeAfterTheLock",
    .arrange =
        [](Board&, Place& place, SpawnOptions& options, std::vector<std::string>&) {
          options.out = HeldPipe(place, LinesBeforeTheLock());
        },
    .waiting = WaitsToWrite,
    .delivered = true,
};

const BlockedCase kWaitingForTheLock{
    .name = "WaitingForAnotherNode",
    .arrange =
        [](Board& board, Place& place, SpawnOptions&, std::vector<std::string>&) {
          place.lock = place.real.files.OpenLockFile(board.Host("files/PAKLIST.LCK"), std::nullopt);
          place.lock->TryLock();
        },
    .waiting =
        [](SpawnedRun& run) {
          return run.Out().find("Waiting for another node") != std::string::npos;
        },
};

// The list can't be opened (a folder has its name): the opening stage
// fails, and the error exit pauses five seconds.
const BlockedCase kPause{
    .name = "PauseOfTheErrorExit",
    .arrange =
        [](Board& board, Place&, SpawnOptions&, std::vector<std::string>&) {
          std::filesystem::create_directory(board.ListFile());
        },
    .waiting =
        [](SpawnedRun& run) {
          return run.Out().find(Board::OpeningFailed() + "\n") != std::string::npos;
        },
};

// A door information file of 64 GiB of NULs (a sparse file): one line that
// never ends, since NULs are dropped, read at the speed of memory.
const BlockedCase kEndlessLine{
    .name = "LineThatNeverEnds",
    .arrange =
        [](Board& board, Place&, SpawnOptions&, std::vector<std::string>&) {
          const int fd = open(board.DoorInfoFile().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
          if (fd >= 0 && ftruncate(fd, off_t{64} << 30) != 0) ftruncate(fd, off_t{4} << 30);
          if (fd >= 0) close(fd);
        },
    .waiting = [](SpawnedRun& run) { return run.Out().find("Personal FMS=") != std::string::npos; },
};

std::vector<BlockedCase> Cases() {
  std::vector<BlockedCase> cases;
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    for (BlockedCase c : {kFullPipe, kStoppedTerminal, kFullPipeAfterTheLock}) {
      c.signal = signal;
      cases.push_back(c);
    }
  }
  for (BlockedCase c : {kWaitingForTheLock, kPause, kEndlessLine}) {
    c.signal = SIGTERM;
    cases.push_back(c);
  }
  BlockedCase hangup = kWaitingForTheLock;
  hangup.signal = SIGHUP;
  cases.push_back(hangup);
  BlockedCase interrupt = kEndlessLine;
  interrupt.signal = SIGINT;
  cases.push_back(interrupt);
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Places, BlockedRun, ::testing::ValuesIn(Cases()), [](const auto& info) {
  return std::string(info.param.name) + "_" + sigabbrev_np(info.param.signal);
});

// The terminal the caller shares with the board stays as it was: a
// non-blocking write is tried through an open file of the run's own, never
// by setting O_NONBLOCK on the shared one.
TEST(StoppedTerminal, IsLeftBlocking) {
  Board board;
  board.WriteDirectory(DirectoryLine("A.ZIP", "JOHN SMITH", '*') + "\r\n");
  Place place;
  SpawnOptions options;
  options.cwd = board.Host("cwd");
  options.env = {{"PAKLIST_DRIVE_C", board.Root()}};
  std::vector<std::string> args = Board::StandardArgs();
  kStoppedTerminal.arrange(board, place, options, args);
  const int flags_before = fcntl(options.out, F_GETFL);
  SpawnedRun run(args, options);
  ASSERT_TRUE(WaitFor([&] { return WaitsToWrite(run); }, std::chrono::seconds(10)));
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(std::chrono::seconds(20)), 128 + SIGTERM);
  EXPECT_EQ(fcntl(options.out, F_GETFL), flags_before);
  EXPECT_EQ(fcntl(options.out, F_GETFL) & O_NONBLOCK, 0);
}

// --- What is no file to read -------------------------------------------------

struct NotAFileCase {
  const char* name;
  std::function<void(Board&)> make;
  std::vector<std::string> args = Board::StandardArgs();
  int status;
  std::string diagnostic;  // how the line on standard error begins
  friend void PrintTo(const NotAFileCase& c, std::ostream* out) { *out << c.name; }
};

class NotAFileRun : public ::testing::TestWithParam<NotAFileCase> {
 protected:
  Board board_;
};

TEST_P(NotAFileRun, FailsItsStageAtOnce) {
  const NotAFileCase& c = GetParam();
  board_.WriteDirectory(DirectoryLine("A.ZIP", "JOHN SMITH", '*') + "\r\n");
  c.make(board_);
  const ProgramRun run = board_.Run(c.args, true);
  // It neither waited nor read for ever; then it went through the error
  // exit, whose pause the keys end.
  ExpectFailedRun(run, c.status, c.diagnostic);
  EXPECT_THAT(run.err, HasSubstr("not a regular file"));
  EXPECT_EQ(ReadFile(board_.ListFile()), std::nullopt);
}

void MakeFifo(const std::string& path) {
  std::filesystem::remove(path);
  mkfifo(path.c_str(), 0644);
}

void LinkToZero(const std::string& path) {
  std::filesystem::remove(path);
  std::filesystem::create_symlink("/dev/zero", path);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NotAFileRun,
    ::testing::Values(
        // The options stage's existence test finds no regular file there.
        NotAFileCase{.name = "ConfigurationIsAFifo",
                     .make = [](Board& board) { MakeFifo(board.ConfigurationFile()); },
                     .status = 2,
                     .diagnostic = "paklist: configuration: Path/File access error (75): "
                                   "C:\\\\BOARD\\\\PAKLIST.CFG"},
        // The backup's copy is the first to read the directory.
        NotAFileCase{.name = "DirectoryIsAFifo",
                     .make = [](Board& board) { MakeFifo(board.DirectoryFile()); },
                     .status = 4,
                     .diagnostic = "paklist: backup: Path/File access error (75): "
                                   "C:\\\\FILES\\\\PERSONAL.FMS"},
        NotAFileCase{.name = "DirectoryIsADevice",
                     .make = [](Board& board) { LinkToZero(board.DirectoryFile()); },
                     .status = 4,
                     .diagnostic = "paklist: backup: Path/File access error (75): "
                                   "C:\\\\FILES\\\\PERSONAL.FMS"},
        NotAFileCase{.name = "DoorInformationIsAFifo",
                     .make = [](Board& board) { MakeFifo(board.DoorInfoFile()); },
                     .status = 3,
                     .diagnostic = "paklist: caller: Path/File access error (75): "
                                   "C:\\\\BOARD\\\\DORINFO1.DEF"},
        NotAFileCase{.name = "DoorInformationIsDevZero",
                     .make = [](Board&) {},
                     .args = {"/CFG:C:\\BOARD\\PAKLIST.CFG", "/DOR:/dev/zero"},
                     .status = 3,
                     .diagnostic = "paklist: caller: Path/File access error (75): /DEV/ZERO: "
                                   "/dev/zero"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace paklist::testing
