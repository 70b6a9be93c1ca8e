// SPDX-License-Identifier: MIT
// Who a run works on the board's files as, decided from the personal files
// folder's owner and permissions, on an in-memory board: a run as root in
// another user's folder becomes that user before it touches the folder,
// works as root only where root alone may write, and refuses anything
// else in the backup stage with a line. The change of user itself is
// shown on the real binary (owner_run_test.cpp).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "run/options.h"
#include "run/run.h"
#include "stage/command_shell.h"
#include "support/board_lines.h"
#include "support/fake_process_identity.h"
#include "support/fake_wait_clock.h"
#include "support/memory_file_system.h"
#include "support/memory_screen.h"
#include "support/memory_services.h"
#include "support/program_runner.h"
#include "support/scripted_keyboard.h"

namespace paklist {
namespace {

using testing::DirectoryLine;
using testing::MemoryFileSystem;

constexpr uid_t kRoot = 0;
constexpr uid_t kBoardUser = 2000;
constexpr uid_t kOtherUser = 3000;
const Account kBoardAccount{kBoardUser, 2100, "board"};

// Where the directory file is: in the personal files folder, or a symbolic
// link there to a file in /bbs/store.
enum class Directory { kInTheFolder, kLinkedIntoStore };

struct OwnerCase {
  std::string name;
  uid_t run_as;
  uid_t folder_owner;
  mode_t folder_mode;
  std::optional<Account> account = std::nullopt;  // the folder owner's entry, if it has one
  int refuse_becoming = 0;                        // the errno a change of user fails with
  Directory directory = Directory::kInTheFolder;
  uid_t store_owner = kRoot;
  mode_t store_mode = 0755;
  // What the run does.
  std::optional<uid_t> becomes = std::nullopt;  // the user it became, if any
  int status = 0;
  std::string logged = {};  // its log line's text after "paklist: backup: "
  friend void PrintTo(const OwnerCase& c, std::ostream* out) { *out << c.name; }
};

class FolderOwner : public ::testing::TestWithParam<OwnerCase>, protected testing::MemoryServices {
 protected:
  FolderOwner() {
    files_.SetCurrentFolder("/bbs/node");
    files_.WriteFile("/bbs/paklist.cfg", "/bbs/personal/\r\nPERSONAL.FMS\r\n");
    files_.WriteFile("/bbs/dorinfo1.def",
                     "BBS\r\nSYS\r\nOP\r\nCOM1\r\n38400\r\n0\r\nJOHN\r\nSMITH\r\n");
    files_.WriteFile("/bbs/personal/A.ZIP", "an upload");
  }

  int Execute() {
    paklist::Run run(services(), TakeCommandLine("/CFG:/bbs/paklist.cfg /DOR:/bbs/dorinfo1.def"));
    return run.Execute();
  }
};

TEST_P(FolderOwner, DecidesWhoTheRunWorksAs) {
  const OwnerCase& c = GetParam();
  const std::string directory = DirectoryLine("A.ZIP", "JOHN SMITH", '*') + "\r\n";
  if (c.directory == Directory::kLinkedIntoStore) {
    files_.WriteFile("/bbs/store/personal.fms", directory);
    files_.SetOwner("/bbs/store", c.store_owner);
    files_.SetMode("/bbs/store", c.store_mode);
    files_.MakeLink("/bbs/personal/personal.fms", "../store/personal.fms");
  } else {
    files_.WriteFile("/bbs/personal/personal.fms", directory);
  }
  files_.SetOwner("/bbs/personal", c.folder_owner);
  files_.SetMode("/bbs/personal", c.folder_mode);
  identity_.ActAs(c.run_as);
  if (c.account) identity_.AddAccount(*c.account);
  if (c.refuse_becoming != 0) identity_.RefuseBecoming(c.refuse_becoming);
  // What the run had asked of the file system when it changed its user.
  std::vector<std::string> asked_before;
  identity_.OnBecome([&] { asked_before = files_.Log(); });

  EXPECT_EQ(Execute(), c.status) << diagnostics_.str();

  if (c.becomes) {
    ASSERT_EQ(identity_.Became().size(), 1u);
    EXPECT_EQ(identity_.Became()[0].user, *c.becomes);
    EXPECT_EQ(identity_.Became()[0].group, kBoardAccount.group);
    EXPECT_EQ(identity_.Became()[0].name, kBoardAccount.name);
    // Before the lock, the backup, anything in the folder.
    for (const std::string& asked : asked_before) {
      EXPECT_THAT(asked, ::testing::Not(::testing::HasSubstr("/bbs/personal/")));
    }
  } else {
    EXPECT_THAT(identity_.Became(), ::testing::IsEmpty());
  }
  const std::string taken = DirectoryLine("A.ZIP", "JOHN SMITH", '!') + "\r\n";
  const std::string real = c.directory == Directory::kLinkedIntoStore
                               ? "/bbs/store/personal.fms"
                               : "/bbs/personal/personal.fms";
  if (c.status == 0) {
    // What it delivered, and nothing else.
    std::istringstream logged(diagnostics_.str());
    for (std::string line; std::getline(logged, line);) {
      EXPECT_THAT(line, ::testing::StartsWith(testing::WithPid("paklist: list: ", getpid())));
    }
    EXPECT_THAT(diagnostics_.str(), ::testing::HasSubstr("list: 1 file(s) for JOHN SMITH: "));
    EXPECT_EQ(files_.ReadFile(real), taken);
    EXPECT_TRUE(files_.Exists("/bbs/node/PAKLIST.LST"));
    return;
  }
  EXPECT_EQ(diagnostics_.str(), testing::WithPid("paklist: backup: " + c.logged + "\n", getpid()));
  // Refused before the folder is touched: no lock file, no backup, nothing
  // marked and no list.
  EXPECT_FALSE(files_.Exists("/bbs/personal/PAKLIST.LCK"));
  EXPECT_FALSE(files_.Exists("/bbs/personal/PAKLIST.OLD"));
  EXPECT_EQ(files_.ReadFile(real), directory);
  EXPECT_FALSE(files_.Exists("/bbs/node/PAKLIST.LST"));
}

const std::string kOpenToOthers =
    "Permission denied (70): /bbs/personal/: /bbs/personal: the personal files folder is root's "
    "and others may write it, so a run as root would follow whatever link they put there; give "
    "the folder to the board's user (a run as root then works as that user), or let only root "
    "write it";
const std::string kLinkedFolder =
    "Permission denied (70): /bbs/personal/PERSONAL.FMS: /bbs/store: the directory file is a "
    "symbolic link into a folder that a user other than root owns or may write, where a run as "
    "root would replace the file; give the personal files folder to the board's user, or let "
    "only root write that folder";

INSTANTIATE_TEST_SUITE_P(
    Owners, FolderOwner,
    ::testing::Values(
        // Anyone but root is held to its own rights by the kernel.
        OwnerCase{.name = "NotRootInAnotherUsersFolder",
                  .run_as = MemoryFileSystem::kUser,
                  .folder_owner = kBoardUser,
                  .folder_mode = 0777,
                  .account = kBoardAccount},
        OwnerCase{.name = "NotRootInRootsSharedFolder",
                  .run_as = MemoryFileSystem::kUser,
                  .folder_owner = kRoot,
                  .folder_mode = 0777},
        OwnerCase{.name = "RootInRootsOwnFolder",
                  .run_as = kRoot,
                  .folder_owner = kRoot,
                  .folder_mode = 0755},
        OwnerCase{.name = "RootInRootsPrivateFolder",
                  .run_as = kRoot,
                  .folder_owner = kRoot,
                  .folder_mode = 0700},
        OwnerCase{.name = "RootInTheBoardUsersFolder",
                  .run_as = kRoot,
                  .folder_owner = kBoardUser,
                  .folder_mode = 0755,
                  .account = kBoardAccount,
                  .becomes = kBoardUser},
        OwnerCase{.name = "RootInTheBoardUsersSharedFolder",
                  .run_as = kRoot,
                  .folder_owner = kBoardUser,
                  .folder_mode = 02775,
                  .account = kBoardAccount,
                  .becomes = kBoardUser},
        OwnerCase{.name = "RootInRootsFolderTheGroupMayWrite",
                  .run_as = kRoot,
                  .folder_owner = kRoot,
                  .folder_mode = 02775,
                  .status = 4,
                  .logged = kOpenToOthers},
        OwnerCase{.name = "RootInRootsFolderOthersMayWrite",
                  .run_as = kRoot,
                  .folder_owner = kRoot,
                  .folder_mode = 0757,
                  .status = 4,
                  .logged = kOpenToOthers},
        OwnerCase{.name = "RootInRootsStickyFolderAllMayWrite",
                  .run_as = kRoot,
                  .folder_owner = kRoot,
                  .folder_mode = 01777,
                  .status = 4,
                  .logged = kOpenToOthers},
        OwnerCase{.name = "RootInTheFolderOfAUserWithNoAccount",
                  .run_as = kRoot,
                  .folder_owner = kBoardUser,
                  .folder_mode = 0755,
                  .status = 4,
                  .logged = "Permission denied (70): /bbs/personal/: /bbs/personal: the personal "
                            "files folder belongs to user 2000, who has no entry in the password "
                            "database, so a run as root can't work as that user; give the folder "
                            "to the board's user"},
        OwnerCase{.name = "RootThatCantBecomeTheOwner",
                  .run_as = kRoot,
                  .folder_owner = kBoardUser,
                  .folder_mode = 0755,
                  .account = kBoardAccount,
                  .refuse_becoming = EPERM,
                  .status = 4,
                  .logged = "Permission denied (70): /bbs/personal/: /bbs/personal: a run as "
                            "root works as the owner of the personal files folder, and could not "
                            "become board"},
        // The copy-back's names stand beside the link's target.
        OwnerCase{.name = "RootLinkedIntoRootsOwnFolder",
                  .run_as = kRoot,
                  .folder_owner = kRoot,
                  .folder_mode = 0755,
                  .directory = Directory::kLinkedIntoStore},
        OwnerCase{.name = "RootLinkedIntoAnotherUsersFolder",
                  .run_as = kRoot,
                  .folder_owner = kRoot,
                  .folder_mode = 0755,
                  .directory = Directory::kLinkedIntoStore,
                  .store_owner = kOtherUser,
                  .status = 4,
                  .logged = kLinkedFolder},
        OwnerCase{.name = "RootLinkedIntoRootsFolderTheGroupMayWrite",
                  .run_as = kRoot,
                  .folder_owner = kRoot,
                  .folder_mode = 0755,
                  .directory = Directory::kLinkedIntoStore,
                  .store_mode = 0775,
                  .status = 4,
                  .logged = kLinkedFolder},
        // As the board's user the run may write there only what that user
        // may.
        OwnerCase{.name = "BoardUserLinkedIntoAnotherUsersFolder",
                  .run_as = kRoot,
                  .folder_owner = kBoardUser,
                  .folder_mode = 0755,
                  .account = kBoardAccount,
                  .directory = Directory::kLinkedIntoStore,
                  .store_owner = kOtherUser,
                  .becomes = kBoardUser}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace paklist
