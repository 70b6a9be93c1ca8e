// SPDX-License-Identifier: MIT
#include "run/standard_options.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_runner.h"
#include "support/transcript.h"

namespace paklist {
namespace {

// Runs AnswerStandardOption inside the test process and checks its three results: the returned
// status, the bytes written to a descriptor and the text sent to a diagnostics stream. One table
// of command lines answers into a pipe whose contents are compared whole; a second table hands
// over descriptors that cannot be written and expects status 1 with one diagnostic line. Between
// them, a plain test measures the help text itself. That text is joined here from two transcript
// constants, so the table and the width check share one expectation.
const std::string kHelp =
    std::string(testing::kUsageTranscript) + std::string(testing::kHelpLinuxTranscript);

// The rows fill this aggregate by position, so the order of the fields matters. A status of 0
// means answered, which differs from no status at all; rows without one also expect empty output.
struct AnswerCase {
  const char* label;
  std::vector<const char*> arguments;  // after the program's name
  std::optional<int> status;           // nothing: the run takes the command line
  std::string output;
  friend void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.label; }
};

// The answer goes to a pipe, read back once it has been written.
class StandardOptions : public ::testing::TestWithParam<AnswerCase> {
 protected:
  void SetUp() override { ASSERT_EQ(pipe2(pipe_, O_CLOEXEC), 0); }
  void TearDown() override {
    close(pipe_[0]);
    close(pipe_[1]);
  }
  // Call it once, after the answer: it gives up the write end. While that end stays open, read
  // would wait for more instead of reporting the end of the text. Setting it to -1 keeps TearDown
  // from closing a number that may by then belong to another file.
  std::string Written() {
    close(pipe_[1]);
    pipe_[1] = -1;
    std::string text;
    char buffer[4096];
    for (ssize_t count; (count = read(pipe_[0], buffer, sizeof buffer)) > 0;) {
      text.append(buffer, static_cast<std::size_t>(count));
    }
    return text;
  }

  int pipe_[2] = {-1, -1};
};

TEST_P(StandardOptions, AnswersOnlyItsOwnCommandLines) {
  const AnswerCase& c = GetParam();
  // The program's name counts, so {"-h", ""} gives a count of 3: an empty argument is still an
  // argument, and -h is no longer alone.
  std::vector<const char*> argv = {"paklist"};
  argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
  std::ostringstream diagnostics;
  EXPECT_EQ(AnswerStandardOption(static_cast<int>(argv.size()), argv.data(), pipe_[1], diagnostics),
            c.status);
  EXPECT_EQ(Written(), c.output);
  EXPECT_EQ(diagnostics.str(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StandardOptions,
    ::testing::Values(
        AnswerCase{"Help", {"--help"}, 0, kHelp}, AnswerCase{"ShortHelp", {"-h"}, 0, kHelp},
        AnswerCase{"Version", {"--version"}, 0, "paklist .90b1\n"},
        AnswerCase{"ShortVersion", {"-V"}, 0, "paklist .90b1\n"},
        AnswerCase{"HelpWithMore", {"--help", "/CFG:X"}, 0, kHelp},
        AnswerCase{"VersionWithMore", {"--version", "/CFG:X"}, 0, "paklist .90b1\n"},
        // The short forms only alone.
        AnswerCase{"ShortHelpWithMore", {"-h", "/CFG:X"}, std::nullopt, ""},
        AnswerCase{"ShortVersionWithMore", {"-V", "/DOR:X"}, std::nullopt, ""},
        AnswerCase{"ShortHelpWithEmptyArgument", {"-h", ""}, std::nullopt, ""},
        AnswerCase{"LowerCaseV", {"-v"}, std::nullopt, ""},
        AnswerCase{"UpperCaseH", {"-H"}, std::nullopt, ""},
        AnswerCase{"ShortFormsTogether", {"-hV"}, std::nullopt, ""},
        AnswerCase{"NoArguments", {}, std::nullopt, ""},
        AnswerCase{
            "BoardCommandLine", {"/CFG:C:\\PAK.CFG", "/DOR:C:\\DORINFO1.DEF"}, std::nullopt, ""},
        AnswerCase{"HelpNotFirst", {"/CFG:X", "--help"}, std::nullopt, ""},
        AnswerCase{"ShortHelpNotFirst", {"/CFG:X", "-h"}, std::nullopt, ""},
        AnswerCase{"UpperCase", {"--HELP"}, std::nullopt, ""},
        AnswerCase{"LongerWord", {"--versions"}, std::nullopt, ""}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return info.param.label; });

// The help fits an 80-column terminal without a line wrapping.
TEST(StandardOptionsHelp, LinesFitEightyColumns) {
  // A line of 79 bytes passes and one of 80 fails, and the failing line is printed.
  std::istringstream lines(kHelp);
  for (std::string line; std::getline(lines, line);) EXPECT_LT(line.size(), 80u) << line;
}

// Descriptors that refuse every write, each its own way.
enum class Unwritable { kClosed, kReadOnly, kPipeWithoutReader };

struct UnwritableCase {
  const char* label;
  const char* argument;
  Unwritable output;
  std::string diagnostic;
  friend void PrintTo(const UnwritableCase& c, std::ostream* out) { *out << c.label; }
};

class UnwritableAnswer : public ::testing::TestWithParam<UnwritableCase> {
 protected:
  // A descriptor of that kind; closed ones are closed by the caller.
  int Open(Unwritable kind) {
    int ends[2];
    switch (kind) {
      case Unwritable::kClosed: {
        const int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
        // Nothing may open a file between this close and the answer, or the number could be reused
        // and the write succeed. It is kept out of open_, so TearDown doesn't close it again.
        close(fd);  // the number stays, its file is gone
        return fd;
      }
      case Unwritable::kReadOnly:
        return open_.emplace_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
      case Unwritable::kPipeWithoutReader:
        if (pipe2(ends, O_CLOEXEC) != 0) return -1;
        // With no reader left, a write raises SIGPIPE, or fails with EPIPE once the signal is
        // ignored.
        close(ends[0]);
        return open_.emplace_back(ends[1]);
    }
    return -1;
  }
  void TearDown() override {
    for (int fd : open_) close(fd);
  }
  std::vector<int> open_;
};

TEST_P(UnwritableAnswer, FailsAndSaysSoOnStandardError) {
  const UnwritableCase& c = GetParam();
  // The program ignores SIGPIPE before it answers; so does this test.
  signal(SIGPIPE, SIG_IGN);
  const int fd = Open(c.output);
  ASSERT_GE(fd, 0);
  const char* argv[] = {"paklist", c.argument};
  std::ostringstream diagnostics;
  EXPECT_EQ(AnswerStandardOption(2, argv, fd, diagnostics), 1);
  // The answer is given in this process, not in a child, so the expected id is the test's own.
  EXPECT_EQ(diagnostics.str(), testing::WithPid(c.diagnostic, getpid()));
}

// Each row pairs a different option with a different kind of failure, yet all expect error 75.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnwritableAnswer,
    ::testing::Values(
        UnwritableCase{"HelpToAClosedDescriptor", "--help", Unwritable::kClosed,
                       "paklist: options: Path/File access error (75): standard output\n"},
        UnwritableCase{"VersionToAReadOnlyDescriptor", "-V", Unwritable::kReadOnly,
                       "paklist: options: Path/File access error (75): standard output\n"},
        UnwritableCase{"HelpToAPipeNobodyReads", "-h", Unwritable::kPipeWithoutReader,
                       "paklist: options: Path/File access error (75): standard output\n"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace paklist
