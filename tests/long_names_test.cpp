// SPDX-License-Identifier: MIT
// A directory file's name may be as long as a folder takes (255 bytes). The
// names its copy is written under and swapped in from stand beside it, and
// must fit as well: a name that does not would let every run do all its
// work and then fail the copy-back. Runs of the real binary, one of them
// killed at its swap, so the next run has to find what it left.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "services/durable_copy.h"
#include "services/host_paths.h"
#include "support/board.h"
#include "support/fault_board.h"
#include "support/rotation_watch.h"
#include "support/traced_run.h"

namespace paklist::testing {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Ne;
using ::testing::SizeIs;
using ::testing::StartsWith;

constexpr std::size_t kLongestName = 255;

// A name of `length` bytes, upper case as the configuration spells it.
std::string NameOfLength(std::size_t length, char last = 'S') {
  std::string name = "PERSONAL";
  name.resize(length - 4, 'F');
  name += ".FM";
  name += last;
  return name;
}

struct NameCase {
  const char* name;
  std::string (*beside)(const std::string&);
  std::string suffix;
  friend void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name; }
};

class NameBeside : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameBeside, FitsInTheFolderWhateverTheTargetsName) {
  const NameCase& c = GetParam();
  for (std::size_t length = 1; length <= kLongestName; ++length) {
    SCOPED_TRACE("a target name of " + std::to_string(length) + " bytes");
    const std::string target = "/srv/bbs/files/" + NameOfLength(std::max<std::size_t>(length, 4));
    const std::string beside = c.beside(target);
    EXPECT_EQ(FolderOf(beside), "/srv/bbs/files");
    EXPECT_LE(BaseOf(beside).size(), kLongestName);
    EXPECT_THAT(BaseOf(beside), StartsWith("."));
    EXPECT_THAT(beside, EndsWith(c.suffix));
    // A name that fits as it is keeps the form earlier versions left, so a
    // run finds what one of them left.
    if (BaseOf(target).size() + 1 + c.suffix.size() <= kLongestName) {
      EXPECT_EQ(BaseOf(beside), "." + BaseOf(target) + c.suffix);
    }
  }
  // Two long names that differ only where the cut falls have names of their
  // own: neither run clears or takes the other's file.
  EXPECT_THAT(c.beside("/f/" + NameOfLength(kLongestName, 'S')),
              Ne(c.beside("/f/" + NameOfLength(kLongestName, 'T'))));
  EXPECT_THAT(c.beside("/f/" + NameOfLength(250)), Ne(c.beside("/f/" + NameOfLength(251))));
  EXPECT_EQ(c.beside("/" + NameOfLength(12)), "/." + NameOfLength(12) + c.suffix);
}

INSTANTIATE_TEST_SUITE_P(Names, NameBeside,
                         ::testing::Values(NameCase{"Temporary", TemporaryNameFor, ".paklist-tmp"},
                                           NameCase{"SwappedOut", SwappedOutNameFor,
                                                    ".paklist-swap"}),
                         [](const auto& info) { return std::string(info.param.name); });

const std::string kCaller = "JOHN SMITH";

// A board whose configuration names a directory of `length` bytes.
class LongDirectoryName : public ::testing::TestWithParam<std::size_t> {
 protected:
  LongDirectoryName()
      : board_(MemoryScratchFolder()),
        name_(NameOfLength(GetParam())),
        entries_(ManyEntries(12, {"MARY JONES", kCaller})),
        old_(DirectoryText(entries_)),
        new_(DirectoryText(entries_, {kCaller})),
        list_(ListText(entries_, kCaller)) {}

  void SetUp() override {
    WriteFile(board_.ConfigurationFile(), "C:\\FILES\\\r\n" + name_ + "\r\n");
    board_.WriteDirectory(old_);
    std::filesystem::rename(board_.DirectoryFile(), Directory());
  }

  std::string Directory() const { return board_.Host("files/" + name_); }

  // Goes through and leaves nothing beside the directory.
  void ExpectWentThrough(const ProgramRun& run) const {
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, WithPid(DeliveryNotice(list_, kCaller), run));
    EXPECT_THAT(run.out, HasSubstr(std::string(kExitTranscript)));
    EXPECT_TRUE(FileHolds(Directory(), new_)) << "the directory was not copied back";
    EXPECT_TRUE(FileHolds(board_.OldFile(), old_));
    EXPECT_TRUE(FileHolds(board_.ListFile(), list_));
    EXPECT_THAT(TemporaryFilesIn(board_.Host("files")), IsEmpty());
    EXPECT_THAT(TemporaryFilesIn(board_.Host("cwd")), IsEmpty());
  }

  Board board_;
  const std::string name_;
  const std::vector<Entry> entries_;
  const std::string old_;
  const std::string new_;
  const std::string list_;
};

TEST_P(LongDirectoryName, IsCopiedBack) {
  ASSERT_THAT(name_, SizeIs(GetParam()));
  ExpectWentThrough(board_.Run());
}

// Killed with its copy at the swap name, the run leaves it there; the next
// run must find it under the same name, see that it is the killed run's own
// copy, and clear it, or the leftover would stay for good.
TEST_P(LongDirectoryName, LeftSwappedOutIsFoundByTheNextRun) {
  if (const std::string why = TracingRefusal(); !why.empty()) {
    GTEST_SKIP() << "can't stop the run at its system calls: " << why;
  }
  ProgramOptions options;
  options.cwd = board_.Host("cwd");
  options.env = {{"PAKLIST_DRIVE_C", board_.Root()}};
  RotationWatch watch;
  const TracedRun killed =
      TracePaklist(Board::StandardArgs(), options, "", [&](const SyscallStop& stop) {
        const RotationWatch::Phase before = watch.See(stop);
        const bool at_swap = before != RotationWatch::Phase::kReplaced &&
                             watch.Now() == RotationWatch::Phase::kReplaced;
        return at_swap ? TraceAction::kKill : TraceAction::kContinue;
      });
  ASSERT_TRUE(killed.killed) << "the run ended before its swap: " << killed.run.err;
  ASSERT_THAT(TemporaryFilesIn(board_.Host("files")), SizeIs(1));
  EXPECT_TRUE(FileHolds(Directory(), old_)) << "the directory was replaced before the swap";
  std::filesystem::remove(board_.ListFile());  // a list of entries not yet marked

  ExpectWentThrough(board_.Run());
}

// Names beside the directory were once ".NAME" and the suffix: at 242 bytes
// the swap name did not fit, from 243 on the temporary one did not either.
INSTANTIATE_TEST_SUITE_P(Lengths, LongDirectoryName, ::testing::Values(241, 242, 243, 255),
                         [](const auto& info) { return std::to_string(info.param); });

}  // namespace
}  // namespace paklist::testing
