// SPDX-License-Identifier: MIT
// The list's life on its own, on an in-memory file system: it and its
// delivery record stay only once delivered, and go on every other way out,
// its destructor included.
#include "stage/pending_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <functional>
#include <optional>
#include <string>

#include "services/run_error.h"
#include "services/text_files.h"
#include "support/memory_file_system.h"

namespace paklist {
namespace {

using testing::MemoryFileSystem;

constexpr const char* kTemporary = "/node/.PAKLIST.LST.paklist-tmp";
constexpr const char* kList = "/node/PAKLIST.LST";
constexpr const char* kRecordTemporary = "/node/.PAKLIST.DLV.paklist-tmp";
constexpr const char* kRecord = "/node/PAKLIST.DLV";
constexpr const char* kHeading = "PAKLIST delivery record\ncaller: A\ndirectory: /d/P.FMS\n";

class PendingListTest : public ::testing::Test {
 protected:
  PendingListTest() {
    files_.SetCurrentFolder("/node");
    TextOutput record = text_.CreateTemporary(kRecordTemporary, 0666);
    record.Write(kHeading);
    list_.emplace(files_, PendingFile{text_.CreateTemporary(kTemporary, 0666), kTemporary, kList},
                  PendingFile{std::move(record), kRecordTemporary, kRecord}, "A");
    list_->WriteEntry("/files/A.ZIP", LineEnd::kCrLf, {3, 212, "A.ZIP !"});
  }

  long Removals(const std::string& path) {
    return std::count(files_.Log().begin(), files_.Log().end(), "remove " + path);
  }

  MemoryFileSystem files_;
  volatile std::sig_atomic_t flag_ = 0;
  BreakWatch watch_{flag_};
  DosNames names_{files_, DriveMap{}};
  TextFiles text_{files_, names_, watch_};
  std::optional<PendingList> list_;
};

// How far the list came before it went, and what is left of it then.
struct LifeCase {
  const char* label;
  std::function<void(PendingList&)> steps;
  bool abandoned;  // Abandon() once the steps are done, else only the destructor
  std::optional<std::string> list = {};
  std::optional<std::string> record = {};
  friend void PrintTo(const LifeCase& c, std::ostream* out) { *out << c.label; }
};

class ListLife : public PendingListTest, public ::testing::WithParamInterface<LifeCase> {};

TEST_P(ListLife, LeavesTheListOnlyOnceDelivered) {
  const LifeCase& c = GetParam();
  c.steps(*list_);
  if (c.abandoned) list_->Abandon();
  list_.reset();
  EXPECT_EQ(files_.ReadFile(kList), c.list);
  EXPECT_EQ(files_.ReadFile(kRecord), c.record);
  EXPECT_FALSE(files_.Exists(kTemporary));
  EXPECT_FALSE(files_.Exists(kRecordTemporary));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListLife,
    ::testing::Values(
        LifeCase{"Delivered",
                 [](PendingList& list) {
                   list.Place();
                   list.Deliver();
                 },
                 true, "/files/A.ZIP\r\n", std::string(kHeading) + "taken: 3 212 A.ZIP !\n"},
        LifeCase{"PlacedThenAbandoned", [](PendingList& list) { list.Place(); }, true},
        LifeCase{"PlacedThenDropped", [](PendingList& list) { list.Place(); }, false},
        LifeCase{"WrittenThenAbandoned", [](PendingList&) {}, true},
        LifeCase{"WrittenThenDropped", [](PendingList&) {}, false},
        LifeCase{"ClosedThenDropped", [](PendingList& list) { list.Close(); }, false},
        // Delivered means the directory was replaced: too early, it is nothing.
        LifeCase{"DeliveredBeforePlaced",
                 [](PendingList& list) {
                   list.Close();
                   list.Deliver();
                 },
                 false}),
    [](const auto& info) { return std::string(info.param.label); });

// What is still buffered never reaches the temporary file once it is
// abandoned: no list that stops half way is ever written out.
TEST_F(PendingListTest, AbandonDropsWhatIsBuffered) {
  list_->Abandon();
  EXPECT_THAT(files_.Log(),
              ::testing::Not(::testing::Contains(::testing::StartsWith("finish output"))));
}

// The rename has given the list its name even when the folder's flush
// after it fails: the list that goes is the one under its own name, and
// nothing is left under either.
TEST_F(PendingListTest, PlacedButNotFlushedGoesUnderItsOwnName) {
  files_.Fail(MemoryFileSystem::Operation::kFlush, "/node", EIO);
  EXPECT_THROW(list_->Place(), RunError);
  EXPECT_TRUE(files_.Exists(kList));
  list_->Abandon();
  EXPECT_FALSE(files_.Exists(kList));
  EXPECT_FALSE(files_.Exists(kTemporary));
  EXPECT_EQ(Removals(kList), 1);
}

// The list is in place and its record's rename fails: each goes under the
// name it has, and no record is ever left without its list nor a list
// without its record.
TEST_F(PendingListTest, RecordThatIsNotPlacedTakesItsListAlong) {
  files_.Fail(MemoryFileSystem::Operation::kMove, kRecord, EIO);
  EXPECT_THROW(list_->Place(), RunError);
  EXPECT_TRUE(files_.Exists(kList));
  EXPECT_TRUE(files_.Exists(kRecordTemporary));
  list_->Deliver();  // too early: the pair was never placed
  list_->Abandon();
  for (const char* path : {kList, kTemporary, kRecord, kRecordTemporary}) {
    EXPECT_FALSE(files_.Exists(path)) << path;
  }
}

// One removal that fails does not keep the other file from going.
TEST_F(PendingListTest, ListRemovalThatFailsStillRemovesTheRecord) {
  list_->Place();
  files_.Fail(MemoryFileSystem::Operation::kRemove, kList, EACCES);
  EXPECT_THROW(list_->Abandon(), RunError);
  EXPECT_TRUE(files_.Exists(kList));
  EXPECT_FALSE(files_.Exists(kRecord));
}

// A removal that fails is raised once, and neither Abandon nor the
// destructor tries it again.
TEST_F(PendingListTest, RemovalThatFailsIsRaisedOnce) {
  list_->Place();
  files_.Fail(MemoryFileSystem::Operation::kRemove, kList, EACCES);
  EXPECT_THROW(list_->Abandon(), RunError);
  EXPECT_NO_THROW(list_->Abandon());
  list_.reset();
  EXPECT_EQ(Removals(kList), 1);
  EXPECT_TRUE(files_.Exists(kList));
}

}  // namespace
}  // namespace paklist
