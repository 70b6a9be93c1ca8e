// SPDX-License-Identifier: MIT
// A power cut at each step of the copy-back, and at each step from the
// backup's start to the copy-back's, while the backup's copy goes on beside
// the scan: the board lives on an ext4 image on a loop device, and the file
// system is shut down without flushing its journal (what was not on the
// disk yet is lost, as when the power goes) right before a system call of
// the run. Mounted again, the directory holds its old or its new content,
// byte for byte, and the new one only once the copy-back had renamed its
// copy into place; a list that survived is whole, and the backup under it
// is too.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "support/board.h"
#include "support/fault_board.h"
#include "support/rotation_watch.h"
#include "support/scratch_mount.h"
#include "support/traced_run.h"

namespace paklist::testing {
namespace {

using ::testing::IsEmpty;
using Phase = RotationWatch::Phase;

// The shutdown ioctl and its flag, as the kernel's fs.h gives them; older
// headers lack them.
constexpr unsigned long kShutdown = _IOR('X', 125, std::uint32_t);
constexpr std::uint32_t kNoLogFlush = 0x2;

constexpr std::size_t kImageBytes = 32 << 20;
const std::string kCaller = "JOHN SMITH";
// Without the file system's own safety nets: data=ordered would write a
// renamed file's data with the rename's journal commit, and auto_da_alloc
// would flush a file renamed over another. Then only the program's own
// flushes put its copy on the disk before the rename.
const std::string kMountOptions = "data=writeback,noauto_da_alloc";

class PowerCutRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = TracingRefusal(); !why.empty()) {
      GTEST_SKIP() << "can't stop the run at its system calls: " << why;
    }
    image_ = scratch_ / "board.ext4";
    std::string why = MakeExt4Image(image_, kImageBytes);
    if (!why.empty()) GTEST_SKIP() << "no ext4 image for the power cut: " << why;
    why = mount_.MountImage(image_, point_.path(), kMountOptions);
    if (!why.empty()) GTEST_SKIP() << "no loop mount for the power cut: " << why;
    board_.emplace(point_.path());
  }

  // Writes the directory and puts the whole file system on the disk, so a
  // cut takes only what the run wrote. The list and its record are gone, as
  // the packer takes them: every run starts from the same board, so each
  // point of an undisturbed run is reached again.
  void Prepare(const std::string& directory) {
    board_->WriteDirectory(directory);
    std::filesystem::remove(board_->ListFile());
    std::filesystem::remove(board_->RecordFile());
    const int fd = open(point_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(syncfs(fd), 0);
    close(fd);
  }

  // Shuts the file system open as `fs` down as a power cut does: what was
  // not on the disk yet is lost. 0, or the errno of the refusal.
  static int CutThePower(int fs) {
    std::uint32_t flags = kNoLogFlush;
    return ioctl(fs, kShutdown, &flags) == 0 ? 0 : errno;
  }

  // After a cut that CutThePower answered with `shutdown_error`: the file
  // system mounted again, as once the power is back. A file system that
  // refuses the first cut skips the test; one that refuses a later one
  // fails it.
  void PowerBackOn(int shutdown_error, bool first) {
    if (shutdown_error != 0) {
      if (first) {
        GTEST_SKIP() << "the file system refused FS_IOC_SHUTDOWN: "
                     << std::strerror(shutdown_error);
      }
      FAIL() << "FS_IOC_SHUTDOWN: " << std::strerror(shutdown_error);
    }
    mount_.Unmount();
    ASSERT_EQ(mount_.MountImage(image_, point_.path(), kMountOptions), "")
        << "the file system did not come back";
  }

  TempDir scratch_{MemoryScratchFolder()};  // holds the image: the "disk"
  std::string image_;
  TempDir point_;
  ScratchMount mount_;
  std::optional<Board> board_;
};

// The backup's copy and its flush go on in a thread of their own while
// the scan reads and writes. A cut anywhere from the backup's start to the
// copy-back's leaves the directory as it was; a list that outlived the cut
// is whole, and since the list is placed only once the backup is on the
// disk, PAKLIST.OLD then holds the directory, byte for byte. The next run
// does the job.
TEST_F(PowerCutRun, AtEachStepWhileTheBackupIsUnderWay) {
  // A few entries for the caller among many: every step is a cut, and each
  // listed entry adds its own looks.
  std::vector<Entry> entries = ManyEntries(3000, {"MARY JONES", "ANN LEE", "BOB KING"});
  for (std::size_t i = 100; i < entries.size(); i += 1000)
    entries[i] = {entries[i].name, kCaller, '*'};
  const std::string old_directory = DirectoryText(entries);
  const std::string new_directory = DirectoryText(entries, {kCaller});
  const std::string list = ListText(entries, kCaller);
  ProgramOptions options;
  options.cwd = board_->Host("cwd");
  options.env = {{"PAKLIST_DRIVE_C", board_->Root()}};

  int cuts = 0, with_list = 0;
  for (int k = 1; !HasFailure(); ++k) {
    SCOPED_TRACE("power cut before system call " + std::to_string(k) + " from the backup's start");
    // No backup of an earlier run, so that one the cut left is this run's.
    std::filesystem::remove(board_->OldFile());
    ASSERT_NO_FATAL_FAILURE(Prepare(old_directory));
    const int fs = open(point_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fs, 0);
    RotationWatch watch;
    bool begun = false;
    bool past = false;  // the copy-back began before step k came
    int shutdown_error = 0;
    int step = 0;
    const TracedRun traced =
        TracePaklist(Board::StandardArgs(), options, "", [&](const SyscallStop& stop) {
          const Phase phase = watch.See(stop);
          begun = begun || phase != Phase::kBeforeBackup || watch.Now() != Phase::kBeforeBackup;
          if (!begun) return TraceAction::kContinue;
          if (++step != k) return TraceAction::kContinue;
          if (phase == Phase::kCopyBackCopy || phase == Phase::kReplaced) {
            past = true;
            return TraceAction::kContinue;
          }
          shutdown_error = CutThePower(fs);
          return TraceAction::kKill;
        });
    close(fs);
    if (!traced.killed) {
      EXPECT_EQ(traced.run.status, 0) << traced.run.out << traced.run.err;
      EXPECT_TRUE(past || k > 1) << "the backup never began";
      break;
    }
    ASSERT_NO_FATAL_FAILURE(PowerBackOn(shutdown_error, k == 1));
    if (IsSkipped()) return;
    ++cuts;

    EXPECT_TRUE(FileHolds(board_->DirectoryFile(), old_directory))
        << "the directory changed before the copy-back";
    if (Exists(board_->ListFile())) {
      ++with_list;
      EXPECT_TRUE(FileHolds(board_->ListFile(), list)) << "a part of a list";
      EXPECT_TRUE(FileHolds(board_->OldFile(), old_directory))
          << "the list is on the disk and the backup is not";
    }

    const ProgramRun next = board_->Run();
    EXPECT_EQ(next.status, 0) << next.out << next.err;
    EXPECT_TRUE(FileHolds(board_->DirectoryFile(), new_directory));
    EXPECT_TRUE(FileHolds(board_->ListFile(), list));
    EXPECT_THAT(TemporaryFilesIn(board_->Host("files")), IsEmpty());
    std::filesystem::remove(board_->ListFile());
    std::filesystem::remove(board_->RecordFile());
  }
  RecordProperty("backup_power_cuts", cuts);
  std::cout << "[ figures  ] " << cuts << " power cuts while the backup was under way, "
            << with_list << " with the list on the disk\n";
  // Its temporary file, its bytes, its flush, its rename, the folder's
  // flush, and the scan's steps beside them.
  EXPECT_GE(cuts, 10);
  EXPECT_GE(with_list, 1);
}

TEST_F(PowerCutRun, AtEachStepOfTheCopyBack) {
  const std::vector<Entry> entries =
      ManyEntries(10000, {"MARY JONES", kCaller, "ANN LEE", "BOB KING"});
  const std::string old_directory = DirectoryText(entries);
  const std::string new_directory = DirectoryText(entries, {kCaller});
  ProgramOptions options;
  options.cwd = board_->Host("cwd");
  options.env = {{"PAKLIST_DRIVE_C", board_->Root()}};
  // The steps are counted from the copy-back's first one, the open of
  // PAKLIST.NEW for reading. (Its console line no longer marks the spot:
  // what the run shows while it holds the node lock waits until the lock
  // has been let go, after the copy-back.)
  auto copy_back_begins = [](const SyscallStop& stop) {
    if (stop.number != SYS_openat || (stop.args[2] & O_ACCMODE) != O_RDONLY) return false;
    return ReadTracedString(stop.pid, stop.args[1]).ends_with("/PAKLIST.NEW");
  };

  // The points of an undisturbed run from there on, whatever thread makes
  // each. Each run starts from what a whole run left (the work files), as
  // the runs of the sweep do.
  ASSERT_NO_FATAL_FAILURE(Prepare(old_directory));
  ASSERT_EQ(board_->Run().status, 0);
  ASSERT_NO_FATAL_FAILURE(Prepare(old_directory));
  TracePoint begins;
  const TracedRun calm =
      TracePaklist(Board::StandardArgs(), options, "", [&](const SyscallStop& stop) {
        if (begins.index == 0 && stop.index != 0 && copy_back_begins(stop)) begins = stop.Point();
        return TraceAction::kContinue;
      });
  ASSERT_EQ(calm.run.status, 0) << calm.run.out << calm.run.err;
  ASSERT_NE(begins.index, 0) << "the copy-back never began";
  const std::vector<TracePoint> steps = PointsFrom(calm.points, begins);

  int cuts = 0, old_after = 0, new_after = 0;
  for (std::size_t k = 0; k < steps.size() && !HasFailure(); ++k) {
    SCOPED_TRACE("power cut before " + PointName(steps[k]) + ", step " + std::to_string(k + 1) +
                 " of the copy-back");
    ASSERT_NO_FATAL_FAILURE(Prepare(old_directory));
    const int fs = open(point_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fs, 0);
    RotationWatch watch;
    Phase at = Phase::kBeforeBackup;
    bool durable = false;
    int shutdown_error = 0;
    const TracedRun traced =
        TracePaklist(Board::StandardArgs(), options, "", [&](const SyscallStop& stop) {
          const Phase phase = watch.See(stop);
          if (!stop.At(steps[k])) return TraceAction::kContinue;
          at = phase;
          durable = watch.Durable();
          shutdown_error = CutThePower(fs);
          // The machine is off: the program does not go on either.
          return TraceAction::kKill;
        });
    close(fs);
    ASSERT_TRUE(traced.killed) << "the run ended before it";
    ASSERT_NO_FATAL_FAILURE(PowerBackOn(shutdown_error, k == 0));
    if (IsSkipped()) return;
    ++cuts;

    const bool is_old = FileHolds(board_->DirectoryFile(), old_directory);
    const bool is_new = !is_old && FileHolds(board_->DirectoryFile(), new_directory);
    ASSERT_TRUE(is_old || is_new) << "the directory is torn or gone";
    if (at != Phase::kReplaced) {
      EXPECT_TRUE(is_old) << "new content before the copy-back's rename";
    }
    if (durable) {
      EXPECT_TRUE(is_new) << "the rename was flushed, yet lost";
    }
    (is_old ? old_after : new_after) += 1;

    // Whatever the cut left, the next run does the job.
    const ProgramRun next = board_->Run();
    EXPECT_EQ(next.status, 0) << next.out << next.err;
    EXPECT_TRUE(FileHolds(board_->DirectoryFile(), new_directory));
    EXPECT_THAT(TemporaryFilesIn(board_->Host("files")), IsEmpty());
  }
  RecordProperty("power_cuts", cuts);
  std::cout << "[ figures  ] " << cuts << " power cuts (" << ThreadFigures(steps)
            << "): directory old after " << old_after << ", new after " << new_after << "\n";
  // The copy-back has more steps than this: open, copy, flush, rename, flush.
  EXPECT_GE(cuts, 8);
  EXPECT_GE(old_after, 1);
  EXPECT_GE(new_after, 1);
}

}  // namespace
}  // namespace paklist::testing
