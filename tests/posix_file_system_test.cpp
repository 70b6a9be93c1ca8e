// SPDX-License-Identifier: MIT
// The machine's file system on real folders: how an open that fails is
// numbered, a full disk, the durable copy and the folder lock.
#include "services/posix_file_system.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "services/durable_copy.h"
#include "services/run_error.h"
#include "support/real_file_system.h"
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
        files_.OpenOutput(path);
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
  WriteFile(path, std::string(5000, 'o'));  // emptied by the open
  std::unique_ptr<OutputFile> out = files_.OpenOutput(path);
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
  if (!Exists("/dev/full")) GTEST_SKIP() << "SKIPPED: no /dev/full on this machine";
  std::unique_ptr<OutputFile> out = files_.OpenOutput("/dev/full");
  EXPECT_EQ(RaisedBy([&] { out->Write("x"); }), error::kDiskFull);
  EXPECT_EQ(RaisedBy([&] { out->Finish("x"); }), error::kDiskFull);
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

TEST_F(DurableCopy, ReplacesTheTargetKeepingItsModeAndLeavesNoTemporaryFile) {
  files_.Copy(Path("src.bin"), Path("dst.bin"), std::nullopt);
  EXPECT_EQ(*ReadFile(Path("dst.bin")), BinaryBytes());
  EXPECT_EQ(ModeOf(Path("dst.bin")), 0754u);
  EXPECT_THAT(ListFolder(temp_.path()), ElementsAre("dst.bin", "src.bin"));
}

TEST_F(DurableCopy, RemovesWhatAKilledCopyLeft) {
  WriteFile(TemporaryNameFor(Path("dst.bin")), "half a copy");
  files_.Copy(Path("src.bin"), Path("dst.bin"), std::nullopt);
  EXPECT_EQ(*ReadFile(Path("dst.bin")), BinaryBytes());
  EXPECT_THAT(ListFolder(temp_.path()), ElementsAre("dst.bin", "src.bin"));
}

TEST_F(DurableCopy, ReplacesTheFileALinkPointsAtAndKeepsTheLink) {
  std::filesystem::create_symlink("dst.bin", Path("link"));
  files_.Copy(Path("src.bin"), Path("link"), std::nullopt);
  EXPECT_TRUE(std::filesystem::is_symlink(Path("link")));
  EXPECT_EQ(*ReadFile(Path("dst.bin")), BinaryBytes());
}

TEST_F(DurableCopy, LeavesATargetWrittenMeanwhileAlone) {
  const FileIdentity before = files_.LookAt(Path("dst.bin"), Links::kFollow).status.identity;
  WriteFile(Path("dst.bin"), "the board wrote this");
  try {
    files_.Copy(Path("src.bin"), Path("dst.bin"), before);
    ADD_FAILURE() << "the changed target was replaced";
  } catch (const RunError& error) {
    EXPECT_EQ(error.number(), error::kPermissionDenied);
    EXPECT_EQ(error.cause(), ErrorCause::kTargetChanged);
  }
  EXPECT_EQ(*ReadFile(Path("dst.bin")), "the board wrote this");
  EXPECT_THAT(ListFolder(temp_.path()), ElementsAre("dst.bin", "src.bin"));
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
  EXPECT_EQ(RaisedBy([&] { files_.Copy(full(c.from), full(c.to), std::nullopt); }), c.error);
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

// --- The folder lock --------------------------------------------------------

TEST_F(PosixFiles, ASecondHolderWaitsForTheLockThenGivesUp) {
  std::unique_ptr<HeldLock> first = files_.LockFolder(temp_.path(), std::chrono::milliseconds(0));
  const auto start = std::chrono::steady_clock::now();
  try {
    files_.LockFolder(temp_.path(), std::chrono::milliseconds(200));
    ADD_FAILURE() << "the lock was had twice";
  } catch (const RunError& error) {
    EXPECT_EQ(error.number(), error::kPermissionDenied);
    EXPECT_EQ(error.cause(), ErrorCause::kLockBusy);
  }
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  first.reset();
  EXPECT_NE(files_.LockFolder(temp_.path(), std::chrono::milliseconds(0)), nullptr);
}

TEST_F(PosixFiles, ABreakEndsTheWaitForTheLock) {
  std::unique_ptr<HeldLock> first = files_.LockFolder(temp_.path(), std::chrono::milliseconds(0));
  std::thread breaker([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    real_.break_flag = SIGTERM;
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(files_.LockFolder(temp_.path(), std::chrono::seconds(30)), RunBreak);
  breaker.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace paklist
