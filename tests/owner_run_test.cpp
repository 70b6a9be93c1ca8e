// SPDX-License-Identifier: MIT
// A run of the real binary as root, as a sysop's test or a board that runs
// its doors as root starts it. In a personal files folder of the board's
// user it works as that user from the backup on, for good, with the user's
// groups: a link the board's user planted can then reach only what that
// user may. In root's own folder it works as root only while nobody else
// may write there. Every case needs root; CI runs as root.
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/board.h"
#include "support/fault_board.h"
#include "support/real_file_system.h"
#include "support/scratch_mount.h"
#include "support/spawned_run.h"
#include "support/unprivileged.h"

namespace paklist::testing {
namespace {

using ::testing::Eq;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Optional;

constexpr uid_t kRoot = 0;
const std::string kCaller = "JOHN SMITH";
const std::vector<Entry> kEntries = {{"ABC.ZIP", kCaller, '*'}, {"OTHER.ZIP", "MARY JONES", '*'}};
const std::string kDirectory = DirectoryText(kEntries);
const std::string kTaken = DirectoryText(kEntries, {kCaller});
const std::string kList = ListText(kEntries, kCaller);

std::string NeedsRoot() {
  return geteuid() == kRoot ? std::string() : "a run as root needs root, as in CI";
}

struct stat StatusOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path << ": " << std::strerror(errno);
  return info;
}

// Nobody's own group, as the password database gives it.
gid_t NobodysGroup() {
  const struct passwd* entry = getpwuid(kNobody);
  return entry != nullptr ? entry->pw_gid : static_cast<gid_t>(-1);
}

// Gives the board (folders, files and links) to `user` and its group, as a
// board gives its folders to the account its doors run as.
void GiveBoardTo(const Board& board, uid_t user) {
  ASSERT_EQ(lchown(board.Root().c_str(), user, NobodysGroup()), 0) << std::strerror(errno);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(board.Root())) {
    ASSERT_EQ(lchown(entry.path().c_str(), user, NobodysGroup()), 0)
        << entry.path() << ": " << std::strerror(errno);
  }
}

ProgramOptions OptionsFor(const Board& board) {
  ProgramOptions options;
  options.cwd = board.Host("cwd");
  options.env = {{"PAKLIST_DRIVE_C", board.Root()}};
  options.press_keys = true;  // a failed run's pause ends at once
  options.timeout = std::chrono::seconds(10);
  return options;
}

// The line of /proc/PID/status that begins with `key`, without the key.
std::string StatusLine(pid_t pid, const std::string& key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(key + ":")) {
      std::istringstream words(line.substr(key.size() + 1));
      std::string joined;
      for (std::string word; words >> word;) joined += (joined.empty() ? "" : " ") + word;
      return joined;
    }
  }
  return {};
}

// The run as root on a board of nobody's: it waits for a lock that the test
// holds, which it takes only after the change of user, so the test sees who
// it is while it waits; then it goes through, every file it made nobody's.
TEST(RootRunInTheBoardUsersFolder, WorksAsThatUserForGood) {
  if (const std::string why = NeedsRoot(); !why.empty()) GTEST_SKIP() << why;
  Board board;
  board.WriteDirectory(kDirectory);
  const std::string lock_file = board.Host("files/PAKLIST.LCK");
  WriteFile(lock_file, "");
  ASSERT_EQ(chmod(lock_file.c_str(), 0660), 0);
  GiveBoardTo(board, kNobody);
  RealFileSystem real;
  std::unique_ptr<LockFile> holder = real.files.OpenLockFile(lock_file, std::nullopt);
  ASSERT_EQ(holder->TryLock(), LockAttempt::kTaken);

  SpawnOptions options;
  options.cwd = board.Host("cwd");
  options.env = {{"PAKLIST_DRIVE_C", board.Root()}};
  SpawnedRun run(Board::StandardArgs(), options);
  ASSERT_TRUE(
      WaitFor([&] { return run.Out().find("Waiting for another node") != std::string::npos; },
              std::chrono::seconds(10)))
      << run.Out() << run.Err();
  const std::string nobody = std::to_string(kNobody);
  const std::string group = std::to_string(NobodysGroup());
  // Real, effective, saved and file system ids alike: nothing left to take
  // root back with.
  EXPECT_EQ(StatusLine(run.pid(), "Uid"), nobody + " " + nobody + " " + nobody + " " + nobody);
  EXPECT_EQ(StatusLine(run.pid(), "Gid"), group + " " + group + " " + group + " " + group);
  // The groups the group database gives nobody, root's none of them.
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  ASSERT_GE(getgrouplist("nobody", NobodysGroup(), groups.data(), &count), 0);
  groups.resize(static_cast<std::size_t>(count));
  std::string listed = StatusLine(run.pid(), "Groups");
  for (const gid_t expected : groups) {
    EXPECT_THAT(" " + listed + " ", HasSubstr(" " + std::to_string(expected) + " "));
  }
  EXPECT_THAT(" " + listed + " ", ::testing::Not(HasSubstr(" 0 "))) << "root's group kept";

  holder.reset();
  EXPECT_EQ(run.Wait(std::chrono::seconds(10)), 0) << run.Err();
  EXPECT_EQ(run.Err(), WithPid(DeliveryNotice(kList, kCaller), run.pid()));
  EXPECT_THAT(ReadFile(board.DirectoryFile()), Optional(Eq(kTaken)));
  EXPECT_THAT(ReadFile(board.ListFile()), Optional(Eq(kList)));
  for (const std::string& made :
       {board.DirectoryFile(), board.OldFile(), board.NewFile(), board.ListFile(), lock_file}) {
    const struct stat info = StatusOf(made);
    EXPECT_EQ(info.st_uid, kNobody) << made;
    EXPECT_EQ(info.st_gid, NobodysGroup()) << made;
  }
}

// The attack: the board's user, whose folder it is, puts a link at the
// directory's name to a file only root may read. As root, the run copied
// it into PAKLIST.OLD and PAKLIST.NEW in that user's folder and replaced
// it. As the folder's owner it can't even read it: the backup fails, and
// the file, the folder and the caller's list are as they were.
TEST(RootRunInTheBoardUsersFolder, FollowsNoLinkToAFileOnlyRootMayRead) {
  if (const std::string why = NeedsRoot(); !why.empty()) GTEST_SKIP() << why;
  Board board;
  board.WriteDirectory(kDirectory);
  GiveBoardTo(board, kNobody);
  // Root's own, in a folder of root's alone: it looks like a directory, so
  // a run that read it would list and mark it.
  const std::string secret = board.Host("vault/secret");
  std::filesystem::create_directories(board.Host("vault"));
  ASSERT_EQ(chmod(board.Host("vault").c_str(), 0700), 0);
  WriteFile(secret, kDirectory);
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  std::filesystem::remove(board.DirectoryFile());
  std::filesystem::create_symlink(secret, board.DirectoryFile());
  ASSERT_EQ(lchown(board.DirectoryFile().c_str(), kNobody, NobodysGroup()), 0);
  const struct stat before = StatusOf(secret);

  const ProgramRun run = RunPaklist(Board::StandardArgs(), OptionsFor(board));

  ExpectFailedRun(run, 4, "paklist: backup: ");
  EXPECT_THAT(run.err, HasSubstr("Permission denied (70)"));
  const struct stat after = StatusOf(secret);
  EXPECT_THAT(ReadFile(secret), Optional(Eq(kDirectory)));
  EXPECT_EQ(after.st_ino, before.st_ino) << "root's file was replaced";
  EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
  EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
  EXPECT_FALSE(Exists(board.OldFile())) << "root's file was copied into the board's folder";
  EXPECT_FALSE(Exists(board.NewFile()));
  EXPECT_THAT(TemporaryFilesIn(board.Host("files")), IsEmpty());
  EXPECT_THAT(ListFolder(board.Host("cwd")), IsEmpty()) << "a list of entries never marked";
}

// A group that nobody is in only by the group database: where the run took
// no supplementary groups, it could not read a directory of that group's.
// The database is a copy of the machine's, mounted over /etc/group for the
// run alone (a mount namespace of its own), with or without nobody in the
// group.
class SupplementaryGroup : public ::testing::TestWithParam<bool> {};

TEST_P(SupplementaryGroup, LetsTheRunDoWhatTheUserMay) {
  if (const std::string why = NeedsRoot(); !why.empty()) GTEST_SKIP() << why;
  const bool member = GetParam();
  const std::string unshare = FindTool("unshare");
  const std::string mount = FindTool("mount");
  if (unshare.empty() || mount.empty()) GTEST_SKIP() << "no unshare or mount (util-linux)";
  gid_t group = 4242;
  while (getgrgid(group) != nullptr) ++group;
  Board board;
  board.WriteDirectory(kDirectory);
  GiveBoardTo(board, kNobody);
  ASSERT_EQ(chown(board.DirectoryFile().c_str(), kRoot, group), 0);
  ASSERT_EQ(chmod(board.DirectoryFile().c_str(), 0660), 0);
  const std::string groups = board.Host("group");
  {
    std::ifstream machine("/etc/group");
    std::ostringstream copy;
    copy << machine.rdbuf() << "paklist-test:x:" << group << ":" << (member ? "nobody" : "")
         << "\n";
    WriteFile(groups, copy.str());
  }
  const ProgramRun probe = RunProgram(unshare, {"--mount", "true"});
  if (probe.status != 0) GTEST_SKIP() << "no mount namespace here: " << probe.err;

  std::vector<std::string> args = {"--mount", "--propagation",
                                   "private", "/bin/sh",
                                   "-c",      mount + " --bind \"$0\" /etc/group && exec \"$@\"",
                                   groups,    PaklistBinary()};
  for (const std::string& arg : Board::StandardArgs()) args.push_back(arg);
  const ProgramRun run = RunProgram(unshare, args, OptionsFor(board));

  if (!member) {
    ExpectFailedRun(run, 4, "paklist: backup: Permission denied (70)");
    EXPECT_THAT(ReadFile(board.DirectoryFile()), Optional(Eq(kDirectory)));
    EXPECT_THAT(ListFolder(board.Host("cwd")), IsEmpty());
    return;
  }
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, WithPid(DeliveryNotice(kList, kCaller), run));
  EXPECT_THAT(ReadFile(board.DirectoryFile()), Optional(Eq(kTaken)));
  EXPECT_THAT(ReadFile(board.ListFile()), Optional(Eq(kList)));
  const struct stat info = StatusOf(board.DirectoryFile());
  EXPECT_EQ(info.st_gid, group) << "the directory lost its group";
  EXPECT_EQ(info.st_mode & 07777, 0660u);
}

INSTANTIATE_TEST_SUITE_P(Groups, SupplementaryGroup, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "Member" : "NotMember");
});

// A folder the run as root may not work in as root, nor as its owner.
struct RefusedCase {
  std::string name;
  std::function<void(const Board&)> make;
  std::string logged;  // after the stage: the number's text, the names, the detail
  friend void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }
};

class RootRunRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RootRunRefused, BeforeTheFolderIsTouched) {
  if (const std::string why = NeedsRoot(); !why.empty()) GTEST_SKIP() << why;
  const RefusedCase& c = GetParam();
  Board board;
  board.WriteDirectory(kDirectory);
  c.make(board);

  const ProgramRun run = RunPaklist(Board::StandardArgs(), OptionsFor(board));

  std::string logged = c.logged;
  for (std::string::size_type at; (at = logged.find("<board>")) != std::string::npos;) {
    logged.replace(at, 7, board.Root());
  }
  ExpectFailedRun(run, 4, "paklist: backup: " + logged + "\n");
  EXPECT_FALSE(Exists(board.Host("files/PAKLIST.LCK"))) << "the lock file was made";
  EXPECT_FALSE(Exists(board.OldFile()));
  EXPECT_THAT(ReadFile(board.DirectoryFile()), Optional(Eq(kDirectory)));
  EXPECT_THAT(ListFolder(board.Host("cwd")), IsEmpty());
}

// A user id the password database does not know.
uid_t UserWithNoAccount() {
  uid_t user = 42000;
  while (getpwuid(user) != nullptr) ++user;
  return user;
}

const std::string kOpenToOthers =
    "Permission denied (70): C:\\\\FILES\\\\: <board>/files: the personal files folder is root's "
    "and others may write it, so a run as root would follow whatever link they put there; give "
    "the folder to the board's user (a run as root then works as that user), or let only root "
    "write it";

INSTANTIATE_TEST_SUITE_P(
    Folders, RootRunRefused,
    ::testing::Values(
        RefusedCase{"RootsFolderTheGroupMayWrite",
                    [](const Board& board) { chmod(board.Host("files").c_str(), 02775); },
                    kOpenToOthers},
        RefusedCase{"RootsFolderEveryoneMayWrite",
                    [](const Board& board) { chmod(board.Host("files").c_str(), 01777); },
                    kOpenToOthers},
        RefusedCase{
            "FolderOfAUserWithNoAccount",
            [](const Board& board) { chown(board.Host("files").c_str(), UserWithNoAccount(), 0); },
            "Permission denied (70): C:\\\\FILES\\\\: <board>/files: the personal files "
            "folder belongs to user " +
                std::to_string(UserWithNoAccount()) +
                ", who has no entry in the password database, so a run as root can't "
                "work as that user; give the folder to the board's user"},
        // Root's own folder, the directory a link into the board's user's:
        // the copy-back would make its names there as root.
        RefusedCase{
            "LinkIntoAFolderOfAnotherUser",
            [](const Board& board) {
              std::filesystem::create_directories(board.Host("store"));
              std::filesystem::rename(board.DirectoryFile(), board.Host("store/personal.fms"));
              std::filesystem::create_symlink("../store/personal.fms", board.DirectoryFile());
              chown(board.Host("store").c_str(), kNobody, NobodysGroup());
            },
            "Permission denied (70): C:\\\\FILES\\\\PERSONAL.FMS: <board>/store: the "
            "directory file is a symbolic link into a folder that a user other than "
            "root owns or may write, where a run as root would replace the file; give "
            "the personal files folder to the board's user, or let only root write "
            "that folder"}),
    [](const auto& info) { return info.param.name; });

// Root's own folder that only root may write: worked in as root, as ever.
TEST(RootRunInRootsOwnFolder, WorksAsRoot) {
  if (const std::string why = NeedsRoot(); !why.empty()) GTEST_SKIP() << why;
  Board board;
  board.WriteDirectory(kDirectory);
  ASSERT_EQ(chmod(board.Host("files").c_str(), 0755), 0);

  const ProgramRun run = RunPaklist(Board::StandardArgs(), OptionsFor(board));

  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, WithPid(DeliveryNotice(kList, kCaller), run));
  EXPECT_THAT(ReadFile(board.DirectoryFile()), Optional(Eq(kTaken)));
  for (const std::string& made :
       {board.NewFile(), board.ListFile(), board.Host("files/PAKLIST.LCK")}) {
    EXPECT_EQ(StatusOf(made).st_uid, kRoot) << made;
  }
}

}  // namespace
}  // namespace paklist::testing
