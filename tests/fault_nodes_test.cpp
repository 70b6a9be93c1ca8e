// SPDX-License-Identifier: MIT
// Nodes of a board run the program at once, for their callers, on one
// directory: the runs take turns at it by the lock on PAKLIST.LCK, so every
// waiting entry is listed exactly once, in its own caller's list, and
// nothing else changes. A holder that is stopped keeps the others waiting
// until their patience runs out, and they say who it is; one that is killed
// takes its lock with it. Something at the lock file's name that is no
// lock file stops the backup. And no caller's terminal holds up another
// node: what a run shows while it holds the lock waits until it has let go.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <latch>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "services/run_error.h"
#include "support/board.h"
#include "support/fault_board.h"
#include "support/program_runner.h"
#include "support/real_file_system.h"
#include "support/rotation_watch.h"
#include "support/spawned_run.h"
#include "support/traced_run.h"
#include "support/unprivileged.h"

namespace paklist::testing {
namespace {

using ::testing::Eq;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::Optional;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kWaitingNotice =
    "Waiting for another node to finish with the personal files...\n";

struct Caller {
  std::string first;
  std::string last;
  std::string Name() const { return first + " " + last; }
};

std::vector<Caller> Callers(int count) {
  std::vector<Caller> callers;
  callers.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    callers.push_back(Caller{"CALLER", "NUMBER" + std::to_string(i + 1)});
  }
  return callers;
}

std::string ThisHost() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

// Node n (from 1) of the board: its door information file in board/ and its
// own current folder, where its list is made.
ProgramOptions NodeOptions(const Board& board, const Caller& caller, int node) {
  const std::string n = std::to_string(node);
  WriteFile(board.Host("board/dorinfo" + n + ".def"), DoorInfo(caller.first, caller.last));
  std::filesystem::create_directories(board.Host("node" + n));
  ProgramOptions options;
  options.cwd = board.Host("node" + n);
  options.env = {{"PAKLIST_DRIVE_C", board.Root()}};
  return options;
}

std::vector<std::string> NodeArgs(int node) {
  return {"/CFG:C:\\BOARD\\PAKLIST.CFG", "/DOR:C:\\BOARD\\DORINFO" + std::to_string(node) + ".DEF"};
}

// The transcript of node n's run up to the backup.
std::string NodeEcho(int node) {
  std::string echo = Board::EchoTranscript();
  const std::string one = "DORINFO1.DEF";
  echo.replace(echo.find(one), one.size(), "DORINFO" + std::to_string(node) + ".DEF");
  return echo;
}

std::string NodeList(const Board& board, int node) {
  return board.Host("node" + std::to_string(node) + "/PAKLIST.LST");
}

// Every folder open to everyone and every file readable, so a run as
// nobody gets as far as the lock.
void OpenToEveryone(const std::string& root) {
  using std::filesystem::perms;
  std::filesystem::permissions(root, perms::all);
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    if (item.is_symlink()) continue;
    std::filesystem::permissions(item.path(), item.is_directory()
                                                  ? perms::all
                                                  : perms::owner_read | perms::owner_write |
                                                        perms::group_read | perms::others_read);
  }
}

// The standard run as nobody, through setpriv, as a board starts a door
// under its own account: no supplementary groups lend it access.
ProgramRun RunAsNobody(const Board& board) {
  ProgramOptions options;
  options.cwd = board.Host("cwd");
  options.env = {{"PAKLIST_DRIVE_C", board.Root()}};
  options.press_keys = true;
  const std::string id = std::to_string(kNobody);
  std::vector<std::string> args = {"--reuid=" + id, "--regid=" + id, "--clear-groups",
                                   PaklistBinary()};
  for (const std::string& arg : Board::StandardArgs()) args.push_back(arg);
  return RunProgram("/usr/bin/setpriv", args, options);
}

mode_t ModeOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// --- Nodes at once -------------------------------------------------------------

class NodesRun : public ::testing::TestWithParam<int> {};

TEST_P(NodesRun, CallersAtOnceOnOneDirectory) {
  const int nodes = GetParam();
  const std::vector<Caller> callers = Callers(nodes);
  Board board;
  std::vector<std::string> addressees;
  addressees.reserve(callers.size() + 1);
  for (const Caller& caller : callers) addressees.push_back(caller.Name());
  addressees.emplace_back("NOBODY ONLINE");  // entries no run may touch
  const std::vector<Entry> entries = ManyEntries(10000, addressees);
  board.WriteDirectory(DirectoryText(entries));

  std::vector<ProgramRun> runs(callers.size());
  std::vector<Clock::time_point> started(callers.size()), ended(callers.size());
  std::latch ready(nodes);
  std::vector<std::thread> threads;
  threads.reserve(callers.size());
  for (int node = 0; node < nodes; ++node) {
    const ProgramOptions options = NodeOptions(board, callers[node], node + 1);
    threads.emplace_back([&, node, options] {
      ready.arrive_and_wait();
      started[node] = Clock::now();
      runs[node] = RunPaklist(NodeArgs(node + 1), options);
      ended[node] = Clock::now();
    });
  }
  for (std::thread& thread : threads) thread.join();

  // They really ran at the same time: the last one started before the
  // first one ended.
  EXPECT_LT(*std::max_element(started.begin(), started.end()),
            *std::min_element(ended.begin(), ended.end()));
  std::set<std::string> taking;
  for (int node = 0; node < nodes; ++node) {
    SCOPED_TRACE("node " + std::to_string(node + 1));
    const std::string caller = callers[node].Name();
    taking.insert(caller);
    EXPECT_EQ(runs[node].status, 0) << runs[node].out << runs[node].err;
    EXPECT_EQ(runs[node].err,
              WithPid(DeliveryNotice(ListText(entries, caller), caller), runs[node]));
    EXPECT_THAT(ReadFile(NodeList(board, node + 1)), Optional(Eq(ListText(entries, caller))));
  }
  // Every caller's waiting entries are marked, and no other byte changed.
  EXPECT_TRUE(FileHolds(board.DirectoryFile(), DirectoryText(entries, taking)));
  EXPECT_THAT(TemporaryFilesIn(board.Host("files")), IsEmpty());
  std::cout << "[ figures  ] " << nodes << " nodes drained in "
            << std::chrono::duration_cast<std::chrono::milliseconds>(
                   *std::max_element(ended.begin(), ended.end()) -
                   *std::min_element(started.begin(), started.end()))
                   .count()
            << " ms\n";
}

INSTANTIATE_TEST_SUITE_P(Nodes, NodesRun, ::testing::Values(2, 8, 64),
                         [](const auto& info) { return std::to_string(info.param) + "Nodes"; });

// --- A holder that stops or dies -----------------------------------------------

// Node 1's run takes the lock on a directory big enough that it holds the
// lock for a while, and is hit with `signal` while it does; then node 2's
// run comes.
struct HolderCase {
  const char* name;
  int signal;
  int second_status;  // node 2's run
  bool second_waits;  // for its patience, 30 seconds
  friend void PrintTo(const HolderCase& c, std::ostream* out) { *out << c.name; }
};

class LockHolder : public ::testing::TestWithParam<HolderCase> {
 protected:
  // Most entries are taken already, so the board makes few entry files.
  static std::vector<Entry> Entries(const std::vector<Caller>& callers) {
    std::vector<Entry> entries;
    for (int i = 0; i < 400000; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "F%06d.ZIP", i);
      if (i % 1000 < 2) {
        entries.push_back({name, callers[static_cast<std::size_t>(i % 1000)].Name(), '*'});
      } else {
        entries.push_back({name, "MARY JONES", '!'});
      }
    }
    return entries;
  }

  Board board_{MemoryScratchFolder()};
};

TEST_P(LockHolder, KeepsTheOthersWaitingOnlyWhileItLives) {
  const HolderCase& c = GetParam();
  const std::vector<Caller> callers = Callers(2);
  const std::vector<Entry> entries = Entries(callers);
  board_.WriteDirectory(DirectoryText(entries));
  const std::string lock_file = board_.Host("files/PAKLIST.LCK");
  ProgramOptions first_options = NodeOptions(board_, callers[0], 1);
  first_options.timeout = std::chrono::seconds(120);  // it is stopped for half a minute
  ProgramOptions second_options = NodeOptions(board_, callers[1], 2);
  second_options.timeout = std::chrono::seconds(60);
  second_options.press_keys = true;  // so a failed run's pause ends at once

  ProgramRun first;
  std::thread first_node([&] { first = RunPaklist(NodeArgs(1), first_options); });
  // The holder writes itself into the lock file right after it has the
  // lock: that is the moment to hit it.
  long holder = 0;
  const bool holds = WaitFor(
      [&] {
        const std::optional<std::string> text = ReadFile(lock_file);
        if (!text || text->find(' ') == std::string::npos) return false;
        holder = std::stol(text->substr(text->rfind(' ') + 1));
        return holder > 0;
      },
      std::chrono::seconds(20));
  ASSERT_TRUE(holds) << "node 1 never wrote itself into PAKLIST.LCK";
  kill(static_cast<pid_t>(holder), c.signal);
  if (c.signal == SIGKILL) {
    first_node.join();
    EXPECT_EQ(first.status, 128 + SIGKILL);
  } else {
    // Stopped while it holds the lock, or it let go too soon for the test.
    RealFileSystem real;
    const std::unique_ptr<LockFile> probe = real.files.OpenLockFile(lock_file, std::nullopt);
    ASSERT_EQ(probe->TryLock(), LockAttempt::kBusy)
        << "node 1 had let go of the lock before it was stopped";
  }

  const ProgramRun second = RunPaklist(NodeArgs(2), second_options);

  if (c.signal == SIGSTOP) {
    kill(static_cast<pid_t>(holder), SIGCONT);
    first_node.join();
    // Once it goes on, the stopped holder does its job.
    EXPECT_EQ(first.status, 0) << first.out << first.err;
  }
  EXPECT_EQ(second.status, c.second_status) << second.out << second.err;
  if (c.second_waits) {
    EXPECT_GE(second.elapsed, std::chrono::seconds(30));
    EXPECT_LT(second.elapsed, std::chrono::seconds(33));
    // The caller was told why the screen was still, and the log says who
    // held the lock, as it wrote itself into the lock file.
    EXPECT_EQ(second.out, NodeEcho(2) + std::string(kWaitingNotice) + Board::BackupFailed() +
                              std::string(kBellTranscript) + std::string(kExitTranscript));
    EXPECT_EQ(second.err,
              WithPid("paklist: backup: Permission denied (70): "
                      "C:\\\\FILES\\\\PAKLIST.LCK: " +
                          lock_file + ": another run holds the personal files folder (process " +
                          std::to_string(holder) + " on " + ThisHost() +
                          ", the last run to write PAKLIST.LCK)\n",
                      second));
    EXPECT_THAT(ReadFile(NodeList(board_, 2)), Eq(std::nullopt));
  } else {
    // Nothing to clean up: the lock went with the killed holder.
    EXPECT_LT(second.elapsed, std::chrono::seconds(5));
    EXPECT_THAT(second.out, Not(HasSubstr(std::string(kWaitingNotice))));
    EXPECT_EQ(
        second.err,
        WithPid(DeliveryNotice(ListText(entries, callers[1].Name()), callers[1].Name()), second));
    EXPECT_THAT(ReadFile(NodeList(board_, 2)), Optional(Eq(ListText(entries, callers[1].Name()))));
  }
  // Each run that went through marked its caller's entries, and nothing
  // else changed. The killed one may have replaced the directory before it
  // died, or not.
  std::set<std::string> taking;
  if (first.status == 0) taking.insert(callers[0].Name());
  if (second.status == 0) taking.insert(callers[1].Name());
  const bool as_expected = FileHolds(board_.DirectoryFile(), DirectoryText(entries, taking));
  taking.insert(callers[0].Name());
  EXPECT_TRUE(as_expected || (c.signal == SIGKILL &&
                              FileHolds(board_.DirectoryFile(), DirectoryText(entries, taking))));
  EXPECT_THAT(TemporaryFilesIn(board_.Host("files")), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Signals, LockHolder,
                         ::testing::Values(HolderCase{"Stopped", SIGSTOP, 4, true},
                                           HolderCase{"Killed", SIGKILL, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Something at the lock file's name that is no lock file -------------------

struct LockFileCase {
  const char* name;
  std::function<void(const Board&)> make;
  std::string detail;
  std::string what = "Path/File access error (75)";
  bool unprivileged = false;  // a user that file permissions hold back
  friend void PrintTo(const LockFileCase& c, std::ostream* out) { *out << c.name; }
};

class LockFileRun : public ::testing::TestWithParam<LockFileCase> {
 protected:
  Board board_;
};

TEST_P(LockFileRun, FailsTheBackupAndSaysWhatToFix) {
  const LockFileCase& c = GetParam();
  const std::string directory = DirectoryLine("A.ZIP", "JOHN SMITH", '*') + "\r\n";
  board_.WriteDirectory(directory);
  WriteFile(board_.Host("elsewhere"), "keep");
  c.make(board_);
  ProgramRun run;
  if (c.unprivileged && geteuid() == 0) {
    // Root opens any file for writing: the run drops to nobody, as the
    // board's own user would be.
    OpenToEveryone(board_.Root());
    std::filesystem::permissions(board_.Host("files/PAKLIST.LCK"),
                                 std::filesystem::perms::owner_read |
                                     std::filesystem::perms::group_read |
                                     std::filesystem::perms::others_read);
    run = RunAsNobody(board_);
  } else {
    run = board_.RunFailing();
  }
  ExpectFailedRun(run, 4,
                  "paklist: backup: " + c.what + ": C:\\\\FILES\\\\PAKLIST.LCK: " +
                      board_.Host("files/PAKLIST.LCK") + ": " + c.detail + "\n");
  EXPECT_EQ(run.out, Board::EchoTranscript() + Board::BackupFailed() +
                         std::string(kBellTranscript) + std::string(kExitTranscript));
  EXPECT_THAT(ReadFile(board_.DirectoryFile()), Optional(Eq(directory)));
  EXPECT_EQ(ReadFile(board_.OldFile()), std::nullopt);
  EXPECT_THAT(ReadFile(board_.Host("elsewhere")), Optional(Eq("keep")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LockFileRun,
    ::testing::Values(
        LockFileCase{
            .name = "Link",
            .make =
                [](const Board& board) {
                  std::filesystem::create_symlink(board.Host("elsewhere"),
                                                  board.Host("files/PAKLIST.LCK"));
                },
            .detail = "a symbolic link, not a lock file; remove it, and the next run makes the "
                      "lock file"},
        LockFileCase{.name = "Folder",
                     .make =
                         [](const Board& board) {
                           std::filesystem::create_directory(board.Host("files/PAKLIST.LCK"));
                         },
                     .detail = "a folder, not a lock file; remove it, and the next run makes the "
                               "lock file"},
        LockFileCase{
            .name = "Fifo",
            .make =
                [](const Board& board) { mkfifo(board.Host("files/PAKLIST.LCK").c_str(), 0666); },
            .detail = "not a regular file of one name (a FIFO, a device or a hard "
                      "link); remove it, and the next run makes the lock file"},
        LockFileCase{.name = "HardLink",
                     .make =
                         [](const Board& board) {
                           std::filesystem::create_hard_link(board.Host("elsewhere"),
                                                             board.Host("files/PAKLIST.LCK"));
                         },
                     .detail = "not a regular file of one name (a FIFO, a device or a hard "
                               "link); remove it, and the next run makes the lock file"},
        LockFileCase{.name = "ReadOnly",
                     .make =
                         [](const Board& board) {
                           WriteFile(board.Host("files/PAKLIST.LCK"), "node1 1\n");
                           chmod(board.Host("files/PAKLIST.LCK").c_str(), 0444);
                         },
                     .detail = "the lock file can't be opened for reading and writing; let "
                               "every node's user read and write it",
                     .what = "Permission denied (70)",
                     .unprivileged = true}),
    [](const auto& info) { return std::string(info.param.name); });

// --- What the lock file lets others do ------------------------------------------

// Whoever may read the lock file may hold a read lock on it, which keeps
// every run from its exclusive one: so the lock file gives others nothing.
// A new one takes the directory's owner and group bits, or, with no
// directory, the folder's less the execute bits; its owner may always read
// and write it. An old one of the run's own user loses what others may do.
struct LockBitsCase {
  const char* name;
  std::optional<mode_t> directory = std::nullopt;  // none: no directory file
  mode_t folder = 0755;
  // The folder is the board's user's, as a folder its group shares must be
  // for a run as root, which then works as that user.
  bool board_users = false;
  std::optional<mode_t> old_lock = std::nullopt;  // a lock file left by an earlier version
  mode_t lock = 0;                                // the lock file's bits after the run
  int status = 0;                                 // the run's
  friend void PrintTo(const LockBitsCase& c, std::ostream* out) { *out << c.name; }
};

class LockBits : public ::testing::TestWithParam<LockBitsCase> {
 protected:
  Board board_;
};

TEST_P(LockBits, GiveOthersNothing) {
  const LockBitsCase& c = GetParam();
  const std::string lock_file = board_.Host("files/PAKLIST.LCK");
  if (c.directory) {
    board_.WriteDirectory(DirectoryLine("A.ZIP", "JOHN SMITH", '*') + "\r\n");
    ASSERT_EQ(chmod(board_.DirectoryFile().c_str(), *c.directory), 0);
  }
  if (c.old_lock) {
    WriteFile(lock_file, "node1 1\n");
    ASSERT_EQ(chmod(lock_file.c_str(), *c.old_lock), 0);
  }
  if (c.board_users && geteuid() == 0) {
    OpenToEveryone(board_.Root());
    ASSERT_EQ(chown(board_.Host("files").c_str(), kNobody, kNobody), 0);
  }
  ASSERT_EQ(chmod(board_.Host("files").c_str(), c.folder), 0);
  const ProgramRun run = board_.RunFailing();
  EXPECT_EQ(run.status, c.status) << run.out << run.err;
  EXPECT_EQ(ModeOf(lock_file), c.lock);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LockBits,
    ::testing::Values(
        LockBitsCase{.name = "DirectoryReadByAll", .directory = 0644, .lock = 0640},
        LockBitsCase{.name = "DirectoryWrittenByAll", .directory = 0666, .lock = 0660},
        LockBitsCase{.name = "DirectoryOfItsOwner", .directory = 0600, .lock = 0600},
        // Nobody may write the directory (the copy-back says so), but the
        // lock file, made once, must serve its owner when someone may.
        LockBitsCase{.name = "DirectoryReadOnly", .directory = 0444, .lock = 0640, .status = 8},
        // The backup finds no directory, after the lock file was made.
        LockBitsCase{
            .name = "NoDirectoryFolderReadByAll", .folder = 0755, .lock = 0640, .status = 4},
        LockBitsCase{.name = "NoDirectorySharedFolder",
                     .folder = 02775,
                     .board_users = true,
                     .lock = 0660,
                     .status = 4},
        LockBitsCase{
            .name = "NoDirectoryFolderOfItsOwner", .folder = 0700, .lock = 0600, .status = 4},
        LockBitsCase{
            .name = "OldLockFileReadByAll", .directory = 0664, .old_lock = 0644, .lock = 0640},
        LockBitsCase{
            .name = "OldLockFileWrittenByAll", .directory = 0644, .old_lock = 0666, .lock = 0660}),
    [](const auto& info) { return std::string(info.param.name); });

// Another local user who tries to hold a read lock on the lock file, as
// anyone who may read it could, for as long as this lives. The child drops
// to nobody, as RunUnprivileged's pieces do, and stays to hold the lock.
class ReadLocker {
 public:
  explicit ReadLocker(const std::string& path) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(release_, O_CLOEXEC) != 0) return;
    child_ = fork();
    if (child_ == 0) {
      close(ready[0]);
      close(release_[1]);
      if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(1);
      char got = 'n';
      const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      struct flock shared = {};
      shared.l_type = F_RDLCK;
      shared.l_whence = SEEK_SET;
      if (fd >= 0 && fcntl(fd, F_OFD_SETLK, &shared) == 0) got = 'y';
      if (write(ready[1], &got, 1) != 1) _exit(1);
      char byte;
      while (read(release_[0], &byte, 1) < 0 && errno == EINTR) {
      }
      _exit(0);
    }
    close(ready[1]);
    close(release_[0]);
    char got = 0;
    if (child_ > 0 && read(ready[0], &got, 1) == 1) answered_ = true;
    holds_ = got == 'y';
    close(ready[0]);
  }
  ~ReadLocker() {
    close(release_[1]);
    if (child_ > 0) waitpid(child_, nullptr, 0);
  }
  ReadLocker(const ReadLocker&) = delete;
  ReadLocker& operator=(const ReadLocker&) = delete;

  bool Answered() const { return answered_; }
  bool Holds() const { return holds_; }

 private:
  int release_[2] = {-1, -1};
  pid_t child_ = -1;
  bool answered_ = false;
  bool holds_ = false;
};

// The board's directory may be read by all (0644), and so could its lock
// file be, made from it or left by an earlier version: another user's read
// lock then kept every run waiting its 30 seconds and failing the backup.
class ReadLockByAnotherUser : public ::testing::TestWithParam<bool> {
 protected:
  Board board_;
};

TEST_P(ReadLockByAnotherUser, StallsNoRun) {
  if (geteuid() != 0) GTEST_SKIP() << "another user's lock needs root, as in CI";
  const bool old_lock = GetParam();
  const std::string lock_file = board_.Host("files/PAKLIST.LCK");
  ASSERT_EQ(chmod(board_.Root().c_str(), 0755), 0);
  ASSERT_EQ(chmod(board_.Host("files").c_str(), 0755), 0);
  if (old_lock) {
    WriteFile(lock_file, "node1 1\n");
    ASSERT_EQ(chmod(lock_file.c_str(), 0644), 0);
  } else {
    board_.WriteDirectory(DirectoryLine("A.ZIP", "MARY JONES", '*') + "\r\n");
    ASSERT_EQ(board_.Run().status, 0);  // makes the lock file
  }
  // The first run of this version takes away what others may do.
  board_.WriteDirectory(DirectoryLine("B.ZIP", "JOHN SMITH", '*') + "\r\n");
  ASSERT_EQ(chmod(board_.DirectoryFile().c_str(), 0644), 0);
  if (old_lock) {
    ASSERT_EQ(board_.Run().status, 0);
  }
  board_.WriteDirectory(DirectoryLine("C.ZIP", "JOHN SMITH", '*') + "\r\n");

  const ReadLocker neighbour(lock_file);
  ASSERT_TRUE(neighbour.Answered());
  EXPECT_FALSE(neighbour.Holds()) << "nobody holds a read lock on PAKLIST.LCK";
  const ProgramRun run = board_.Run();

  // Its caller's entry is marked and listed, without a wait.
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_LT(run.elapsed, std::chrono::seconds(5));
  EXPECT_EQ(run.err, WithPid(DeliveryNotice(ListText({{"C.ZIP", "JOHN SMITH", '*'}}, "JOHN SMITH"),
                                            "JOHN SMITH"),
                             run));
  EXPECT_THAT(ReadFile(board_.ListFile()),
              Optional(Eq(ListText({{"C.ZIP", "JOHN SMITH", '*'}}, "JOHN SMITH"))));
  EXPECT_THAT(ReadFile(board_.DirectoryFile()),
              Optional(Eq(DirectoryLine("C.ZIP", "JOHN SMITH", '!') + "\r\n")));
}

INSTANTIATE_TEST_SUITE_P(LockFiles, ReadLockByAnotherUser, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "LeftByAnEarlierVersion" : "MadeByARun");
});

// A sysop's test run as root while the board has no directory (a fresh
// board) makes the lock file; it is never replaced, so when it was root's
// alone (0600), every run of the board's user failed after. Made for the
// folder's owner and group with the folder's bits, it serves them.
TEST(LockFileWithoutADirectory, ServesTheFoldersOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "a root run in another user's folder needs root, as in CI";
  Board board;
  OpenToEveryone(board.Root());
  ASSERT_EQ(chown(board.Host("files").c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod(board.Host("files").c_str(), 0755), 0);
  const std::string lock_file = board.Host("files/PAKLIST.LCK");

  ExpectFailedRun(board.RunFailing(), 4, "paklist: backup: File not found (53)");
  struct stat info;
  ASSERT_EQ(stat(lock_file.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kNobody);
  EXPECT_EQ(info.st_gid, kNobody);
  EXPECT_EQ(info.st_mode & 07777, 0640u);

  // The board writes its directory and runs the door as its own user.
  board.WriteDirectory(DirectoryLine("A.ZIP", "JOHN SMITH", '*') + "\r\n");
  OpenToEveryone(board.Root());
  ASSERT_EQ(chown(board.Host("files").c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chown(board.DirectoryFile().c_str(), kNobody, kNobody), 0);
  const ProgramRun run = RunAsNobody(board);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, WithPid(DeliveryNotice(ListText({{"A.ZIP", "JOHN SMITH", '*'}}, "JOHN SMITH"),
                                            "JOHN SMITH"),
                             run));
  EXPECT_THAT(ReadFile(board.ListFile()),
              Optional(Eq(ListText({{"A.ZIP", "JOHN SMITH", '*'}}, "JOHN SMITH"))));
  EXPECT_THAT(ReadFile(board.DirectoryFile()),
              Optional(Eq(DirectoryLine("A.ZIP", "JOHN SMITH", '!') + "\r\n")));
}

// --- A lock file removed while it is in use -------------------------------------

// A sysop removes PAKLIST.LCK, taking it for a stale one, while a run holds
// it and another waits on it. The next node's run makes a new one and locks
// that. When the holder lets go, the waiting run takes the lock on the file
// without a name: it must see that the name names another file now, let go
// and wait for that one, or it would work beside the next node's run.
TEST(RemovedLockFile, SplitsNoLock) {
  Board board;
  board.WriteDirectory(DirectoryLine("A.ZIP", "JOHN SMITH", '*') + "\r\n");
  const std::string lock_file = board.Host("files/PAKLIST.LCK");
  RealFileSystem real;
  // The holder: the test, as another node's run.
  std::unique_ptr<LockFile> holder = real.files.OpenLockFile(lock_file, std::nullopt);
  ASSERT_EQ(holder->TryLock(), LockAttempt::kTaken);
  holder->WriteHolder("node1 1\n");

  SpawnOptions options;
  options.cwd = board.Host("cwd");
  options.env = {{"PAKLIST_DRIVE_C", board.Root()}};
  SpawnedRun run(Board::StandardArgs(), options);
  ASSERT_TRUE(
      WaitFor([&] { return run.Out().find(std::string(kWaitingNotice)) != std::string::npos; },
              std::chrono::seconds(10)))
      << run.Out() << run.Err();

  ASSERT_EQ(unlink(lock_file.c_str()), 0);
  std::unique_ptr<LockFile> next = real.files.OpenLockFile(lock_file, std::nullopt);
  ASSERT_EQ(next->TryLock(), LockAttempt::kTaken);
  next->WriteHolder("node3 3\n");
  holder.reset();

  // Many of its 20 ms tries go by: it must not have begun its backup.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(run.Ended()) << run.Out() << run.Err();
  EXPECT_FALSE(Exists(board.OldFile())) << "the run worked beside the next node's";
  EXPECT_THAT(ReadFile(board.DirectoryFile()),
              Optional(Eq(DirectoryLine("A.ZIP", "JOHN SMITH", '*') + "\r\n")));
  EXPECT_THAT(ReadFile(lock_file), Optional(Eq("node3 3\n")));

  next.reset();
  EXPECT_EQ(run.Wait(std::chrono::seconds(10)), 0) << run.Err();
  EXPECT_EQ(
      run.Err(),
      WithPid(DeliveryNotice(ListText({{"A.ZIP", "JOHN SMITH", '*'}}, "JOHN SMITH"), "JOHN SMITH"),
              run.pid()));
  EXPECT_THAT(ReadFile(board.ListFile()),
              Optional(Eq(ListText({{"A.ZIP", "JOHN SMITH", '*'}}, "JOHN SMITH"))));
  EXPECT_THAT(ReadFile(board.DirectoryFile()),
              Optional(Eq(DirectoryLine("A.ZIP", "JOHN SMITH", '!') + "\r\n")));
  // It wrote itself into the file the name names.
  EXPECT_THAT(ReadFile(lock_file),
              Optional(Eq(ThisHost() + " " + std::to_string(run.pid()) + "\n")));
}

// The same sysop, while a run holds the lock and has begun its copy-back:
// the next node's run takes the file made in its place, and may work on the
// directory beside it. The holder looks once more right before its swap,
// finds the name naming another file, and replaces nothing: no list, the
// directory as it was, and a line that says why.
TEST(RemovedLockFile, WhileHeldStopsTheCopyBackBeforeTheSwap) {
  if (const std::string why = TracingRefusal(); !why.empty()) {
    GTEST_SKIP() << "can't stop the run at its system calls: " << why;
  }
  Board board;
  const std::string directory = DirectoryLine("A.ZIP", "JOHN SMITH", '*') + "\r\n";
  board.WriteDirectory(directory);
  const std::string lock_file = board.Host("files/PAKLIST.LCK");
  RealFileSystem real;
  std::unique_ptr<LockFile> next;
  ProgramOptions options;
  options.cwd = board.Host("cwd");
  options.env = {{"PAKLIST_DRIVE_C", board.Root()}};
  options.press_keys = true;
  RotationWatch rotation;
  const TracedRun traced =
      TracePaklist(Board::StandardArgs(), options, "", [&](const SyscallStop& stop) {
        rotation.See(stop);
        if (!next && rotation.Now() == RotationWatch::Phase::kCopyBackCopy) {
          unlink(lock_file.c_str());
          next = real.files.OpenLockFile(lock_file, std::nullopt);
          if (next->TryLock() != LockAttempt::kTaken) ADD_FAILURE() << "the new file's lock";
        }
        return TraceAction::kContinue;
      });
  ASSERT_TRUE(next) << "the run never began its copy-back";
  const ProgramRun& run = traced.run;
  ExpectFailedRun(
      run, 8,
      "paklist: copy-back: Permission denied (70): C:\\\\FILES\\\\PAKLIST.LCK: " + lock_file +
          ": removed or replaced while this run held it, so another run may have "
          "worked beside it; the directory is left as it is (never remove "
          "PAKLIST.LCK)\n");
  EXPECT_THAT(run.out, HasSubstr(Board::CopyBackFailed()));
  EXPECT_THAT(ReadFile(board.DirectoryFile()), Optional(Eq(directory)));
  EXPECT_FALSE(Exists(board.ListFile()));
  EXPECT_THAT(TemporaryFilesIn(board.Host("files")), IsEmpty());
}

// --- A caller's terminal that holds its output ---------------------------------

// Node 1's caller holds the output (a board's pipe that is not read, as
// when the caller's modem or terminal sent XOFF): the pipe has room for the
// lines before the lock and no more. Node 1's run must still let go of the
// lock before it waits for the caller, so node 2's run goes through.
TEST(HeldOutput, DoesNotHoldUpAnotherNode) {
  Board board;
  const std::vector<Caller> callers = Callers(2);
  const std::vector<Entry> entries = ManyEntries(2000, {callers[0].Name(), callers[1].Name()});
  board.WriteDirectory(DirectoryText(entries));
  const ProgramOptions first = NodeOptions(board, callers[0], 1);
  const ProgramOptions second = NodeOptions(board, callers[1], 2);

  int pipe_ends[2];
  ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
  const int capacity = fcntl(pipe_ends[1], F_SETPIPE_SZ, 4096);
  ASSERT_GT(capacity, 0);
  const std::string before_lock = NodeEcho(1);
  const std::string filler(static_cast<std::size_t>(capacity) - before_lock.size(), '.');
  ASSERT_EQ(write(pipe_ends[1], filler.data(), filler.size()), static_cast<ssize_t>(filler.size()));

  SpawnOptions options;
  options.cwd = first.cwd;
  options.env = first.env;
  options.out = pipe_ends[1];
  SpawnedRun held(NodeArgs(1), options);
  close(pipe_ends[1]);
  ASSERT_TRUE(WaitFor([&] { return held.WaitingIn() == SYS_write; }, std::chrono::seconds(10)))
      << "node 1 never waited for its caller";

  const ProgramRun run = RunPaklist(NodeArgs(2), second);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_LT(run.elapsed, std::chrono::seconds(5)) << "node 2 waited for node 1's caller";
  std::cout << "[ figures  ] node 2 went through in " << run.elapsed.count()
            << " ms while node 1's caller held the output\n";
  EXPECT_THAT(run.out, Not(HasSubstr(std::string(kWaitingNotice))));

  // The caller lets the output go: node 1's run shows all of it, in order.
  std::string shown;
  char buffer[4096];
  for (ssize_t count; (count = read(pipe_ends[0], buffer, sizeof buffer)) != 0;) {
    if (count > 0) shown.append(buffer, static_cast<std::size_t>(count));
  }
  close(pipe_ends[0]);
  EXPECT_EQ(held.Wait(std::chrono::seconds(10)), 0) << held.Err();
  EXPECT_EQ(shown,
            filler + before_lock + Board::RotationTranscript() + std::string(kExitTranscript));
  EXPECT_EQ(
      held.Err(),
      WithPid(DeliveryNotice(ListText(entries, callers[0].Name()), callers[0].Name()), held.pid()));
  EXPECT_THAT(ReadFile(NodeList(board, 1)), Optional(Eq(ListText(entries, callers[0].Name()))));
  EXPECT_THAT(ReadFile(NodeList(board, 2)), Optional(Eq(ListText(entries, callers[1].Name()))));
  EXPECT_TRUE(FileHolds(board.DirectoryFile(),
                        DirectoryText(entries, {callers[0].Name(), callers[1].Name()})));
}

}  // namespace
}  // namespace paklist::testing
