// SPDX-License-Identifier: MIT
// The list's life on its own, on an in-memory file system: it stays only
// once delivered, and goes on every other way out, its destructor included.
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

class PendingListTest : public ::testing::Test {
 protected:
  PendingListTest() {
    files_.SetCurrentFolder("/node");
    list_.emplace(files_, text_.CreateTemporary(kTemporary, 0666), kTemporary, kList);
    list_->WriteLine("/files/A.ZIP", LineEnd::kCrLf);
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
  friend void PrintTo(const LifeCase& c, std::ostream* out) { *out << c.label; }
};

class ListLife : public PendingListTest, public ::testing::WithParamInterface<LifeCase> {};

TEST_P(ListLife, LeavesTheListOnlyOnceDelivered) {
  const LifeCase& c = GetParam();
  c.steps(*list_);
  if (c.abandoned) list_->Abandon();
  list_.reset();
  EXPECT_EQ(files_.ReadFile(kList), c.list);
  EXPECT_FALSE(files_.Exists(kTemporary));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListLife,
    ::testing::Values(LifeCase{"Delivered",
                               [](PendingList& list) {
                                 list.Place();
                                 list.Deliver();
                               },
                               true, "/files/A.ZIP\r\n"},
                      LifeCase{"PlacedThenAbandoned", [](PendingList& list) { list.Place(); },
                               true},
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
