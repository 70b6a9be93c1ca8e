// SPDX-License-Identifier: MIT
// The machine's file system on real folders, in what only Linux can show:
// files and folders of another user, a full disk, hard links, a source that
// fails half way, a FIFO that would hold an open, a break, and locks across
// processes. What every file system promises is held to both in
// file_system_contract_test.cpp.
#include "services/posix_file_system.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "services/run_error.h"
#include "support/real_file_system.h"
#include "support/scratch_mount.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace paklist {
namespace {

using namespace std::string_literals;
using ::testing::ElementsAre;
using testing::Exists;
using testing::ListFolder;
using testing::ReadFile;
using testing::WriteFile;

std::string FolderOfTest(const std::string& path) {
  return std::filesystem::path(path).parent_path().string();
}

mode_t ModeOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The number an operation raised, 0 when it did not raise.
template <typename Operation>
int RaisedBy(Operation operation) {
  try {
    operation();
  } catch (const RunError& error) {
    return error.number();
  }
  return 0;
}

class PosixFiles : public ::testing::Test {
 protected:
  // Open to everyone, so the cases run as nobody can reach the files.
  PosixFiles() { chmod(temp_.path().c_str(), 0755); }

  std::string Path(std::string_view relative) const { return temp_ / relative; }

  testing::TempDir temp_;
  testing::RealFileSystem real_;
  PosixFileSystem& files_ = real_.files;
};

// --- Opening ----------------------------------------------------------------

enum class Direction { kInput, kOutput };
enum class As { kTheTestsUser, kNobody };

// Opens as nobody, of files and folders that nobody may read or write.
struct OpenCase {
  const char* name;
  Direction direction;
  const char* file;
  int error;
};

class FailedOpen : public PosixFiles, public ::testing::WithParamInterface<OpenCase> {
 protected:
  void SetUp() override {
    WriteFile(Path("unreadable.txt"), "secret");
    chmod(Path("unreadable.txt").c_str(), 0);
    WriteFile(Path("readonly.txt"), "keep");
    chmod(Path("readonly.txt").c_str(), 0444);
    std::filesystem::create_directory(Path("readonly-folder"));
    chmod(Path("readonly-folder").c_str(), 0555);
  }
};

TEST_P(FailedOpen, RaisesTheNumberOfWhatWentWrong) {
  const OpenCase& c = GetParam();
  const std::string path = Path(c.file);
  auto open = [&] {
    return RaisedBy([&] {
      if (c.direction == Direction::kInput) {
        files_.OpenInput(path);
      } else {
        files_.OpenOutput(path, std::nullopt);
      }
    });
  };
  EXPECT_EQ(testing::RunUnprivileged(open), c.error);
  EXPECT_EQ(*ReadFile(Path("readonly.txt")), "keep");
  EXPECT_FALSE(Exists(Path("readonly-folder/new.txt")));
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedOpen,
                         ::testing::Values(OpenCase{"UnreadableFile", Direction::kInput,
                                                    "unreadable.txt", error::kPermissionDenied},
                                           OpenCase{"ReadOnlyFileOutput", Direction::kOutput,
                                                    "readonly.txt", error::kPermissionDenied},
                                           OpenCase{"ReadOnlyFolderOutput", Direction::kOutput,
                                                    "readonly-folder/new.txt",
                                                    error::kPermissionDenied}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PosixFiles, WritingToAFullDiskRaises61) {
  testing::ScratchMount mount;
  if (const std::string why = mount.MountTmpfs(Path(""), std::size_t{64} * 1024); !why.empty()) {
    GTEST_SKIP() << "SKIPPED: no small file system to fill: " << why;
  }
  const std::string chunk(std::size_t{16} * 1024, 'x');
  std::unique_ptr<OutputFile> out = files_.OpenOutput(Path("out"), std::nullopt);
  int raised = 0;
  for (int i = 0; i < 16 && raised == 0; ++i) raised = RaisedBy([&] { out->Write(chunk); });
  EXPECT_EQ(raised, error::kDiskFull);
  std::unique_ptr<OutputFile> more = files_.OpenOutput(Path("more"), std::nullopt);
  EXPECT_EQ(RaisedBy([&] { more->Finish(chunk); }), error::kDiskFull);
}

// Written over, a file with a second name would change under that name too.
TEST_F(PosixFiles, OutputReplacesAFileWithAnotherName) {
  WriteFile(Path("work"), "shared bytes");
  ASSERT_EQ(link(Path("work").c_str(), Path("other-name").c_str()), 0);
  files_.OpenOutput(Path("work"), std::nullopt)->Finish("ours");
  EXPECT_EQ(*ReadFile(Path("work")), "ours");
  EXPECT_EQ(*ReadFile(Path("other-name")), "shared bytes");
}

// Where files don't clone (the tests' own folder, on ext4), a begun replace
// is never read back from its source: the new file holds the bytes as they
// were written, even when the source says otherwise by the time the replace
// completes.
TEST_F(PosixFiles, BegunReplaceDoesNotReadItsSourceBack) {
  WriteFile(Path("target"), "the board's");
  const AsRead read{files_.LookAt(Path("target"), Links::kFollow).status.identity, ""};
  std::unique_ptr<BegunReplacement> begun = files_.BeginReplace(Path("target"));
  files_.OpenOutputFor(Path("work"), std::nullopt, *begun)->Finish("as written");
  WriteFile(Path("work"), "read back!");  // as long, other bytes
  begun->Complete(Path("work"), read);
  begun->Swap();
  EXPECT_THAT(begun->Finish(), ::testing::IsEmpty());
  EXPECT_EQ(*ReadFile(Path("target")), "as written");
}

// What fails while the new file is made or written is the replace's, and is
// raised when it completes, after the target's own checks: a target whose
// real folder the run may not write has no new file beside it.
TEST_F(PosixFiles, BegunReplaceRaisesWhatFailedWhenItCompletes) {
  std::filesystem::create_directory(Path("sealed"));
  WriteFile(Path("sealed/target"), "theirs");
  chmod(Path("sealed/target").c_str(), 0666);
  std::filesystem::create_directory(Path("work"));
  chmod(Path("work").c_str(), 0777);
  std::filesystem::create_symlink(Path("sealed/target"), Path("work/link"));
  const AsRead read{files_.LookAt(Path("sealed/target"), Links::kFollow).status.identity, ""};
  EXPECT_EQ(testing::RunUnprivileged([&] {
              std::unique_ptr<BegunReplacement> begun = files_.BeginReplace(Path("work/link"));
              files_.OpenOutputFor(Path("work/new"), std::nullopt, *begun)->Finish("ours");
              return RaisedBy([&] { begun->Complete(Path("work/new"), read); });
            }),
            error::kPermissionDenied);
  EXPECT_EQ(*ReadFile(Path("sealed/target")), "theirs");
  EXPECT_THAT(ListFolder(Path("sealed")), ElementsAre("target"));
}

// An XFS file system whose copies clone, mounted at `point` for one test:
// empty text, or why there is none.
std::string MountCloningFileSystem(testing::ScratchMount& mount, const std::string& point,
                                   const std::string& image) {
  std::filesystem::create_directory(point);
  std::string why = testing::MakeXfsImage(image, std::size_t{320} << 20);
  if (why.empty()) why = mount.MountImage(image, point, "", "xfs");
  return why;
}

// Whether the first extent of the file at `path` shares its blocks.
bool SharesBlocks(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  alignas(struct fiemap)
      std::array<unsigned char, sizeof(struct fiemap) + sizeof(struct fiemap_extent)>
          query{};
  auto* map = reinterpret_cast<struct fiemap*>(query.data());
  map->fm_length = FIEMAP_MAX_OFFSET;
  map->fm_extent_count = 1;
  const bool mapped = fd >= 0 && ioctl(fd, FS_IOC_FIEMAP, map) == 0 && map->fm_mapped_extents > 0;
  if (fd >= 0) close(fd);
  struct fiemap_extent extent = {};
  std::memcpy(&extent, query.data() + sizeof(struct fiemap), sizeof extent);
  return mapped && (extent.fe_flags & FIEMAP_EXTENT_SHARED) != 0;
}

// Where files clone, a begun replace clones its source once complete, which
// costs less than taking every byte as it is written and flushing it.
TEST_F(PosixFiles, BegunReplaceClonesWhereFilesClone) {
  testing::ScratchMount mount;
  const std::string point = Path("xfs");
  if (const std::string why = MountCloningFileSystem(mount, point, Path("xfs.img")); !why.empty()) {
    GTEST_SKIP() << "SKIPPED: no XFS with reflink to clone on: " << why;
  }
  const std::string target = point + "/target";
  const std::string work = point + "/work";
  WriteFile(target, "the board's");
  const AsRead read{files_.LookAt(target, Links::kFollow).status.identity, ""};
  const std::string bytes(std::size_t{1} << 20, 'x');
  std::unique_ptr<BegunReplacement> begun = files_.BeginReplace(target);
  files_.OpenOutputFor(work, std::nullopt, *begun)->Finish(bytes);
  begun->Complete(work, read);
  begun->Swap();
  EXPECT_THAT(begun->Finish(), ::testing::IsEmpty());
  EXPECT_EQ(*ReadFile(target), bytes);
  EXPECT_TRUE(SharesBlocks(target));
  EXPECT_THAT(ListFolder(point), ElementsAre("target", "work"));
}

// On a file system that clones, a file whose blocks are shared with a clone
// (as a work file is after a copy that cloned it) is made
// anew: written over, each of its blocks would first be copied. One that
// shares nothing is still written over in place.
TEST_F(PosixFiles, OutputMakesAFileThatSharesBlocksAnew) {
  const std::string point = Path("xfs");
  testing::ScratchMount mount;
  if (const std::string why = MountCloningFileSystem(mount, point, Path("xfs.img")); !why.empty()) {
    GTEST_SKIP() << "SKIPPED: no XFS with reflink to clone on: " << why;
  }
  const std::string bytes(std::size_t{1} << 20, 'x');
  const auto inode = [](const std::string& path) {
    struct stat info = {};
    stat(path.c_str(), &info);
    return info.st_ino;
  };
  for (const bool cloned : {true, false}) {
    SCOPED_TRACE(cloned ? "cloned" : "not cloned");
    const std::string work = point + "/work";
    const std::string clone = point + "/clone";
    WriteFile(work, bytes);
    if (cloned) {
      const int from = open(work.c_str(), O_RDONLY | O_CLOEXEC);
      const int to = open(clone.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      ASSERT_EQ(ioctl(to, FICLONE, from), 0) << std::strerror(errno);
      close(from);
      close(to);
    }
    const ino_t before = inode(work);
    files_.OpenOutput(work, std::nullopt)->Finish("ours");
    EXPECT_EQ(*ReadFile(work), "ours");
    EXPECT_EQ(inode(work) != before, cloned);
    if (cloned) {
      EXPECT_EQ(*ReadFile(clone), bytes);
    }
    std::filesystem::remove(work);
    std::filesystem::remove(clone);
  }
}

TEST_F(PosixFiles, OutputReplacesAFileOfSomeoneElsesInsteadOfWritingIt) {
  if (geteuid() != 0) GTEST_SKIP() << "SKIPPED: only root can give a file to someone else";
  WriteFile(Path("theirs"), "their bytes");
  ASSERT_EQ(chown(Path("theirs").c_str(), testing::kNobody, testing::kNobody), 0);
  // The folder is ours, so the file can be replaced by one of our own.
  std::unique_ptr<OutputFile> out = files_.OpenOutput(Path("theirs"), std::nullopt);
  out->Finish("ours");
  struct stat info;
  ASSERT_EQ(stat(Path("theirs").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, geteuid());
  EXPECT_EQ(*ReadFile(Path("theirs")), "ours");
}

// Made new under its name with the mode less the umask: what stood there
// goes, and a link there is never written through. Dropped before it is
// finished it goes again; finished, it stays for its caller to move.
TEST_F(PosixFiles, TemporaryFileIsNewAndGoesUnlessFinished) {
  struct Umask {
    mode_t old = umask(027);
    ~Umask() { umask(old); }
  } umask_027;
  WriteFile(Path("elsewhere.txt"), "not to be touched");
  std::filesystem::create_symlink("elsewhere.txt", Path("tmp"));
  const auto there = [&] {
    return std::filesystem::exists(std::filesystem::symlink_status(Path("tmp")));
  };
  {
    std::unique_ptr<OutputFile> out = files_.CreateTemporary(Path("tmp"), 0666);
    out->Write("half");
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(Path("tmp"))));
    EXPECT_EQ(ModeOf(Path("tmp")), 0640u);
  }
  EXPECT_FALSE(there());
  WriteFile(Path("tmp"), "what a killed run left there, and longer");
  files_.CreateTemporary(Path("tmp"), 0600)->Finish("whole");
  EXPECT_EQ(*ReadFile(Path("tmp")), "whole");
  EXPECT_EQ(ModeOf(Path("tmp")), 0600u);
  EXPECT_EQ(*ReadFile(Path("elsewhere.txt")), "not to be touched");
  EXPECT_EQ(RaisedBy([&] { files_.CreateTemporary(Path("none/tmp"), 0666); }),
            error::kPathNotFound);
}

// --- The durable copy -------------------------------------------------------

// A source that fails half way (a kernel's file that tells no size, read
// to its end) leaves the target as it was, and nothing beside it.
TEST_F(PosixFiles, ACopyWhoseSourceFailsHalfWayLeavesTheTargetAlone) {
  WriteFile(Path("dst.bin"), "old content");
  chmod(Path("dst.bin").c_str(), 0754);
  EXPECT_EQ(RaisedBy([&] { files_.BeginCopy("/proc/self/mem", Path("dst.bin"))->Finish(); }),
            error::kDeviceIoError);
  EXPECT_EQ(ReadFile(Path("dst.bin")), "old content");
  EXPECT_EQ(ModeOf(Path("dst.bin")), 0754u);
  EXPECT_THAT(ListFolder(temp_.path()), ElementsAre("dst.bin"));
}

// A copy takes its room before it begins: on a disk without room for it,
// it fails at once, before anything written beside it can take the room,
// and leaves the target as it was.
TEST_F(PosixFiles, ACopyWithoutRoomFailsAsItBegins) {
  testing::ScratchMount mount;
  const std::string small = Path("small");
  std::filesystem::create_directory(small);
  if (const std::string why = mount.MountTmpfs(small, std::size_t{256} * 1024); !why.empty()) {
    GTEST_SKIP() << "SKIPPED: no small file system to fill: " << why;
  }
  WriteFile(small + "/dst.bin", "old content");
  WriteFile(Path("src.bin"), std::string(std::size_t{1} << 20, 'x'));
  EXPECT_EQ(RaisedBy([&] { files_.BeginCopy(Path("src.bin"), small + "/dst.bin"); }),
            error::kDiskFull);
  EXPECT_EQ(ReadFile(small + "/dst.bin"), "old content");
  EXPECT_THAT(ListFolder(small), ElementsAre("dst.bin"));
}

// --- Files that are not regular ---------------------------------------------

// What is not a regular file is refused at once, with the cause that names
// it: the open never waits (a FIFO without a writer), nothing is read from a
// device, and a copy's source is held to the same.
TEST_F(PosixFiles, WhatIsNotARegularFileIsRefusedAtOnce) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/zero", Path("zero").c_str()), 0);
  std::filesystem::create_directory(Path("folder"));
  for (const char* name : {"fifo", "zero", "folder"}) {
    SCOPED_TRACE(name);
    const auto start = std::chrono::steady_clock::now();
    for (const std::function<void()>& open :
         {std::function<void()>([&] { files_.OpenInput(Path(name)); }),
          std::function<void()>([&] { files_.BeginCopy(Path(name), Path("copy")); })}) {
      try {
        open();
        ADD_FAILURE() << "opened";
      } catch (const RunError& error) {
        EXPECT_EQ(error.number(), error::kAccessError);
        EXPECT_EQ(error.cause(), ErrorCause::kNotRegularFile);
      }
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  }
  EXPECT_FALSE(Exists(Path("copy")));
}

// Every loop that reads goes through Read, so a break stops it at the next
// read, in the middle of a line that never ends too.
TEST_F(PosixFiles, ABreakStopsTheNextRead) {
  WriteFile(Path("file.txt"), std::string(100, 'x'));
  std::unique_ptr<InputFile> in = files_.OpenInput(Path("file.txt"));
  char buffer[10];
  EXPECT_EQ(in->Read(buffer, sizeof buffer), sizeof buffer);
  real_.break_flag = SIGTERM;
  EXPECT_THROW(in->Read(buffer, sizeof buffer), RunBreak);
}

// --- The lock file -----------------------------------------------------------

// A holder that is killed leaves nothing to clean up: the lock goes with
// its process, and the file, which stays, names it.
TEST_F(PosixFiles, TheLockGoesWithAKilledHolder) {
  const std::string path = Path("PAKLIST.LCK");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    std::unique_ptr<LockFile> lock = files_.OpenLockFile(path, std::nullopt);
    if (lock->TryLock() != LockAttempt::kTaken) _exit(1);
    lock->WriteHolder("node7 " + std::to_string(getpid()) + "\n");
    if (write(ready[1], "!", 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  std::unique_ptr<LockFile> lock = files_.OpenLockFile(path, std::nullopt);
  EXPECT_EQ(lock->TryLock(), LockAttempt::kBusy);
  kill(holder, SIGKILL);
  int status = 0;
  waitpid(holder, &status, 0);
  EXPECT_EQ(lock->TryLock(), LockAttempt::kTaken);
  EXPECT_EQ(lock->ReadHolder(256), "node7 " + std::to_string(holder) + "\n");
}

// A missing lock file is made complete: the directory's permission bits,
// and as root its owner and group, so that the board's user can lock it.
TEST_F(PosixFiles, AMissingLockFileIsMadeLikeTheDirectory) {
  FileStatus like;
  like.mode = 0640;
  like.owner = geteuid() == 0 ? testing::kNobody : geteuid();
  like.group = geteuid() == 0 ? testing::kNobody : getegid();
  files_.OpenLockFile(Path("PAKLIST.LCK"), like);
  struct stat info;
  ASSERT_EQ(lstat(Path("PAKLIST.LCK").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(info.st_uid, like.owner);
  EXPECT_EQ(info.st_gid, like.group);
  EXPECT_EQ(info.st_nlink, 1u);
  // Nothing else is left in the folder.
  EXPECT_THAT(ListFolder(temp_.path()), ElementsAre("PAKLIST.LCK"));
  // The board's user can lock it.
  EXPECT_EQ(testing::RunUnprivileged([&] {
              try {
                std::unique_ptr<LockFile> lock =
                    files_.OpenLockFile(Path("PAKLIST.LCK"), std::nullopt);
                return lock->TryLock() == LockAttempt::kTaken ? 0 : 1;
              } catch (const RunError&) {
                return 2;
              }
            }),
            0);
}

// A lock file that can't be made is the folder's failure, as PAKLIST.OLD's
// would be: nothing is wrong with a lock file that is not there.
TEST_F(PosixFiles, ALockFileTheFolderRefusesIsNotMade) {
  std::filesystem::create_directory(Path("shut"));
  chmod(Path("shut").c_str(), 0555);
  EXPECT_EQ(testing::RunUnprivileged([&] {
              try {
                files_.OpenLockFile(Path("shut/PAKLIST.LCK"), std::nullopt);
              } catch (const RunError& error) {
                return error.number() == error::kPermissionDenied &&
                               error.cause() == ErrorCause::kNone
                           ? 0
                           : 1;
              }
              return 2;
            }),
            0);
  EXPECT_FALSE(Exists(Path("shut/PAKLIST.LCK")));
}

// An existing lock file is used as it is, but for what it lets others do:
// anyone who may read it may hold a read lock on it and stall every run, so
// its owner takes that away. `like` is only for a file that is made.
struct ExistingLockCase {
  mode_t before;
  mode_t after;
  friend void PrintTo(const ExistingLockCase& c, std::ostream* out) {
    char text[32];
    std::snprintf(text, sizeof text, "%04o to %04o", c.before, c.after);
    *out << text;
  }
};

class ExistingLockFile : public PosixFiles,
                         public ::testing::WithParamInterface<ExistingLockCase> {};

TEST_P(ExistingLockFile, KeepsAllButWhatOthersMayDo) {
  WriteFile(Path("PAKLIST.LCK"), "old 1\n");
  chmod(Path("PAKLIST.LCK").c_str(), GetParam().before);
  FileStatus like;
  like.mode = 0600;
  std::unique_ptr<LockFile> lock = files_.OpenLockFile(Path("PAKLIST.LCK"), like);
  EXPECT_EQ(ModeOf(Path("PAKLIST.LCK")), GetParam().after);
  EXPECT_EQ(lock->ReadHolder(256), "old 1\n");
}

INSTANTIATE_TEST_SUITE_P(Bits, ExistingLockFile,
                         ::testing::Values(ExistingLockCase{0666, 0660},
                                           ExistingLockCase{0644, 0640},
                                           ExistingLockCase{0604, 0600},
                                           ExistingLockCase{0660, 0660},
                                           ExistingLockCase{0600, 0600}),
                         [](const auto& info) {
                           char name[16];
                           std::snprintf(name, sizeof name, "Mode%04o", info.param.before);
                           return std::string(name);
                         });

// A lock file of another user is left as it is: only its owner's runs
// narrow it, root's included only when root owns it.
TEST_F(PosixFiles, AnotherUsersLockFileKeepsItsBits) {
  if (geteuid() != 0) GTEST_SKIP() << "needs a file of another user than the one who opens it";
  WriteFile(Path("PAKLIST.LCK"), "old 1\n");
  chmod(Path("PAKLIST.LCK").c_str(), 0666);
  EXPECT_EQ(testing::RunUnprivileged([&] {
              try {
                files_.OpenLockFile(Path("PAKLIST.LCK"), std::nullopt);
                return 0;
              } catch (const RunError&) {
                return 1;
              }
            }),
            0);
  EXPECT_EQ(ModeOf(Path("PAKLIST.LCK")), 0666u);
}

// A lock file that is made gives others nothing, whatever `like` gives them.
TEST_F(PosixFiles, AMadeLockFileGivesOthersNothing) {
  FileStatus like;
  like.mode = 0666;
  like.owner = geteuid();
  like.group = getegid();
  files_.OpenLockFile(Path("PAKLIST.LCK"), like);
  EXPECT_EQ(ModeOf(Path("PAKLIST.LCK")), 0660u);
}

// What stands at the lock file's name and is no lock file is never opened
// for writing, and says what it is.
struct LockFileCase {
  const char* name;
  std::function<void(const std::string& path)> make;
  int error;
  ErrorCause cause;
  As as = As::kTheTestsUser;
};

class LockFileAtTheName : public PosixFiles, public ::testing::WithParamInterface<LockFileCase> {};

TEST_P(LockFileAtTheName, IsRefused) {
  const LockFileCase& c = GetParam();
  const std::string path = Path("PAKLIST.LCK");
  WriteFile(Path("other"), "keep");
  chmod(Path("other").c_str(), 0666);
  c.make(path);
  // The number and the cause, as one code the child can give back.
  auto open = [&] {
    try {
      files_.OpenLockFile(path, std::nullopt);
    } catch (const RunError& error) {
      return error.number() == c.error && error.cause() == c.cause ? 0 : 1;
    }
    return 2;
  };
  EXPECT_EQ(c.as == As::kNobody ? testing::RunUnprivileged(open) : open(), 0);
  EXPECT_EQ(ReadFile(Path("other")), "keep");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LockFileAtTheName,
    ::testing::Values(LockFileCase{"HardLink",
                                   [](const std::string& path) {
                                     link((FolderOfTest(path) + "/other").c_str(), path.c_str());
                                   },
                                   error::kAccessError, ErrorCause::kLockFileNotPlain},
                      LockFileCase{"Unwritable",
                                   [](const std::string& path) {
                                     WriteFile(path, "");
                                     chmod(path.c_str(), 0644);
                                   },
                                   error::kPermissionDenied, ErrorCause::kLockFileUnopenable,
                                   As::kNobody},
                      LockFileCase{"Unreadable",
                                   [](const std::string& path) {
                                     WriteFile(path, "");
                                     chmod(path.c_str(), 0622);
                                   },
                                   error::kPermissionDenied, ErrorCause::kLockFileUnopenable,
                                   As::kNobody}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace paklist
