// SPDX-License-Identifier: MIT
// A RunError on its way up: every place it passes may add what it knows, and
// the first place to give a value keeps it, whichever builder it used.
#include "services/run_error.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "stage/stage_cause.h"

namespace paklist {
namespace {

struct BuilderCase {
  const char* name;
  // Gives the value the nearer place knew, then the one a place further up
  // knows.
  std::function<void(RunError&)> nearer;
  std::function<void(RunError&)> further;
  // Whether `error` holds the nearer place's value.
  std::function<bool(const RunError&)> holds_nearer;
  friend void PrintTo(const BuilderCase& c, std::ostream* out) { *out << c.name; }
};

class Builder : public ::testing::TestWithParam<BuilderCase> {};

TEST_P(Builder, KeepsTheFirstValueGiven) {
  const BuilderCase& c = GetParam();
  RunError error(error::kAccessError);
  c.nearer(error);
  c.further(error);
  EXPECT_TRUE(c.holds_nearer(error));
}

INSTANTIATE_TEST_SUITE_P(
    EveryBuilder, Builder,
    ::testing::Values(
        BuilderCase{"Named", [](RunError& e) { e.Named("NEAR.TXT"); },
                    [](RunError& e) { e.Named("FAR.TXT"); },
                    [](const RunError& e) { return e.name() == "NEAR.TXT"; }},
        BuilderCase{"Located", [](RunError& e) { e.Located("/near"); },
                    [](RunError& e) { e.Located("/far"); },
                    [](const RunError& e) { return e.host_path() == "/near"; }},
        BuilderCase{"OnLine", [](RunError& e) { e.OnLine(3); }, [](RunError& e) { e.OnLine(9); },
                    [](const RunError& e) { return e.line() == 3; }},
        BuilderCase{"Because", [](RunError& e) { e.Because(ErrorCause::kLineTooLong); },
                    [](RunError& e) { e.Because(ErrorCause::kDoubleQuote); },
                    [](const RunError& e) { return e.cause() == ErrorCause::kLineTooLong; }},
        BuilderCase{"Found", [](RunError& e) { e.Found("node1 7"); },
                    [](RunError& e) { e.Found("node2 8"); },
                    [](const RunError& e) { return e.found() == "node1 7"; }},
        BuilderCase{"Tagged", [](RunError& e) { e.Tagged(StageCause::kBadListForm); },
                    [](RunError& e) { e.Tagged(StageCause::kBadLineEnds); },
                    [](const RunError& e) { return StageCauseOf(e) == StageCause::kBadListForm; }}),
    [](const auto& info) { return std::string(info.param.name); });

// A cause of the program's own passes the services' catches and copies
// unchanged, and an error without one has none.
TEST(StageCause, TravelsThroughNamingAndCopies) {
  RunError caught(0);
  try {
    NamedBy("PAKLIST.LCK",
            [] { RaiseStageError(error::kPermissionDenied, StageCause::kLockBusy); });
  } catch (const RunError& error) {
    caught = error;
  }
  EXPECT_EQ(caught.name(), "PAKLIST.LCK");
  EXPECT_EQ(StageCauseOf(caught), StageCause::kLockBusy);
  EXPECT_EQ(StageCauseOf(RunError(error::kAccessError, {}, ErrorCause::kNotRegularFile)),
            StageCause::kNone);
}

}  // namespace
}  // namespace paklist
