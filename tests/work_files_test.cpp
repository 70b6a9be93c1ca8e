// SPDX-License-Identifier: MIT
// The work files (PAKLIST.NEW and PAKLIST.OLD beside the directory, the list
// in the current folder, and their temporary names) as a hostile or careless
// board leaves them: links planted at their names, files of another user,
// private and read-only directories, ACLs and extended attributes, and
// entries that name the work files themselves. Runs of the real binary on
// real folders; a case for another user drops privileges around it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/board.h"
#include "support/fault_board.h"
#include "support/scratch_mount.h"
#include "support/unprivileged.h"

namespace paklist::testing {
namespace {

using ::testing::Eq;
using ::testing::IsEmpty;
using ::testing::Optional;

const std::string kCaller = "JOHN SMITH";
constexpr uid_t kRoot = 0;

// The directory every case starts from: one entry waiting for the caller,
// one for somebody else, one the caller took before.
const std::vector<Entry> kEntries = {
    {"ABC.ZIP", kCaller, '*'}, {"OTHER.ZIP", "MARY JONES", '*'}, {"EARLIER.ZIP", kCaller, '!'}};
const std::string kDirectory = DirectoryText(kEntries);
const std::string kTaken = DirectoryText(kEntries, {kCaller});
const std::string kList = ListText(kEntries, kCaller);

// What a run that went through shows.
std::string DoneTranscript() {
  return Board::EchoTranscript() + Board::RotationTranscript() + std::string(kExitTranscript);
}

std::optional<struct stat> LinkStatus(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return std::nullopt;
  return info;
}

bool IsPlainFile(const std::string& path) {
  const auto info = LinkStatus(path);
  return info && S_ISREG(info->st_mode);
}

mode_t ModeOf(const std::string& path) {
  const auto info = LinkStatus(path);
  return info ? info->st_mode & 07777 : 0;
}

uid_t OwnerOf(const std::string& path) {
  const auto info = LinkStatus(path);
  return info ? info->st_uid : static_cast<uid_t>(-1);
}

std::string Octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
  return text;
}

// Everything a write, truncation, chmod or chown through a link would
// change in the file it points at.
struct Untouched {
  std::optional<std::string> bytes;
  struct stat info {};
  bool exists = false;

  static Untouched Of(const std::string& path) {
    Untouched facts;
    facts.exists = stat(path.c_str(), &facts.info) == 0;
    facts.bytes = ReadFile(path);
    return facts;
  }
};

// A hard link's removal changes its file's ctime and link count, nothing
// else: `names_may_change` for a file with another name in the board.
void ExpectUntouched(const std::string& path, const Untouched& before,
                     bool names_may_change = false) {
  const Untouched now = Untouched::Of(path);
  ASSERT_EQ(now.exists, before.exists) << path;
  if (!before.exists) return;
  EXPECT_EQ(now.bytes, before.bytes) << path << " was written through the link";
  EXPECT_EQ(now.info.st_ino, before.info.st_ino) << path << " was replaced";
  EXPECT_EQ(now.info.st_mode, before.info.st_mode) << path << " had its mode changed";
  EXPECT_EQ(now.info.st_uid, before.info.st_uid) << path << " was given away";
  EXPECT_EQ(now.info.st_gid, before.info.st_gid) << path << " was given away";
  EXPECT_EQ(now.info.st_mtim.tv_nsec, before.info.st_mtim.tv_nsec) << path << " was written";
  EXPECT_EQ(now.info.st_mtim.tv_sec, before.info.st_mtim.tv_sec) << path << " was written";
  if (names_may_change) return;
  EXPECT_EQ(now.info.st_ctim.tv_nsec, before.info.st_ctim.tv_nsec) << path << " was changed";
  EXPECT_EQ(now.info.st_ctim.tv_sec, before.info.st_ctim.tv_sec) << path << " was changed";
}

// Gives the whole board (folders, files and links) to `user` and its group,
// as a board gives its folders to the account its doors run as.
void GiveBoardTo(const Board& board, uid_t user) {
  ASSERT_EQ(lchown(board.Root().c_str(), user, user), 0) << std::strerror(errno);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(board.Root())) {
    ASSERT_EQ(lchown(entry.path().c_str(), user, user), 0)
        << entry.path() << ": " << std::strerror(errno);
  }
}

// Whether this process can run a case that needs `users`: as root it can
// be anyone, otherwise only itself.
std::string NeedsUsers(std::initializer_list<uid_t> users) {
  if (geteuid() == 0) return {};
  for (uid_t user : users) {
    if (user != geteuid()) return "the case needs files of another user: that needs root, as in CI";
  }
  return {};
}

// Runs from the board's cwd/ as `user`: as the test's own user directly,
// as another through setpriv (the way a board starts a door under its own
// account), with no supplementary groups that could lend it access.
ProgramRun RunAs(const Board& board, uid_t user) {
  ProgramOptions options;
  options.cwd = board.Host("cwd");
  options.env = {{"PAKLIST_DRIVE_C", board.Root()}};
  // Keys all along: a run that fails ends its error exit's pause at once,
  // and one that goes through never reads them.
  options.press_keys = true;
  // A run that blocks (on a FIFO, say) fails here in good time.
  options.timeout = std::chrono::seconds(10);
  if (user == geteuid()) return RunPaklist(Board::StandardArgs(), options);
  const std::string setpriv = FindTool("setpriv");
  if (setpriv.empty()) {
    ADD_FAILURE() << "no setpriv (Debian package util-linux) to run as user " << user;
    return {};
  }
  const std::string id = std::to_string(user);
  std::vector<std::string> args = {"--reuid=" + id, "--regid=" + id, "--clear-groups",
                                   PaklistBinary()};
  for (const std::string& arg : Board::StandardArgs()) args.push_back(arg);
  return RunProgram(setpriv, args, options);
}

void ExpectWentThrough(const ProgramRun& run) {
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, WithPid(DeliveryNotice(kList, kCaller), run));
  EXPECT_EQ(run.out, DoneTranscript());
}

// A link planted at a work file's name, pointing outside the personal files
// folder at a file the attacker wants overwritten (or made, when it
// dangles), or a second name of such a file. The run writes a file of its
// own at the name instead.
enum class Planted {
  kLink,
  kDanglingLink,  // its target does not exist
  kHardLink,      // another name of the target, which the run's user owns
};

struct LinkCase {
  std::string name;
  std::string link;  // in the board
  Planted planted;
  bool temporary = false;  // a temporary name: nothing is left there
  friend void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.name; }
};

class LinkAtWorkFile : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkAtWorkFile, IsReplacedAndItsTargetLeftAlone) {
  const LinkCase& c = GetParam();
  Board board;
  board.WriteDirectory(kDirectory);
  const std::string victim = board.Host("outside/victim.txt");
  const bool dangling = c.planted == Planted::kDanglingLink;
  if (!dangling) {
    WriteFile(victim, "the attacker wants this overwritten\n");
    ASSERT_EQ(chmod(victim.c_str(), 0644), 0);
  } else {
    std::filesystem::create_directories(board.Host("outside"));
  }
  if (c.planted == Planted::kHardLink) {
    std::filesystem::create_hard_link(victim, board.Host(c.link));
  } else {
    std::filesystem::create_symlink(victim, board.Host(c.link));
  }
  const Untouched before = Untouched::Of(victim);

  const ProgramRun run = RunAs(board, geteuid());

  ExpectWentThrough(run);
  ExpectUntouched(victim, before, c.planted == Planted::kHardLink);
  if (dangling) {
    EXPECT_FALSE(Exists(victim)) << "the run made the link's target";
  }
  if (c.temporary) {
    EXPECT_FALSE(Exists(board.Host(c.link))) << c.link << " was left";
  }
  // Every work file is a regular file of the run's with its own bytes,
  // under the name as the program spells it, whatever was planted; a link
  // at a work file's name in another letter case is no work file, and
  // stays as it was.
  const std::string link = board.Host(c.link);
  const std::pair<std::string, std::string> work_files[] = {
      {board.NewFile(), kTaken}, {board.OldFile(), kDirectory}, {board.ListFile(), kList}};
  for (const auto& [work, bytes] : work_files) {
    EXPECT_TRUE(IsPlainFile(work)) << work << " is not a regular file";
    EXPECT_THAT(ReadFile(work), Optional(Eq(bytes))) << work;
    if (work != link && strcasecmp(work.c_str(), link.c_str()) == 0) {
      const auto planted = LinkStatus(link);
      EXPECT_TRUE(planted && S_ISLNK(planted->st_mode)) << link << " was taken for " << work;
    }
  }
  EXPECT_THAT(ReadFile(board.DirectoryFile()), Optional(Eq(kTaken)));
}

INSTANTIATE_TEST_SUITE_P(
    Planted, LinkAtWorkFile,
    ::testing::Values(
        LinkCase{"New", "files/PAKLIST.NEW", Planted::kLink},
        LinkCase{"NewDangling", "files/PAKLIST.NEW", Planted::kDanglingLink},
        // Another spelling of a work file's name is not the work file.
        LinkCase{"NewLowerCase", "files/paklist.new", Planted::kLink},
        LinkCase{"Old", "files/PAKLIST.OLD", Planted::kLink},
        LinkCase{"OldDangling", "files/PAKLIST.OLD", Planted::kDanglingLink},
        LinkCase{"OldLowerCase", "files/paklist.old", Planted::kLink},
        LinkCase{"NewHardLink", "files/PAKLIST.NEW", Planted::kHardLink},
        LinkCase{"OldHardLink", "files/PAKLIST.OLD", Planted::kHardLink},
        LinkCase{"List", "cwd/PAKLIST.LST", Planted::kLink},
        LinkCase{"ListDangling", "cwd/PAKLIST.LST", Planted::kDanglingLink},
        LinkCase{"ListHardLink", "cwd/PAKLIST.LST", Planted::kHardLink},
        // The temporary names the copies and the list are written under.
        LinkCase{"ListTemporary", "cwd/.PAKLIST.LST.paklist-tmp", Planted::kLink, true},
        LinkCase{"ListTemporaryDangling", "cwd/.PAKLIST.LST.paklist-tmp", Planted::kDanglingLink,
                 true},
        LinkCase{"OldTemporary", "files/.PAKLIST.OLD.paklist-tmp", Planted::kLink, true},
        LinkCase{"OldTemporaryDangling", "files/.PAKLIST.OLD.paklist-tmp", Planted::kDanglingLink,
                 true},
        LinkCase{"DirectoryTemporary", "files/.personal.fms.paklist-tmp", Planted::kLink, true},
        LinkCase{"DirectoryTemporaryDangling", "files/.personal.fms.paklist-tmp",
                 Planted::kDanglingLink, true}),
    [](const auto& info) { return info.param.name; });

// Something at a work file's name in another letter case (an upload named
// paklist.new, the sysop's copy of the list as paklist.lst) is no work file:
// the run writes its own under the names as it spells them and leaves it as
// it stands, so it is neither written over nor a way to stop the door.
enum class Spelled { kFile, kFolder, kFifo };

struct OtherSpellingCase {
  std::string name;
  std::string path;  // in the board
  Spelled made;
  friend void PrintTo(const OtherSpellingCase& c, std::ostream* out) { *out << c.name; }
};

class OtherSpellingOfAWorkFile : public ::testing::TestWithParam<OtherSpellingCase> {};

TEST_P(OtherSpellingOfAWorkFile, IsLeftAsItStands) {
  const OtherSpellingCase& c = GetParam();
  Board board;
  board.WriteDirectory(kDirectory);
  const std::string planted = board.Host(c.path);
  switch (c.made) {
    case Spelled::kFile: WriteFile(planted, "an upload\n"); break;
    case Spelled::kFolder: std::filesystem::create_directories(planted); break;
    case Spelled::kFifo: ASSERT_EQ(mkfifo(planted.c_str(), 0644), 0) << std::strerror(errno); break;
  }
  // Nothing reads a FIFO here: an open for reading would wait for a writer.
  const std::optional<std::string> bytes =
      c.made == Spelled::kFile ? ReadFile(planted) : std::nullopt;
  const struct stat before = *LinkStatus(planted);

  const ProgramRun run = RunAs(board, geteuid());

  ExpectWentThrough(run);
  const std::optional<struct stat> now = LinkStatus(planted);
  ASSERT_TRUE(now) << c.path << " was removed";
  EXPECT_EQ(now->st_ino, before.st_ino) << c.path << " was replaced";
  EXPECT_EQ(now->st_mode, before.st_mode) << c.path << " was replaced or had its mode changed";
  EXPECT_EQ(now->st_mtim.tv_sec, before.st_mtim.tv_sec) << c.path << " was written";
  EXPECT_EQ(now->st_mtim.tv_nsec, before.st_mtim.tv_nsec) << c.path << " was written";
  if (c.made == Spelled::kFile) {
    EXPECT_EQ(ReadFile(planted), bytes);
  }
  EXPECT_THAT(ReadFile(board.NewFile()), Optional(Eq(kTaken)));
  EXPECT_THAT(ReadFile(board.OldFile()), Optional(Eq(kDirectory)));
  EXPECT_THAT(ReadFile(board.ListFile()), Optional(Eq(kList)));
  EXPECT_TRUE(IsPlainFile(board.Host("files/PAKLIST.LCK")));
  EXPECT_THAT(ReadFile(board.DirectoryFile()), Optional(Eq(kTaken)));
}

INSTANTIATE_TEST_SUITE_P(
    Uploads, OtherSpellingOfAWorkFile,
    ::testing::Values(OtherSpellingCase{"NewAsFile", "files/paklist.new", Spelled::kFile},
                      OtherSpellingCase{"NewAsFolder", "files/paklist.new", Spelled::kFolder},
                      OtherSpellingCase{"OldAsFile", "files/Paklist.Old", Spelled::kFile},
                      OtherSpellingCase{"OldAsFolder", "files/paklist.old", Spelled::kFolder},
                      OtherSpellingCase{"LockAsFifo", "files/paklist.lck", Spelled::kFifo},
                      OtherSpellingCase{"LockAsFolder", "files/Paklist.Lck", Spelled::kFolder},
                      OtherSpellingCase{"ListAsFile", "cwd/paklist.lst", Spelled::kFile},
                      OtherSpellingCase{"ListAsFolder", "cwd/paklist.lst", Spelled::kFolder},
                      OtherSpellingCase{"ListTemporaryAsFile", "cwd/.paklist.lst.paklist-tmp",
                                        Spelled::kFile}),
    [](const auto& info) { return info.param.name; });

// A work file left by another user, or one its owner may not write: the
// run puts a file of its own user in its place and goes through.
struct LeftCase {
  std::string name;
  std::string file;  // in the board
  uid_t left_by;
  mode_t left_mode;
  uid_t run_as;
  std::string bytes;  // what the file holds after the run
  friend void PrintTo(const LeftCase& c, std::ostream* out) { *out << c.name; }
};

class LeftWorkFile : public ::testing::TestWithParam<LeftCase> {};

TEST_P(LeftWorkFile, IsReplacedByOneOfTheRunsUser) {
  const LeftCase& c = GetParam();
  if (const std::string why = NeedsUsers({c.left_by, c.run_as}); !why.empty()) GTEST_SKIP() << why;
  Board board;
  board.WriteDirectory(kDirectory);
  ASSERT_EQ(chmod(board.DirectoryFile().c_str(), 0644), 0);
  GiveBoardTo(board, c.run_as);
  const std::string file = board.Host(c.file);
  WriteFile(file, "left by an earlier run\n");
  ASSERT_EQ(chown(file.c_str(), c.left_by, c.left_by), 0) << std::strerror(errno);
  ASSERT_EQ(chmod(file.c_str(), c.left_mode), 0);

  const ProgramRun run = RunAs(board, c.run_as);

  ExpectWentThrough(run);
  EXPECT_TRUE(IsPlainFile(file));
  EXPECT_THAT(ReadFile(file), Optional(Eq(c.bytes)));
  EXPECT_EQ(OwnerOf(file), c.run_as) << c.file << " still belongs to " << c.left_by;
  EXPECT_EQ(OwnerOf(board.NewFile()), c.run_as);
  EXPECT_EQ(OwnerOf(board.ListFile()), c.run_as);
  EXPECT_EQ(Octal(ModeOf(board.NewFile())), "0644") << "the directory's mode";
  EXPECT_THAT(ReadFile(board.DirectoryFile()), Optional(Eq(kTaken)));
  EXPECT_THAT(ReadFile(board.ListFile()), Optional(Eq(kList)));
}

INSTANTIATE_TEST_SUITE_P(
    ByAnotherUser, LeftWorkFile,
    ::testing::Values(
        LeftCase{"NewOfRootRunAsBoardUser", "files/PAKLIST.NEW", kRoot, 0644, kNobody, kTaken},
        LeftCase{"NewOfNobodyRunAsRoot", "files/PAKLIST.NEW", kNobody, 0644, kRoot, kTaken},
        LeftCase{"ListOfRootRunAsBoardUser", "cwd/PAKLIST.LST", kRoot, 0644, kNobody, kList},
        LeftCase{"ListOfNobodyRunAsRoot", "cwd/PAKLIST.LST", kNobody, 0644, kRoot, kList},
        LeftCase{"OldOfRootRunAsBoardUser", "files/PAKLIST.OLD", kRoot, 0644, kNobody, kDirectory},
        LeftCase{"OldOfNobodyRunAsRoot", "files/PAKLIST.OLD", kNobody, 0644, kRoot, kDirectory}),
    [](const auto& info) { return info.param.name; });

// A PAKLIST.NEW of the run's own user that its owner may not write, as a
// run on a read-only directory leaves one (it takes the directory's mode).
INSTANTIATE_TEST_SUITE_P(NotWritable, LeftWorkFile,
                         ::testing::Values(LeftCase{"OwnNewRunAsBoardUser", "files/PAKLIST.NEW",
                                                    kNobody, 0444, kNobody, kTaken},
                                           LeftCase{"OwnNewRunAsRoot", "files/PAKLIST.NEW", kRoot,
                                                    0444, kRoot, kTaken}),
                         [](const auto& info) { return info.param.name; });

// Runs one after the other on one board that belongs to its user, as the
// sysop (root) and the board's doors take turns; before each a new upload
// waits for the caller.
struct Step {
  uid_t run_as;
  mode_t directory_mode;  // set by the sysop before the run
  int status;
};

struct SequenceCase {
  std::string name;
  std::vector<Step> steps;
  friend void PrintTo(const SequenceCase& c, std::ostream* out) { *out << c.name; }
};

class RunsInTurn : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(RunsInTurn, EachGoesThroughOnWhatTheOthersLeft) {
  const SequenceCase& c = GetParam();
  if (const std::string why = NeedsUsers({kRoot, kNobody}); !why.empty()) GTEST_SKIP() << why;
  Board board;
  std::vector<Entry> entries = {{"OTHER.ZIP", "MARY JONES", '*'}};
  board.WriteDirectory(DirectoryText(entries));
  GiveBoardTo(board, kNobody);
  for (std::size_t k = 0; k < c.steps.size(); ++k) {
    const Step& step = c.steps[k];
    SCOPED_TRACE("run " + std::to_string(k + 1) + " as user " + std::to_string(step.run_as));
    const std::string upload = "UP" + std::to_string(k + 1) + ".ZIP";
    entries.push_back({upload, kCaller, '*'});
    // Written in place: the board's file keeps its owner.
    ASSERT_EQ(chmod(board.DirectoryFile().c_str(), 0644), 0);
    WriteFile(board.DirectoryFile(), DirectoryText(entries));
    WriteFile(board.Host("files/" + upload), "an upload");
    ASSERT_EQ(chown(board.Host("files/" + upload).c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod(board.DirectoryFile().c_str(), step.directory_mode), 0);
    const std::string before = DirectoryText(entries);

    const ProgramRun run = RunAs(board, step.run_as);

    ASSERT_EQ(run.status, step.status) << run.out << run.err;
    EXPECT_EQ(OwnerOf(board.DirectoryFile()), kNobody) << "the board's directory was given away";
    EXPECT_EQ(Octal(ModeOf(board.DirectoryFile())), Octal(step.directory_mode));
    if (step.status != 0) {
      EXPECT_THAT(run.err, ::testing::StartsWith(WithPid("paklist: copy-back: ", run)));
      EXPECT_THAT(ReadFile(board.DirectoryFile()), Optional(Eq(before)));
      EXPECT_FALSE(Exists(board.ListFile()));
      continue;
    }
    EXPECT_EQ(run.err, WithPid(DeliveryNotice(ListText(entries, kCaller), kCaller), run));
    EXPECT_THAT(ReadFile(board.ListFile()), Optional(Eq(ListText(entries, kCaller))));
    // A run as root works as the folder's owner: every run makes them as
    // the board's user.
    EXPECT_EQ(OwnerOf(board.ListFile()), kNobody);
    EXPECT_EQ(OwnerOf(board.NewFile()), kNobody);
    EXPECT_EQ(OwnerOf(board.OldFile()), kNobody) << "PAKLIST.OLD takes the directory's owner";
    EXPECT_THAT(ReadFile(board.OldFile()), Optional(Eq(before)));
    for (Entry& entry : entries) {
      if (entry.addressee == kCaller) entry.flag = '!';
    }
    EXPECT_THAT(ReadFile(board.DirectoryFile()), Optional(Eq(DirectoryText(entries))));
    // The packer has taken the list.
    std::filesystem::remove(board.ListFile());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Turns, RunsInTurn,
    ::testing::Values(SequenceCase{"RootThenBoardUser", {{kRoot, 0644, 0}, {kNobody, 0644, 0}}},
                      SequenceCase{"BoardUserThenRootThenBoardUser",
                                   {{kNobody, 0644, 0}, {kRoot, 0644, 0}, {kNobody, 0644, 0}}},
                      // The failed run leaves a PAKLIST.NEW of mode 0444; once the sysop has
                      // made the directory writable again, the next run must not trip on it.
                      SequenceCase{"ReadOnlyDirectoryThenWritable",
                                   {{kNobody, 0444, 8}, {kNobody, 0644, 0}}},
                      SequenceCase{"ReadOnlyDirectoryThenWritableAsRoot",
                                   {{kRoot, 0444, 8}, {kNobody, 0644, 0}}}),
    [](const auto& info) { return info.param.name; });

// The directory's mode: its work files take its permission bits (the
// process's umask takes none away), the replaced directory keeps them, and
// a directory nobody may write is not replaced at all.
struct ModeCase {
  std::string name;
  mode_t mode;
  uid_t run_as;
  bool through_link = false;  // the directory is a link to the board's file
  friend void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }
};

class DirectoryMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(DirectoryMode, IsKeptAndGivenToTheWorkFiles) {
  const ModeCase& c = GetParam();
  if (const std::string why = NeedsUsers({c.run_as}); !why.empty()) GTEST_SKIP() << why;
  Board board;
  board.WriteDirectory(kDirectory);
  // The file the board really keeps: the directory itself, or the target of
  // the link the board has at its name.
  std::string real = board.DirectoryFile();
  if (c.through_link) {
    real = board.Host("store/personal.fms");
    WriteFile(real, kDirectory);
    std::filesystem::remove(board.DirectoryFile());
    std::filesystem::create_symlink("../store/personal.fms", board.DirectoryFile());
  }
  GiveBoardTo(board, c.run_as);
  ASSERT_EQ(chmod(real.c_str(), c.mode), 0);
  const auto before = LinkStatus(real);
  ASSERT_TRUE(before);
  const bool writable = (c.mode & 0222) != 0;

  const ProgramRun run = RunAs(board, c.run_as);

  EXPECT_EQ(Octal(ModeOf(real)), Octal(c.mode)) << "the directory's mode";
  if (c.through_link) {
    EXPECT_TRUE(std::filesystem::is_symlink(board.DirectoryFile())) << "the board's link went";
  }
  if (!writable) {
    ExpectFailedRun(run, 8, "paklist: copy-back: ");
    EXPECT_THAT(ReadFile(real), Optional(Eq(kDirectory)));
    EXPECT_EQ(LinkStatus(real)->st_ino, before->st_ino) << "the directory was replaced";
    EXPECT_THAT(ListFolder(board.Host("cwd")), IsEmpty()) << "a list of unmarked entries";
  } else {
    ExpectWentThrough(run);
    EXPECT_THAT(ReadFile(real), Optional(Eq(kTaken)));
    EXPECT_THAT(ReadFile(board.ListFile()), Optional(Eq(kList)));
    EXPECT_EQ(OwnerOf(real), c.run_as);
  }
  // The backup is made before the scan either way.
  EXPECT_THAT(ReadFile(board.OldFile()), Optional(Eq(kDirectory)));
  EXPECT_EQ(Octal(ModeOf(board.OldFile())), Octal(c.mode)) << "PAKLIST.OLD";
  EXPECT_EQ(Octal(ModeOf(board.NewFile())), Octal(c.mode)) << "PAKLIST.NEW";
}

INSTANTIATE_TEST_SUITE_P(Modes, DirectoryMode,
                         ::testing::Values(ModeCase{"Private", 0600, kRoot},
                                           ModeCase{"PrivateBoardUser", 0600, kNobody},
                                           ModeCase{"GroupReadable", 0640, kRoot},
                                           // umask 022 would take the group's write bit.
                                           ModeCase{"GroupWritable", 0660, kNobody},
                                           ModeCase{"ThroughLink", 0640, kRoot, true},
                                           ModeCase{"ReadOnly", 0444, kRoot},
                                           ModeCase{"ReadOnlyBoardUser", 0444, kNobody},
                                           ModeCase{"ReadOnlyThroughLink", 0444, kRoot, true}),
                         [](const auto& info) { return info.param.name; });

// A directory file with a second name (a hard link): the copy-back would
// give the directory's name a new file and leave the other name on the old
// one, where whatever the board wrote through it would never be read. The
// backup stops before any work, and says to use a symbolic link instead.
struct SecondNameCase {
  std::string name;
  std::string other_name;        // in the board, a second name of the directory's file
  bool through_symlink = false;  // the directory is a symbolic link to that file
  friend void PrintTo(const SecondNameCase& c, std::ostream* out) { *out << c.name; }
};

class DirectoryWithSecondName : public ::testing::TestWithParam<SecondNameCase> {};

TEST_P(DirectoryWithSecondName, StopsTheBackupBeforeAnyWork) {
  const SecondNameCase& c = GetParam();
  Board board;
  board.WriteDirectory(kDirectory);
  std::string real = board.DirectoryFile();
  if (c.through_symlink) {
    real = board.Host("store/personal.fms");
    std::filesystem::create_directories(board.Host("store"));
    std::filesystem::rename(board.DirectoryFile(), real);
    std::filesystem::create_symlink(real, board.DirectoryFile());
  }
  const std::string other = board.Host(c.other_name);
  std::filesystem::create_directories(std::filesystem::path(other).parent_path());
  ASSERT_EQ(link(real.c_str(), other.c_str()), 0) << std::strerror(errno);
  const Untouched before = Untouched::Of(real);

  const ProgramRun run = RunAs(board, geteuid());

  ExpectFailedRun(run, 4,
                  "paklist: backup: Path/File access error (75): C:\\\\FILES\\\\PERSONAL.FMS: " +
                      board.DirectoryFile() +
                      ": the directory file has another name (a hard link), which the copy-back "
                      "would leave on the old file; remove the other names, or make them "
                      "symbolic links to the directory\n");
  ExpectUntouched(real, before);
  EXPECT_EQ(LinkStatus(other)->st_ino, before.info.st_ino) << "the names were split";
  EXPECT_FALSE(Exists(board.OldFile())) << "the backup went on";
  EXPECT_FALSE(Exists(board.NewFile()));
  EXPECT_THAT(ListFolder(board.Host("cwd")), IsEmpty()) << "a list of unmarked entries";

  // Once the other name is a symbolic link, the run goes through, and
  // both names show the marked directory.
  std::filesystem::remove(other);
  std::filesystem::create_symlink(real, other);
  ExpectWentThrough(RunAs(board, geteuid()));
  EXPECT_THAT(ReadFile(other), Optional(Eq(kTaken)));
  EXPECT_THAT(ReadFile(board.DirectoryFile()), Optional(Eq(kTaken)));
  EXPECT_THAT(ReadFile(board.ListFile()), Optional(Eq(kList)));
}

INSTANTIATE_TEST_SUITE_P(Names, DirectoryWithSecondName,
                         ::testing::Values(SecondNameCase{"BesideIt", "files/personal.bak"},
                                           SecondNameCase{"InAnotherFolder", "board/personal.fms"},
                                           SecondNameCase{"OfTheFileASymbolicLinkNames",
                                                          "board/personal.fms", true}),
                         [](const auto& info) { return info.param.name; });

// ACLs and extended attributes of the directory survive its replacement.
constexpr const char* kAclName = "system.posix_acl_access";
constexpr const char* kNoteName = "user.board.note";
constexpr std::string_view kNote = "uploads checked by the sysop";

// An access ACL in the kernel's xattr form (little-endian version 2 header,
// then tag, permissions and id per entry, sorted by tag): the owner and
// user `extra` may read and write, the group read, others nothing. Gives
// the file mode 0660 (the mask stands for the group bits).
std::string AccessAcl(uint32_t extra) {
  std::string value;
  const auto put = [&value](uint32_t number, int bytes) {
    for (int i = 0; i < bytes; ++i) value.push_back(static_cast<char>((number >> (8 * i)) & 0xff));
  };
  constexpr uint32_t kNoId = 0xffffffff;
  put(2, 4);
  const struct {
    uint16_t tag, perm;
    uint32_t id;
  } entries[] = {
      {0x01, 6, kNoId}, {0x02, 6, extra}, {0x04, 4, kNoId}, {0x10, 6, kNoId}, {0x20, 0, kNoId}};
  for (const auto& entry : entries) {
    put(entry.tag, 2);
    put(entry.perm, 2);
    put(entry.id, 4);
  }
  return value;
}

std::optional<std::string> Attribute(const std::string& path, const char* name) {
  std::string value(4096, '\0');
  const ssize_t size = getxattr(path.c_str(), name, value.data(), value.size());
  if (size < 0) return std::nullopt;
  value.resize(static_cast<std::size_t>(size));
  return value;
}

std::string SetAttributes(const std::string& path) {
  const std::string acl = AccessAcl(kNobody);
  if (setxattr(path.c_str(), kNoteName, kNote.data(), kNote.size(), 0) != 0) {
    return std::string(kNoteName) + ": " + std::strerror(errno);
  }
  if (setxattr(path.c_str(), kAclName, acl.data(), acl.size(), 0) != 0) {
    return std::string(kAclName) + ": " + std::strerror(errno);
  }
  return {};
}

// A folder whose file system keeps both (tmpfs in memory does since Linux
// 6.6, ext4 does), or why none here does.
std::string AttributeFolder(std::string& why) {
  for (const std::string& parent :
       {MemoryScratchFolder(), std::filesystem::temp_directory_path().string()}) {
    TempDir probe(parent);
    WriteFile(probe / "probe", "");
    const std::string refused = SetAttributes(probe / "probe");
    if (refused.empty()) return parent;
    why += parent;
    why += " refuses ";
    why += refused;
    why += "; ";
  }
  return {};
}

class DirectoryAttributes : public ::testing::TestWithParam<uid_t> {};

TEST_P(DirectoryAttributes, AreKeptByTheCopyBack) {
  const uid_t run_as = GetParam();
  if (const std::string why = NeedsUsers({run_as}); !why.empty()) GTEST_SKIP() << why;
  std::string why;
  const std::string parent = AttributeFolder(why);
  if (parent.empty()) GTEST_SKIP() << "no file system here keeps ACLs and user xattrs: " << why;
  Board board(parent);
  board.WriteDirectory(kDirectory);
  GiveBoardTo(board, run_as);
  ASSERT_EQ(SetAttributes(board.DirectoryFile()), "");
  const std::optional<std::string> acl = Attribute(board.DirectoryFile(), kAclName);
  ASSERT_TRUE(acl);
  ASSERT_EQ(Octal(ModeOf(board.DirectoryFile())), "0660") << "the ACL's mask is the group bits";
  const auto before = LinkStatus(board.DirectoryFile());

  const ProgramRun run = RunAs(board, run_as);

  ExpectWentThrough(run);
  EXPECT_THAT(ReadFile(board.DirectoryFile()), Optional(Eq(kTaken)));
  EXPECT_NE(LinkStatus(board.DirectoryFile())->st_ino, before->st_ino)
      << "not replaced: nothing shown about the copy's attributes";
  EXPECT_EQ(Attribute(board.DirectoryFile(), kAclName), acl) << "the ACL was lost or changed";
  EXPECT_THAT(Attribute(board.DirectoryFile(), kNoteName), Optional(Eq(std::string(kNote))));
  EXPECT_EQ(Octal(ModeOf(board.DirectoryFile())), "0660");
}

INSTANTIATE_TEST_SUITE_P(Runs, DirectoryAttributes, ::testing::Values(kRoot, kNobody),
                         [](const auto& info) {
                           return std::string(info.param == kRoot ? "AsRoot" : "AsBoardUser");
                         });

// More attributes than the copy-back's first look at their names has room
// for (1 KiB): each is kept all the same.
TEST(DirectoryAttributesList, LongerThanTheFirstRoomIsKeptWhole) {
  std::string why;
  const std::string parent = AttributeFolder(why);
  if (parent.empty()) GTEST_SKIP() << "no file system here keeps ACLs and user xattrs: " << why;
  Board board(parent);
  board.WriteDirectory(kDirectory);
  std::vector<std::string> names;
  for (int i = 0; i < 30; ++i) {
    names.push_back("user.paklist.note." + std::string(24, static_cast<char>('a' + i % 26)) +
                    std::to_string(i));
    ASSERT_EQ(setxattr(board.DirectoryFile().c_str(), names.back().c_str(), "v", 1, 0), 0)
        << names.back() << ": " << std::strerror(errno);
  }

  const ProgramRun run = RunAs(board, kRoot);

  ExpectWentThrough(run);
  EXPECT_THAT(ReadFile(board.DirectoryFile()), Optional(Eq(kTaken)));
  for (const std::string& name : names) {
    EXPECT_THAT(Attribute(board.DirectoryFile(), name.c_str()), Optional(Eq(std::string("v"))))
        << name;
  }
}

// Waiting entries that the list must not name: the work files and
// the directory (in any letter case), and names with no regular file in the
// personal files folder. Each is left waiting, with one line in the log;
// the entries beside them that only look alike are listed and marked.
enum class Made {
  kRegularFile,  // by the test
  kByTheRun,     // the directory, or a work file the run makes before the scan
  kNothing,
  kLinkOutside,
  kLinkInside,  // to another entry's regular file
  kDanglingLink,
  kFolder,
  kFifo,
  kDirectoryLink,  // the real file of the directory, a symbolic link to it
};

struct Waiting {
  std::string name;
  Made made;
  std::string_view why = {};  // empty: listed
  std::string logged = {};    // its twelve columns in the log, when not as they are
};

constexpr std::string_view kOwnFile =
    "not listed, it names one of PAKLIST's own files or the directory";
constexpr std::string_view kNoFile =
    "not listed, no such regular file in the personal files folder";

struct EntriesCase {
  std::string name;
  std::vector<Waiting> entries;
  friend void PrintTo(const EntriesCase& c, std::ostream* out) { *out << c.name; }
};

class WaitingEntries : public ::testing::TestWithParam<EntriesCase> {};

TEST_P(WaitingEntries, AreListedOnlyWhenTheyNameAnUploadOfTheirOwn) {
  const EntriesCase& c = GetParam();
  Board board;
  const std::string victim = board.Host("outside/victim.txt");
  WriteFile(victim, "not for the packet\n");
  WriteFile(board.Host("files/ABC.ZIP"), "an upload");
  std::string old_directory, new_directory, list, log;
  for (const Waiting& entry : c.entries) {
    const std::string file = board.Host("files/" + entry.name);
    switch (entry.made) {
      case Made::kRegularFile: WriteFile(file, "an upload"); break;
      case Made::kByTheRun:
      case Made::kNothing: break;
      case Made::kLinkOutside: std::filesystem::create_symlink(victim, file); break;
      case Made::kLinkInside: std::filesystem::create_symlink("ABC.ZIP", file); break;
      case Made::kDanglingLink: std::filesystem::create_symlink("GONE.ZIP", file); break;
      case Made::kFolder: std::filesystem::create_directory(file); break;
      case Made::kFifo: ASSERT_EQ(mkfifo(file.c_str(), 0644), 0) << std::strerror(errno); break;
      case Made::kDirectoryLink:
        // Written through the link below: the entry names the directory's
        // own file. (A second name of it would stop the backup.)
        WriteFile(file, "");
        std::filesystem::remove(board.DirectoryFile());
        std::filesystem::create_symlink(entry.name, board.DirectoryFile());
        break;
    }
    const bool listed = entry.why.empty();
    old_directory += DirectoryLine(entry.name, kCaller, '*') + "\r\n";
    new_directory += DirectoryLine(entry.name, kCaller, listed ? '!' : '*') + "\r\n";
    if (listed) {
      list += "C:\\FILES\\" + NameColumns(entry.name) + "\r\n";
    } else {
      const std::string columns = entry.logged.empty() ? NameColumns(entry.name) : entry.logged;
      log += "paklist: list writing: " + std::string(entry.why) + ": " + columns + "\n";
    }
  }
  old_directory += DirectoryLine("OTHER.ZIP", "MARY JONES", '*') + "\r\n";
  new_directory += DirectoryLine("OTHER.ZIP", "MARY JONES", '*') + "\r\n";
  WriteFile(board.DirectoryFile(), old_directory);
  const Untouched before = Untouched::Of(victim);

  const ProgramRun run = RunAs(board, geteuid());

  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, WithPid(log + DeliveryNotice(list + "C:\\FILES\\EPILOG\r\n", kCaller), run));
  EXPECT_EQ(run.out, DoneTranscript());
  EXPECT_THAT(ReadFile(board.ListFile()), Optional(Eq(list + "C:\\FILES\\EPILOG\r\n")));
  EXPECT_THAT(ReadFile(board.DirectoryFile()), Optional(Eq(new_directory)));
  EXPECT_THAT(ReadFile(board.OldFile()), Optional(Eq(old_directory)));
  EXPECT_THAT(ReadFile(board.NewFile()), Optional(Eq(new_directory)));
  ExpectUntouched(victim, before);
  // What stood at the entries' names stays as it was.
  for (const Waiting& entry : c.entries) {
    const auto info = LinkStatus(board.Host("files/" + entry.name));
    switch (entry.made) {
      case Made::kFolder: EXPECT_TRUE(info && S_ISDIR(info->st_mode)) << entry.name; break;
      case Made::kFifo: EXPECT_TRUE(info && S_ISFIFO(info->st_mode)) << entry.name; break;
      case Made::kLinkOutside:
      case Made::kLinkInside:
      case Made::kDanglingLink: EXPECT_TRUE(info && S_ISLNK(info->st_mode)) << entry.name; break;
      default: break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Names, WaitingEntries,
                         ::testing::Values(
                             // Every name here is a regular file in the folder when the scan
                             // reads its entry: only the name keeps a work file off the list.
                             EntriesCase{"WorkFileNames",
                                         {{"ABC.ZIP", Made::kRegularFile},
                                          {"PAKLIST.OLD", Made::kByTheRun, kOwnFile},
                                          {"paklist.new", Made::kByTheRun, kOwnFile},
                                          {"PakList.Lst", Made::kRegularFile, kOwnFile},
                                          {"PAKLIST.LCK", Made::kRegularFile, kOwnFile},
                                          {"PERSONAL.FMS", Made::kByTheRun, kOwnFile},
                                          {"Personal.Fms", Made::kByTheRun, kOwnFile},
                                          {"PAKLIST.ZIP", Made::kRegularFile},
                                          {"PAKLIST.OL", Made::kRegularFile},
                                          {"XPAKLIST.NEW", Made::kRegularFile},
                                          {"PERSONAL.FM", Made::kRegularFile},
                                          {"PAKLIST", Made::kRegularFile},
                                          {"FMSCOPY.ZIP", Made::kDirectoryLink, kOwnFile}}},
                             EntriesCase{
                                 "NoRegularFile",
                                 {{"MISSING.ZIP", Made::kNothing, kNoFile},
                                  {"LINK.ZIP", Made::kLinkOutside, kNoFile},
                                  {"ABC.ZIP", Made::kRegularFile},
                                  {"INLINK.ZIP", Made::kLinkInside, kNoFile},
                                  {"GONE.ZIP", Made::kNothing, kNoFile},
                                  {"DANGLING.ZIP", Made::kDanglingLink, kNoFile},
                                  {"FOLDER.ZIP", Made::kFolder, kNoFile},
                                  {"FIFO.ZIP", Made::kFifo, kNoFile},
                                  // The log escapes what a terminal would act on.
                                  {"CAF\xc9.ZIP", Made::kNothing, kNoFile, "CAF\\xc9.ZIP    "},
                                  {"HERE.ZIP", Made::kRegularFile}}}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace paklist::testing
