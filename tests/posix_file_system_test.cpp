// SPDX-License-Identifier: MIT
// The machine's file system on real folders: how an open that fails is
// numbered, a full disk, the durable copy and the folder lock.
#include "services/posix_file_system.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "services/durable_copy.h"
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

// Every byte value, and the ones a text reader would act on in the middle.
std::string BinaryBytes() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  return bytes + "\r\n\x1a\0 end"s;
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

struct OpenCase {
  const char* name;
  Direction direction;
  const char* file;
  int error;
  As as = As::kTheTestsUser;
};

class FailedOpen : public PosixFiles, public ::testing::WithParamInterface<OpenCase> {
 protected:
  void SetUp() override {
    WriteFile(Path("file.txt"), "text\r\n");
    std::filesystem::create_directory(Path("folder"));
    WriteFile(Path("unreadable.txt"), "secret");
    chmod(Path("unreadable.txt").c_str(), 0);
    WriteFile(Path("readonly.txt"), "keep");
    chmod(Path("readonly.txt").c_str(), 0444);
    std::filesystem::create_directory(Path("readonly-folder"));
    chmod(Path("readonly-folder").c_str(), 0555);
    mkfifo(Path("fifo").c_str(), 0644);
    symlink("fifo", Path("fifo-link").c_str());
    symlink("/dev/zero", Path("zero").c_str());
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
  EXPECT_EQ(c.as == As::kNobody ? testing::RunUnprivileged(open) : open(), c.error);
  EXPECT_EQ(*ReadFile(Path("readonly.txt")), "keep");
  EXPECT_FALSE(Exists(Path("readonly-folder/new.txt")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedOpen,
    ::testing::Values(
        OpenCase{"MissingFile", Direction::kInput, "missing.txt", error::kFileNotFound},
        OpenCase{"MissingFolder", Direction::kInput, "nope/file.txt", error::kPathNotFound},
        OpenCase{"MissingFolderOutput", Direction::kOutput, "nope/file.txt", error::kPathNotFound},
        OpenCase{"FileAsFolder", Direction::kInput, "file.txt/x", error::kPathNotFound},
        OpenCase{"Folder", Direction::kInput, "folder", error::kAccessError},
        // Opening a FIFO for reading would wait for a writer; a device may
        // never end. Neither is opened.
        OpenCase{"Fifo", Direction::kInput, "fifo", error::kAccessError},
        OpenCase{"LinkToAFifo", Direction::kInput, "fifo-link", error::kAccessError},
        OpenCase{"Device", Direction::kInput, "zero", error::kAccessError},
        OpenCase{"FolderOutput", Direction::kOutput, "folder", error::kAccessError},
        OpenCase{"UnreadableFile", Direction::kInput, "unreadable.txt", error::kPermissionDenied,
                 As::kNobody},
        OpenCase{"ReadOnlyFileOutput", Direction::kOutput, "readonly.txt", error::kPermissionDenied,
                 As::kNobody},
        OpenCase{"ReadOnlyFolderOutput", Direction::kOutput, "readonly-folder/new.txt",
                 error::kPermissionDenied, As::kNobody}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PosixFiles, ReadsBackWhatWasWrittenAndTheFileItIs) {
  const std::string path = Path("out.bin");
  WriteFile(path, std::string(5000, 'o'));  // cut to what is written
  std::unique_ptr<OutputFile> out = files_.OpenOutput(path, std::nullopt);
  out->Write(BinaryBytes());
  out->Finish("tail");
  std::unique_ptr<InputFile> in = files_.OpenInput(path);
  std::string read(8192, '\0');
  read.resize(in->Read(read.data(), read.size()));
  EXPECT_EQ(read, BinaryBytes() + "tail");
  EXPECT_EQ(in->Read(read.data(), read.size()), 0u);
  const Look look = files_.LookAt(path, Links::kFollow);
  EXPECT_TRUE(look.IsRegularFile());
  EXPECT_EQ(in->Identity(), look.status.identity);
}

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

// A file of our own is written over rather than replaced, and holds only what
// this writing put there, whether it finished or was given up half way.
TEST_F(PosixFiles, OutputWritesOverItsOwnFileAndKeepsOnlyWhatWasWritten) {
  const std::string path = Path("work");
  for (const bool finished : {true, false}) {
    SCOPED_TRACE(finished ? "finished" : "given up");
    WriteFile(path, std::string(100000, 'o'));
    const FileIdentity before = files_.LookAt(path, Links::kDontFollow).status.identity;
    {
      std::unique_ptr<OutputFile> out = files_.OpenOutput(path, 0640);
      out->Write("new");
      if (finished) out->Finish(" end");
    }
    EXPECT_TRUE(files_.LookAt(path, Links::kDontFollow).status.identity.SameFile(before));
    EXPECT_EQ(*ReadFile(path), finished ? "new end" : "new");
    EXPECT_EQ(ModeOf(path), 0640u);
  }
}

// Written over, a file with a second name would change under that name too.
TEST_F(PosixFiles, OutputReplacesAFileWithAnotherName) {
  WriteFile(Path("work"), "shared bytes");
  ASSERT_EQ(link(Path("work").c_str(), Path("other-name").c_str()), 0);
  files_.OpenOutput(Path("work"), std::nullopt)->Finish("ours");
  EXPECT_EQ(*ReadFile(Path("work")), "ours");
  EXPECT_EQ(*ReadFile(Path("other-name")), "shared bytes");
}

TEST_F(PosixFiles, OutputReplacesALinkAndWhatIsNotARegularFile) {
  WriteFile(Path("elsewhere.txt"), "not to be touched");
  std::filesystem::create_symlink("elsewhere.txt", Path("link"));
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
  for (const char* name : {"link", "fifo"}) {
    std::unique_ptr<OutputFile> out = files_.OpenOutput(Path(name), 0640);
    out->Finish("ours");
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(Path(name))));
    EXPECT_EQ(*ReadFile(Path(name)), "ours");
    EXPECT_EQ(ModeOf(Path(name)), 0640u);
  }
  EXPECT_EQ(*ReadFile(Path("elsewhere.txt")), "not to be touched");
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

TEST_F(PosixFiles, LooksSeeLinksOnlyWhenAskedTo) {
  WriteFile(Path("file.txt"), "x");
  std::filesystem::create_symlink("file.txt", Path("link"));
  EXPECT_EQ(files_.LookAt(Path("link"), Links::kDontFollow).status.type, FileType::kLink);
  EXPECT_TRUE(files_.LookAt(Path("link"), Links::kFollow).IsRegularFile());
  EXPECT_EQ(files_.LookAt(Path("none"), Links::kFollow).error, ENOENT);
  EXPECT_EQ(files_.LookAt(Path("file.txt/x"), Links::kFollow).error, ENOTDIR);
}

// --- The durable copy -------------------------------------------------------

class DurableCopy : public PosixFiles {
 protected:
  void SetUp() override {
    WriteFile(Path("src.bin"), BinaryBytes());
    chmod(Path("src.bin").c_str(), 0600);
    WriteFile(Path("dst.bin"), "old content that is longer than nothing");
    chmod(Path("dst.bin").c_str(), 0754);
  }
};

TEST_F(DurableCopy, MakesAWorkFileWithTheSourcesModeAndLeavesNoTemporaryFile) {
  files_.Copy(Path("src.bin"), Path("dst.bin"));
  EXPECT_EQ(*ReadFile(Path("dst.bin")), BinaryBytes());
  EXPECT_EQ(ModeOf(Path("dst.bin")), 0600u);
  EXPECT_THAT(ListFolder(temp_.path()), ElementsAre("dst.bin", "src.bin"));
}

TEST_F(DurableCopy, RemovesWhatAKilledCopyLeft) {
  WriteFile(TemporaryNameFor(Path("dst.bin")), "half a copy");
  files_.Copy(Path("src.bin"), Path("dst.bin"));
  EXPECT_EQ(*ReadFile(Path("dst.bin")), BinaryBytes());
  EXPECT_THAT(ListFolder(temp_.path()), ElementsAre("dst.bin", "src.bin"));
}

TEST_F(DurableCopy, ReplacesALinkAtAWorkFileInsteadOfWritingThroughIt) {
  WriteFile(Path("elsewhere.txt"), "not to be touched");
  std::filesystem::create_symlink("elsewhere.txt", Path("link"));
  files_.Copy(Path("src.bin"), Path("link"));
  EXPECT_FALSE(std::filesystem::is_symlink(Path("link")));
  EXPECT_EQ(*ReadFile(Path("link")), BinaryBytes());
  EXPECT_EQ(*ReadFile(Path("elsewhere.txt")), "not to be touched");
}

FileIdentity IdentityOf(PosixFileSystem& files, const std::string& path) {
  return files.LookAt(path, Links::kFollow).status.identity;
}

TEST_F(DurableCopy, ReplacesTheBoardsFileKeepingItsModeAndLeavesNothingBeside) {
  files_.Replace(Path("src.bin"), Path("dst.bin"), {IdentityOf(files_, Path("dst.bin")), ""});
  EXPECT_EQ(*ReadFile(Path("dst.bin")), BinaryBytes());
  EXPECT_EQ(ModeOf(Path("dst.bin")), 0754u);
  EXPECT_THAT(ListFolder(temp_.path()), ElementsAre("dst.bin", "src.bin"));
  EXPECT_EQ(files_.LeftBehind(Path("dst.bin")), std::nullopt);
}

// The new file is a copy: the work file stays a file of its own, as it was,
// so that nothing that writes it later writes the board's file too.
TEST_F(DurableCopy, ReplacesWithACopyAndLeavesTheWorkFileItsOwn) {
  const FileIdentity work = IdentityOf(files_, Path("src.bin"));
  files_.Replace(Path("src.bin"), Path("dst.bin"), {IdentityOf(files_, Path("dst.bin")), ""});
  EXPECT_FALSE(IdentityOf(files_, Path("dst.bin")).SameFile(work));
  EXPECT_EQ(IdentityOf(files_, Path("src.bin")), work);
  EXPECT_EQ(ModeOf(Path("src.bin")), 0600u);
  EXPECT_FALSE(std::filesystem::exists(TemporaryNameFor(Path("dst.bin"))));
}

TEST_F(DurableCopy, ReplacesTheFileALinkPointsAtAndKeepsTheLink) {
  std::filesystem::create_symlink("dst.bin", Path("link"));
  files_.Replace(Path("src.bin"), Path("link"), {IdentityOf(files_, Path("dst.bin")), ""});
  EXPECT_TRUE(std::filesystem::is_symlink(Path("link")));
  EXPECT_EQ(*ReadFile(Path("dst.bin")), BinaryBytes());
}

TEST_F(DurableCopy, LeavesATargetWrittenMeanwhileAlone) {
  const FileIdentity before = IdentityOf(files_, Path("dst.bin"));
  WriteFile(Path("dst.bin"), "the board wrote this");
  try {
    files_.Replace(Path("src.bin"), Path("dst.bin"), {before, ""});
    ADD_FAILURE() << "the changed target was replaced";
  } catch (const RunError& error) {
    EXPECT_EQ(error.number(), error::kPermissionDenied);
    EXPECT_EQ(error.cause(), ErrorCause::kTargetChanged);
  }
  EXPECT_EQ(*ReadFile(Path("dst.bin")), "the board wrote this");
  EXPECT_THAT(ListFolder(temp_.path()), ElementsAre("dst.bin", "src.bin"));
}

TEST_F(DurableCopy, LeavesAFileNobodyMayWriteAlone) {
  chmod(Path("dst.bin").c_str(), 0444);
  EXPECT_EQ(
      RaisedBy([&] {
        files_.Replace(Path("src.bin"), Path("dst.bin"), {IdentityOf(files_, Path("dst.bin")), ""});
      }),
      error::kAccessError);
  EXPECT_EQ(*ReadFile(Path("dst.bin")), "old content that is longer than nothing");
}

struct CopyFailure {
  const char* name;
  std::string from;  // relative to the scratch folder, unless absolute
  std::string to;
  int error;
};

class FailedDurableCopy : public DurableCopy, public ::testing::WithParamInterface<CopyFailure> {};

TEST_P(FailedDurableCopy, LeavesTheTargetAsItWasAndNoTemporaryFile) {
  const CopyFailure& c = GetParam();
  std::filesystem::create_directory(Path("folder"));
  const std::vector<std::string> before = ListFolder(temp_.path());
  auto full = [&](const std::string& name) { return name.starts_with('/') ? name : Path(name); };
  EXPECT_EQ(RaisedBy([&] { files_.Copy(full(c.from), full(c.to)); }), c.error);
  EXPECT_EQ(*ReadFile(Path("dst.bin")), "old content that is longer than nothing");
  EXPECT_EQ(ModeOf(Path("dst.bin")), 0754u);
  EXPECT_EQ(ListFolder(temp_.path()), before);
  EXPECT_EQ(ListFolder(Path("folder")), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedDurableCopy,
    ::testing::Values(
        CopyFailure{"MissingSource", "nope.bin", "dst.bin", error::kFileNotFound},
        CopyFailure{"MissingSourceFolder", "nope/a.bin", "dst.bin", error::kPathNotFound},
        CopyFailure{"SourceIsFolder", "folder", "dst.bin", error::kAccessError},
        CopyFailure{"TargetIsFolder", "src.bin", "folder", error::kAccessError},
        CopyFailure{"OntoItself", "dst.bin", "dst.bin", error::kAccessError},
        CopyFailure{"TargetFolderMissing", "src.bin", "nope/dst.bin", error::kPathNotFound},
        // Fails while the bytes are copied, after the temporary file is made.
        CopyFailure{"SourceUnreadable", "/proc/self/mem", "dst.bin", error::kDeviceIoError}),
    [](const auto& info) { return std::string(info.param.name); });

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
          std::function<void()>([&] { files_.Copy(Path(name), Path("copy")); })}) {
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

// The lock belongs to the open file, not to the process: two opens in one
// process are two holders, as two runs are.
TEST_F(PosixFiles, ASecondHolderFindsTheLockBusyUntilTheFirstLetsGo) {
  std::unique_ptr<LockFile> first = files_.OpenLockFile(Path("PAKLIST.LCK"), std::nullopt);
  std::unique_ptr<LockFile> second = files_.OpenLockFile(Path("PAKLIST.LCK"), std::nullopt);
  EXPECT_EQ(first->TryLock(), LockAttempt::kTaken);
  EXPECT_EQ(first->TryLock(), LockAttempt::kTaken);  // its own lock again
  EXPECT_EQ(second->TryLock(), LockAttempt::kBusy);
  first->WriteHolder("node1 100\n");
  EXPECT_EQ(second->ReadHolder(256), "node1 100\n");
  first.reset();
  EXPECT_EQ(second->TryLock(), LockAttempt::kTaken);
  // What a holder writes replaces what the one before wrote, however long.
  second->WriteHolder("n 2\n");
  EXPECT_EQ(ReadFile(Path("PAKLIST.LCK")), "n 2\n");
}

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

// An existing lock file is used as it is: nothing about it changes.
TEST_F(PosixFiles, AnExistingLockFileKeepsItsBits) {
  WriteFile(Path("PAKLIST.LCK"), "old 1\n");
  chmod(Path("PAKLIST.LCK").c_str(), 0666);
  FileStatus like;
  like.mode = 0600;
  std::unique_ptr<LockFile> lock = files_.OpenLockFile(Path("PAKLIST.LCK"), like);
  EXPECT_EQ(ModeOf(Path("PAKLIST.LCK")), 0666u);
  EXPECT_EQ(lock->ReadHolder(256), "old 1\n");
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
    ::testing::Values(
        LockFileCase{"LinkToAFile", [](const std::string& path) { symlink("other", path.c_str()); },
                     error::kAccessError, ErrorCause::kLockFileIsLink},
        LockFileCase{"DanglingLink",
                     [](const std::string& path) { symlink("nowhere", path.c_str()); },
                     error::kAccessError, ErrorCause::kLockFileIsLink},
        LockFileCase{"Folder",
                     [](const std::string& path) { std::filesystem::create_directory(path); },
                     error::kAccessError, ErrorCause::kLockFileIsFolder},
        LockFileCase{"Fifo", [](const std::string& path) { mkfifo(path.c_str(), 0666); },
                     error::kAccessError, ErrorCause::kLockFileNotPlain},
        LockFileCase{"HardLink",
                     [](const std::string& path) {
                       link((FolderOfTest(path) + "/other").c_str(), path.c_str());
                     },
                     error::kAccessError, ErrorCause::kLockFileNotPlain},
        LockFileCase{"Unwritable",
                     [](const std::string& path) {
                       WriteFile(path, "");
                       chmod(path.c_str(), 0644);
                     },
                     error::kPermissionDenied, ErrorCause::kLockFileUnopenable, As::kNobody},
        LockFileCase{"Unreadable",
                     [](const std::string& path) {
                       WriteFile(path, "");
                       chmod(path.c_str(), 0622);
                     },
                     error::kPermissionDenied, ErrorCause::kLockFileUnopenable, As::kNobody}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace paklist
