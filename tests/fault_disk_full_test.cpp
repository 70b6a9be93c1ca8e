// SPDX-License-Identifier: MIT
// A full disk at each write of a run: a small tmpfs holds the board, and a
// filler file takes all of it but the room the case leaves. The directory
// must come out byte for byte as it was (or as the copy-back made it), with
// no temporary file left over.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/board.h"
#include "support/fault_board.h"
#include "support/scratch_mount.h"

namespace paklist::testing {
namespace {

using ::testing::EndsWith;
using ::testing::Eq;
using ::testing::IsEmpty;
using ::testing::Optional;
using ::testing::StartsWith;

constexpr std::string_view kNoSpace = "Insufficient disk space\n";

// Big enough for the board, its three work files, a copy's temporary file
// and the filler's slack.
constexpr std::size_t kFileSystemBytes = std::size_t{1536} * 1024;
// Past the run's write buffer (256 KiB), so PAKLIST.NEW is written out once
// during the scan and once more when it is closed.
constexpr int kEntries = 2900;

const std::string kCaller = "JOHN SMITH";

// Where the caller's entries are: at the end, the list holds nothing yet
// when PAKLIST.NEW first fills the disk during the scan.
enum class CallerEntries { kFirst, kLast };

std::vector<Entry> Entries(CallerEntries where) {
  std::vector<Entry> entries = ManyEntries(kEntries, {"MARY JONES", "ANN LEE"});
  const std::size_t at = where == CallerEntries::kFirst ? 0 : entries.size() - 3;
  for (std::size_t i = at; i < at + 3; ++i) entries[i] = {entries[i].name, kCaller, '*'};
  return entries;
}

enum class Left { kNothing, kEmpty, kPart, kWhole };

// The fields stand in the order a case reads; a table of seven cases does
// not care for their padding.
struct DiskFullCase {  // NOLINT(clang-analyzer-optin.performance.Padding)
  std::string name;
  CallerEntries where = CallerEntries::kFirst;
  // Room left on the disk: `directories` times the directory's pages, plus
  // `pages`.
  int directories;
  int pages = 0;
  bool earlier_backup = false;  // PAKLIST.OLD of an earlier run is there
  // PAKLIST.LCK, as every earlier run leaves it, is there and takes its page
  // before the disk is filled.
  bool lock_file_there = true;
  int status;
  std::string transcript;       // after the echo lines, up to the first message
  std::string message = {};     // the stage's message, shown `times` times
  std::string diagnostic = {};  // how each of the stderr lines begins
  int times = 1;
  bool replaced = false;  // the copy-back went through
  Left new_file;          // PAKLIST.NEW as the run left it
  friend void PrintTo(const DiskFullCase& c, std::ostream* out) { *out << c.name; }
};

class DiskFullRun : public ::testing::TestWithParam<DiskFullCase> {
 protected:
  void SetUp() override {
    const std::string why = mount_.MountTmpfs(point_.path(), kFileSystemBytes);
    if (!why.empty()) GTEST_SKIP() << "no tmpfs for the full disk: " << why;
    board_.emplace(point_.path());
  }

  // Fills the file system up with a filler file, then gives `pages` pages
  // back.
  void FillLeaving(long pages) {
    const long page = sysconf(_SC_PAGESIZE);
    const int fd = open((point_ / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string chunk(static_cast<std::size_t>(page), '\0');
    off_t size = 0;
    while (write(fd, chunk.data(), chunk.size()) == static_cast<ssize_t>(chunk.size())) {
      size += page;
    }
    ASSERT_EQ(ftruncate(fd, size - pages * page), 0);
    close(fd);
    struct statvfs room;
    ASSERT_EQ(statvfs(point_.path().c_str(), &room), 0);
    ASSERT_EQ(static_cast<long>(room.f_bavail * room.f_frsize), pages * page)
        << "the file system does not count in whole pages";
  }

  TempDir point_;
  ScratchMount mount_;
  std::optional<Board> board_;
};

TEST_P(DiskFullRun, ReportsTheStageAndKeepsTheDirectoryWhole) {
  const DiskFullCase& c = GetParam();
  const std::vector<Entry> entries = Entries(c.where);
  const std::string old_directory = DirectoryText(entries);
  const std::string new_directory = DirectoryText(entries, {kCaller});
  const std::string list = ListText(entries, kCaller);
  board_->WriteDirectory(old_directory);
  const std::string earlier = DirectoryText(Entries(CallerEntries::kLast));
  if (c.earlier_backup) WriteFile(board_->OldFile(), earlier);
  if (c.lock_file_there) WriteFile(board_->Host("files/PAKLIST.LCK"), "node1 4711\n");
  const long page = sysconf(_SC_PAGESIZE);
  const long directory_pages = (static_cast<long>(old_directory.size()) + page - 1) / page;
  ASSERT_NO_FATAL_FAILURE(FillLeaving(c.directories * directory_pages + c.pages));

  const ProgramRun run = board_->Run(Board::StandardArgs(), true);

  EXPECT_EQ(run.status, c.status);
  std::string failures;
  for (int i = 0; i < c.times; ++i) failures += c.message + std::string(kBellTranscript);
  EXPECT_EQ(run.out,
            Board::EchoTranscript() + c.transcript + failures + std::string(kExitTranscript));
  // A run that replaced the directory says last what it listed.
  std::string err = run.err;
  if (c.replaced) {
    const std::string delivered = WithPid(DeliveryNotice(list, kCaller), run);
    EXPECT_THAT(err, EndsWith(delivered));
    if (err.ends_with(delivered)) err.resize(err.size() - delivered.size());
  }
  std::vector<std::string> diagnostics;
  for (std::size_t at = 0, end; (end = err.find('\n', at)) != std::string::npos; at = end + 1) {
    diagnostics.push_back(err.substr(at, end - at));
  }
  EXPECT_EQ(diagnostics.size(), static_cast<std::size_t>(c.times)) << run.err;
  for (const std::string& line : diagnostics)
    EXPECT_THAT(line, StartsWith(WithPid(c.diagnostic, run)));

  EXPECT_THAT(ReadFile(board_->DirectoryFile()),
              Optional(Eq(c.replaced ? new_directory : old_directory)));
  EXPECT_THAT(TemporaryFilesIn(board_->Host("files")), IsEmpty());
  EXPECT_THAT(TemporaryFilesIn(board_->Host("cwd")), IsEmpty());
  // A backup that did not fit leaves the earlier one as it was.
  if (c.status == 4) {
    EXPECT_EQ(ReadFile(board_->OldFile()),
              c.earlier_backup ? std::optional<std::string>(earlier) : std::nullopt);
  } else {
    EXPECT_THAT(ReadFile(board_->OldFile()), Optional(Eq(old_directory)));
  }

  const std::optional<std::string> new_file = ReadFile(board_->NewFile());
  switch (c.new_file) {
    case Left::kNothing: EXPECT_EQ(new_file, std::nullopt); break;
    case Left::kEmpty: EXPECT_THAT(new_file, Optional(Eq(""))); break;
    case Left::kPart:
      // What fitted stays written: a beginning of the new directory.
      ASSERT_TRUE(new_file.has_value());
      EXPECT_LT(new_file->size(), new_directory.size());
      EXPECT_GT(new_file->size(), 0u);
      EXPECT_EQ(*new_file, new_directory.substr(0, new_file->size()));
      break;
    case Left::kWhole: EXPECT_THAT(new_file, Optional(Eq(new_directory))); break;
  }
  // A run that did not go through leaves no list for the packer.
  const std::optional<std::string> list_file = ReadFile(board_->ListFile());
  if (c.status == 0) {
    EXPECT_THAT(list_file, Optional(Eq(list)));
  } else {
    EXPECT_EQ(list_file, std::nullopt);
  }
}

// Each write of a run, in the order a run makes them.
const DiskFullCase kWrites[] = {
    // The first run on the board makes the lock file, and can't write
    // itself into it: nothing else has happened yet.
    DiskFullCase{
        .name = "LockFile",
        .directories = 0,
        .lock_file_there = false,
        .status = 4,
        .transcript = "",
        .message = Board::BackupFailed(),
        .diagnostic = "paklist: backup: Disk full (61): C:\\\\FILES\\\\PAKLIST.LCK",
        .new_file = Left::kNothing,
    },
    // The backup's copy lacks one page of room; the earlier backup
    // stays as it was.
    DiskFullCase{
        .name = "BackupCopy",
        .directories = 1,
        .pages = -1,
        .earlier_backup = true,
        .status = 4,
        .transcript = Board::BackupLine() + std::string(kNoSpace),
        .message = Board::BackupFailed(),
        .diagnostic = "paklist: backup: Disk full (61)",
        .new_file = Left::kNothing,
    },
    // The first write-out of PAKLIST.NEW fills the disk; the list is
    // still empty, so the error exit's close of it has nothing to write.
    DiskFullCase{
        .name = "NewDirectoryDuringTheScan",
        .where = CallerEntries::kLast,
        .directories = 1,
        .pages = 10,
        .status = 7,
        .transcript = Board::BackupTranscript(),
        .message = std::string(kListWritingFailedMessage),
        .diagnostic = "paklist: list writing: Disk full (61)",
        .new_file = Left::kPart,
    },
    // The last write-out of PAKLIST.NEW, when the finish closes it, fills
    // the disk, while the list still holds its lines in its buffer. The
    // error exit's close of the list used to fail on the full disk too and
    // show the message once more; now the scan's files are let go without
    // writing out what they buffer before the node lock goes (another
    // node's run may use the folder as soon as it has), so the message
    // comes once.
    DiskFullCase{
        .name = "NewDirectoryAndTheErrorExitsClose",
        .where = CallerEntries::kLast,
        .directories = 1,
        .pages = 70,
        .status = 7,
        .transcript = Board::BackupTranscript(),
        .message = std::string(kListWritingFailedMessage),
        .diagnostic = "paklist: list writing: Disk full (61)",
        .times = 1,
        .new_file = Left::kPart,
    },
    // The same in the middle of the scan, with the caller's lines in the
    // list's buffer: once, for the same reason.
    DiskFullCase{
        .name = "NewDirectoryAndTheErrorExitsCloseMidScan",
        .directories = 1,
        .pages = 10,
        .status = 7,
        .transcript = Board::BackupTranscript(),
        .message = std::string(kListWritingFailedMessage),
        .diagnostic = "paklist: list writing: Disk full (61)",
        .times = 1,
        .new_file = Left::kPart,
    },
    // PAKLIST.NEW takes the last page; the list has none.
    DiskFullCase{
        .name = "List",
        .directories = 2,
        .status = 7,
        .transcript = Board::BackupTranscript(),
        .message = std::string(kListWritingFailedMessage),
        .diagnostic = "paklist: list writing: Disk full (61)",
        .new_file = Left::kWhole,
    },
    // The list has its page; its delivery record, the page after it, has
    // none.
    DiskFullCase{
        .name = "Record",
        .directories = 2,
        .pages = 1,
        .status = 7,
        .transcript = Board::BackupTranscript(),
        .message = std::string(kListWritingFailedMessage),
        .diagnostic = "paklist: list writing: Disk full (61)",
        .new_file = Left::kWhole,
    },
    // The copy-back's temporary file lacks one page while the old
    // directory still takes its room.
    DiskFullCase{
        .name = "CopyBackCopy",
        .directories = 3,
        .status = 8,
        .transcript = Board::BackupTranscript() + Board::CopyBackLine() + std::string(kNoSpace),
        .message = Board::CopyBackFailed(),
        .diagnostic = "paklist: copy-back: Disk full (61)",
        .new_file = Left::kWhole,
    },
    // Two pages more (the list's and its record's) and everything fits: the cases above fail for
    // the
    // write they name, not for a miscount of the room.
    DiskFullCase{
        .name = "ExactlyEnoughRoom",
        .directories = 3,
        .pages = 2,
        .status = 0,
        .transcript = Board::RotationTranscript(),
        .times = 0,
        .replaced = true,
        .new_file = Left::kWhole,
    },
};

INSTANTIATE_TEST_SUITE_P(Writes, DiskFullRun, ::testing::ValuesIn(kWrites),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace paklist::testing
