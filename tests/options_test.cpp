// SPDX-License-Identifier: MIT
#include "run/options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "run/modes.h"
#include "services/run_error.h"

namespace paklist {
namespace {

TEST(TakeCommandLine, JoinsArgumentsAndUpperCasesLetters) {
  const char* argv[] = {"paklist", "/cfg:c:\\bbs\\pak.cfg", "/Dor:dorinfo1.def", "x\ty  "};
  EXPECT_EQ(TakeCommandLine(4, argv), "/CFG:C:\\BBS\\PAK.CFG /DOR:DORINFO1.DEF X\tY  ");
}

TEST(TakeCommandLine, RulesOnTheRawText) {
  EXPECT_EQ(TakeCommandLine("   /cfg:a /dor:b  "), "/CFG:A /DOR:B  ");  // trailing blanks stay
  EXPECT_EQ(TakeCommandLine("\t/cfg:a"), "\t/CFG:A");                   // only blanks are removed
  EXPECT_EQ(TakeCommandLine("/cfg:a\r /dor:b"), "/CFG:A");              // ends at CR
  EXPECT_EQ(TakeCommandLine(std::string_view("/cfg:a\0b", 8)), "/CFG:A");  // and at NUL
  EXPECT_EQ(TakeCommandLine("caf\xe9"), "CAF\xe9");                        // only a to z change
  EXPECT_EQ(TakeCommandLine("    "), "");
  EXPECT_EQ(TakeCommandLine(0, nullptr), "");
}

// The same rules, the letters as typed: each byte stands where the
// upper-cased line has it, so a value cut from one is cut from the other.
TEST(TakeTypedCommandLine, KeepsTheLettersAsTyped) {
  const char* argv[] = {"paklist", "  /cfg:/srv/Bbs/pak.cfg", "/Dor:dorinfo1.def\rX"};
  EXPECT_EQ(TakeTypedCommandLine(3, argv), "/cfg:/srv/Bbs/pak.cfg /Dor:dorinfo1.def");
  EXPECT_EQ(TakeTypedCommandLine(std::string_view("  /cfg:a\0b", 10)), "/cfg:a");
  EXPECT_EQ(TakeCommandLine(3, argv), "/CFG:/SRV/BBS/PAK.CFG /DOR:DORINFO1.DEF");
}

struct CutCase {
  const char* label;
  std::string command_line;
  std::optional<std::string> config;  // nothing: error 5 (the usage screen)
  std::optional<std::string> door_info;
  friend void PrintTo(const CutCase& c, std::ostream* out) { *out << c.label; }
};

class OptionCutting : public ::testing::TestWithParam<CutCase> {};

TEST_P(OptionCutting, CutsBothValues) {
  const CutCase& c = GetParam();
  if (c.config) {
    EXPECT_EQ(CutConfigPath(c.command_line), *c.config);
  } else {
    try {
      CutConfigPath(c.command_line);
      ADD_FAILURE() << "no error raised";
    } catch (const RunError& error) {
      EXPECT_EQ(error.number(), 5);
    }
  }
  EXPECT_EQ(CutDoorInfoPath(c.command_line), c.door_info);
}

const std::string k30 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234";

INSTANTIATE_TEST_SUITE_P(
    Cases, OptionCutting,
    ::testing::Values(CutCase{"Typical", "/CFG:C:\\PAK.CFG /DOR:C:\\DORINFO1.DEF", "C:\\PAK.CFG",
                              "C:\\DORINFO1.DEF"},
                      CutCase{"Empty", "", std::nullopt, std::nullopt},
                      CutCase{"NoConfigOption", "/DOR:X", std::nullopt, "X"},
                      CutCase{"NoEndMarkerAfterConfig", "/CFG:PAK.CFG", std::nullopt, std::nullopt},
                      CutCase{"DoorInfoBeforeConfig", "/DOR:D.DEF /CFG:PAK.CFG", std::nullopt,
                              "D.DEF /CFG:PAK.CFG"},
                      CutCase{"TwoBlanksBeforeNextOption", "/CFG:PAK.CFG  /DOR:D", "PAK.CFG ", "D"},
                      CutCase{"ThirdOptionBetween", "/CFG:PAK.CFG /X /DOR:D", "PAK.CFG", "D"},
                      CutCase{"BlanksInsideValue", "/CFG:MY PAK.CFG /DOR:D", "MY PAK.CFG", "D"},
                      CutCase{"EmptyConfigValue", "/CFG: /DOR:D", "", "D"},
                      CutCase{"DoorInfoAtTheEnd", "/CFG:P /DOR:", "P", ""},
                      CutCase{"DoorInfoKeepsTrailingBlanks", "/CFG:P /DOR:D.DEF  ", "P", "D.DEF  "},
                      // Board paths on Linux are long; the whole rest of the line is the value.
                      CutCase{"LongDoorInfoPath", "/CFG:P /DOR:" + k30, "P", k30},
                      CutCase{"DoorInfoInsideConfigValue", "/CFG:A/DOR:B /X", "A/DOR:B", "B /X"}),
    [](const auto& info) { return std::string(info.param.label); });

struct InvocationCase {
  const char* label;
  std::vector<const char*> args;  // after the program's name
  RunMode mode;
  std::string command_line;
  friend void PrintTo(const InvocationCase& c, std::ostream* out) { *out << c.label; }
};

class Invocations : public ::testing::TestWithParam<InvocationCase> {};

// Only a first argument that is exactly a mode's asks for it; the rest is
// the command line as for a run, taken by the same rules.
TEST_P(Invocations, TakeTheModeFromTheFirstArgumentOnly) {
  const InvocationCase& c = GetParam();
  std::vector<const char*> argv{"paklist"};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  const Invocation invocation = TakeInvocation(static_cast<int>(argv.size()), argv.data());
  EXPECT_EQ(invocation.mode, c.mode);
  EXPECT_EQ(invocation.command_line, c.command_line);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Invocations,
    ::testing::Values(
        InvocationCase{"Run", {"/cfg:a", "/dor:b"}, RunMode::kRun, "/cfg:a /dor:b"},
        InvocationCase{
            "DryRun", {"--dry-run", "  /cfg:a", "/dor:b"}, RunMode::kDryRun, "/cfg:a /dor:b"},
        InvocationCase{"DryRunAlone", {"--dry-run"}, RunMode::kDryRun, ""},
        InvocationCase{"NoArguments", {}, RunMode::kRun, ""},
        // Anywhere else it is text of the command line, as any other word.
        InvocationCase{"DryRunSecond",
                       {"/cfg:a", "--dry-run", "/dor:b"},
                       RunMode::kRun,
                       "/cfg:a --dry-run /dor:b"},
        InvocationCase{"OtherSpelling", {"--DRY-RUN", "/cfg:a"}, RunMode::kRun, "--DRY-RUN /cfg:a"},
        InvocationCase{"LongerWord", {"--dry-runs", "/cfg:a"}, RunMode::kRun, "--dry-runs /cfg:a"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace paklist
