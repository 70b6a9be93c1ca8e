// SPDX-License-Identifier: MIT
// The outlets the screens and the log write through: held output waits and
// then goes in order, a file is never held back, and after a break a write
// that would wait is dropped instead.
#include "services/outlet.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>

#include "services/run_error.h"
#include "support/pipe.h"
#include "support/temp_dir.h"

namespace paklist {
namespace {

using testing::Pipe;

class OutletTest : public ::testing::Test {
 protected:
  volatile std::sig_atomic_t break_flag_ = 0;
  BreakWatch watch_{break_flag_};
};

TEST_F(OutletTest, HeldOutputWaitsThenGoesInOrder) {
  Pipe pipe;
  Outlet out(pipe.write_end(), watch_);
  out.Write("before ");
  out.Hold();
  out.Write("one ");
  out.Hold();  // holds are counted
  out.Write("two ");
  out.LetGo();
  EXPECT_EQ(pipe.Drain(), "before ");
  out.LetGo();
  EXPECT_EQ(pipe.Drain(), "one two ");
  out.Write("after");
  EXPECT_EQ(pipe.Drain(), "after");
}

// Past its bound, held output is counted instead of kept: what was kept
// goes out in order, then the line that gives the count, then what comes
// after the hold, as ever. Once a write is left out, so is every later one,
// small or not, so nothing comes out of order.
TEST_F(OutletTest, HeldOutputPastItsBoundIsCounted) {
  Pipe pipe;
  Outlet out(pipe.write_end(), watch_);
  out.BoundHeld(12, [](std::uint64_t count) { return "[" + std::to_string(count) + " left]\n"; });
  out.Hold();
  out.Write("one\n");
  out.Write("two\n");
  out.Write("three\n");      // would make 14 bytes
  out.Write("4\n");          // fits, but comes after a write left out
  out.Write("five\nsix\n");  // two lines in one write
  out.Write("sev");          // no line end: no line
  out.LetGo();
  EXPECT_EQ(pipe.Drain(), "one\ntwo\n[4 left]\n");
  out.Write("after the hold\n");
  EXPECT_EQ(pipe.Drain(), "after the hold\n");
  // The next hold starts afresh.
  out.Hold();
  out.Write("again\n");
  out.LetGo();
  EXPECT_EQ(pipe.Drain(), "again\n");
}

// Exactly at the bound is within it; nothing left out, no count line.
TEST_F(OutletTest, HeldOutputUpToItsBoundIsKept) {
  Pipe pipe;
  Outlet out(pipe.write_end(), watch_);
  out.BoundHeld(8, [](std::uint64_t) { return std::string("[left]\n"); });
  out.Hold();
  out.Write("one\n");
  out.Write("two\n");
  out.LetGo();
  EXPECT_EQ(pipe.Drain(), "one\ntwo\n");
}

TEST_F(OutletTest, AFileIsNeverHeldBack) {
  testing::TempDir temp;
  const int fd = open((temp / "log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  Outlet out(fd, watch_);
  out.BoundHeld(4, [](std::uint64_t) { return std::string("[left]\n"); });
  out.Hold();
  out.Write("at once\n");
  EXPECT_EQ(testing::ReadFile(temp / "log"), "at once\n");
  // Nor bounded: a file keeps every line.
  out.Write("and this\n");
  out.LetGo();
  EXPECT_EQ(testing::ReadFile(temp / "log"), "at once\nand this\n");
  close(fd);
}

// After a break a write is only tried: what the far end can't take at
// once is dropped, and the descriptor is left as it was, blocking.
TEST_F(OutletTest, AfterABreakAWriteThatWouldWaitIsDropped) {
  Pipe pipe;
  const std::size_t filled = pipe.Fill();
  Outlet out(pipe.write_end(), watch_);
  break_flag_ = SIGTERM;
  const auto start = std::chrono::steady_clock::now();
  out.Write("*Break*");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(pipe.Drain().size(), filled);
  EXPECT_EQ(fcntl(pipe.write_end(), F_GETFL) & O_NONBLOCK, 0);
  // With room again, a try goes through.
  out.Write("*Break*");
  EXPECT_EQ(pipe.Drain(), "*Break*");
}

TEST_F(OutletTest, AReaderThatWentAwayRaises57) {
  std::signal(SIGPIPE, SIG_IGN);  // as the program does
  Pipe pipe;
  pipe.CloseReadEnd();
  Outlet out(pipe.write_end(), watch_);
  out.Hold();
  out.Write("x");
  EXPECT_THROW(
      {
        try {
          out.LetGo();
        } catch (const RunError& error) {
          EXPECT_EQ(error.number(), error::kDeviceIoError);
          throw;
        }
      },
      RunError);
}

// The group lets every output go, even when one before it fails; then the
// failure is raised.
TEST_F(OutletTest, AGroupLetsEveryOneGo) {
  std::signal(SIGPIPE, SIG_IGN);
  Pipe gone;
  gone.CloseReadEnd();
  Pipe kept;
  Outlet first(gone.write_end(), watch_);
  Outlet second(kept.write_end(), watch_);
  OutputGroup group({&first, &second});
  group.Hold();
  first.Write("lost");
  second.Write("kept");
  EXPECT_EQ(kept.Drain(), "");
  EXPECT_THROW(group.LetGo(), RunError);
  EXPECT_EQ(kept.Drain(), "kept");
}

// The log's stream writes a line at each flush and stays usable after its
// reader went away.
TEST_F(OutletTest, TheLogStreamDropsWhatCantBeWritten) {
  std::signal(SIGPIPE, SIG_IGN);
  Pipe pipe;
  Outlet out(pipe.write_end(), watch_);
  OutletStream log(out);
  log << "line " << 1 << '\n' << std::flush;
  EXPECT_EQ(pipe.Drain(), "line 1\n");
  pipe.CloseReadEnd();
  log << "line 2\n" << std::flush;
  EXPECT_TRUE(log.good());
}

}  // namespace
}  // namespace paklist
