// SPDX-License-Identifier: MIT
// Eight nodes of a board run the program at once, for eight callers, on one
// directory: the runs take turns at it, so every waiting entry is listed
// exactly once, in its own caller's list, and nothing else changes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/board.h"
#include "support/fault_board.h"

namespace paklist::testing {
namespace {

using ::testing::Eq;
using ::testing::Optional;
using Clock = std::chrono::steady_clock;

struct Caller {
  std::string first;
  std::string last;
  std::string Name() const { return first + " " + last; }
};

const std::vector<Caller> kCallers = {
    {"ADA", "KING"}, {"BEN", "ROSS"}, {"CAT", "LANE"}, {"DAN", "MOSS"},
    {"EVA", "HART"}, {"FAY", "COLE"}, {"GUS", "WARD"}, {"HAL", "PIKE"},
};

TEST(NodesRun, EightCallersAtOnceOnOneDirectory) {
  Board board;
  std::vector<std::string> addressees;
  for (const Caller& caller : kCallers) addressees.push_back(caller.Name());
  addressees.push_back("NOBODY ONLINE");  // entries no run may touch
  const std::vector<Entry> entries = ManyEntries(10000, addressees);
  board.WriteDirectory(DirectoryText(entries));

  const int nodes = static_cast<int>(kCallers.size());
  std::vector<ProgramRun> runs(kCallers.size());
  std::vector<Clock::time_point> started(kCallers.size()), ended(kCallers.size());
  std::latch ready(nodes);
  std::vector<std::thread> threads;
  for (int node = 0; node < nodes; ++node) {
    const std::string n = std::to_string(node + 1);
    WriteFile(board.Host("board/dorinfo" + n + ".def"),
              DoorInfo(kCallers[node].first, kCallers[node].last));
    std::filesystem::create_directories(board.Host("node" + n));
    threads.emplace_back([&, node, n] {
      ProgramOptions options;
      options.cwd = board.Host("node" + n);
      options.env = {{"PAKLIST_DRIVE_C", board.Root()}};
      ready.arrive_and_wait();
      started[node] = Clock::now();
      runs[node] = RunPaklist(
          {"/CFG:C:\\BOARD\\PAKLIST.CFG", "/DOR:C:\\BOARD\\DORINFO" + n + ".DEF"}, options);
      ended[node] = Clock::now();
    });
  }
  for (std::thread& thread : threads) thread.join();

  // They really ran at the same time: the last one started before the
  // first one ended.
  EXPECT_LT(*std::max_element(started.begin(), started.end()),
            *std::min_element(ended.begin(), ended.end()));
  std::set<std::string> taking;
  for (int node = 0; node < nodes; ++node) {
    SCOPED_TRACE("node " + std::to_string(node + 1));
    const std::string caller = kCallers[node].Name();
    taking.insert(caller);
    EXPECT_EQ(runs[node].status, 0) << runs[node].out << runs[node].err;
    EXPECT_EQ(runs[node].err, "");
    EXPECT_THAT(ReadFile(board.Host("node" + std::to_string(node + 1) + "/PAKLIST.LST")),
                Optional(Eq(ListText(entries, caller))));
  }
  // Every caller's waiting entries are marked, and no other byte changed.
  EXPECT_TRUE(FileHolds(board.DirectoryFile(), DirectoryText(entries, taking)));
}

}  // namespace
}  // namespace paklist::testing
