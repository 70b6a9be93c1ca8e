// SPDX-License-Identifier: MIT
// The board's script of examples/deliver.sh with the real tools a board
// runs: PAKLIST lists, zip -@ packs the host-form list, sz sends the packet
// to rz over two FIFOs that stand for the caller's connection. A receiver
// that dies in the middle of the packet fails the transfer for real; the
// script's undo then puts the files back, and the next call sends the same
// files again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/board.h"
#include "support/fault_board.h"

namespace paklist::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Optional;

const std::string kCaller = "JOHN SMITH";

bool OnPath(const std::string& tool) {
  return RunProgram("/bin/sh", {"-c", "command -v " + tool}).status == 0;
}

// Bytes zip can't make smaller, so the packet is as large as its files.
std::string Incompressible(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

class PackerAndTransfer : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"zip", "sz", "rz"}) {
      if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed (Debian: zip, lrzsz)";
    }
    waiting_ = DirectoryLine("SMITHDOC.ZIP", kCaller, '*') + "\r\n" +
               DirectoryLine("GAMES.ZIP", "MARY JONES", '*') + "\r\n" +
               DirectoryLine("taxes26.arj", kCaller, '*') + "\r\n" +
               DirectoryLine("OLDNEWS.TXT", kCaller, '!') + "\r\n";
    taken_ = DirectoryLine("SMITHDOC.ZIP", kCaller, '!') + "\r\n" +
             DirectoryLine("GAMES.ZIP", "MARY JONES", '*') + "\r\n" +
             DirectoryLine("taxes26.arj", kCaller, '!') + "\r\n" +
             DirectoryLine("OLDNEWS.TXT", kCaller, '!') + "\r\n";
    board_.WriteDirectory(waiting_);
    // Files of their own, each larger than what the dying receiver may write.
    unsigned seed = 1;
    for (const char* name : {"SMITHDOC.ZIP", "taxes26.arj", "GAMES.ZIP"}) {
      const std::string file = board_.Host(std::string("files/") + name);
      std::filesystem::remove(file);
      WriteFile(file, Incompressible(std::size_t{256} * 1024, seed++));
    }
    WriteFile(board_.Host("files/EPILOG"), "Thanks for calling.\r\n");
    std::filesystem::create_directories(board_.Host("received"));
  }

  // One call: the receiver in received/, the script on node cwd/ with the
  // FIFOs as its standard input and output. `receiver_limit` is a file size
  // limit in KiB for the receiver, which ends it mid-packet (SIGXFSZ).
  ProgramRun Call(const std::string& receiver_limit) {
    const std::string driver =
        "cd \"$ROOT\" && rm -f to_rz from_rz && mkfifo to_rz from_rz || exit 90\n"
        // Each side opens the FIFO the other reads first, so neither waits.
        "(cd received && " +
        (receiver_limit.empty() ? std::string() : "ulimit -f " + receiver_limit + " && ") +
        "exec timeout 20 rz -q -y >../from_rz <../to_rz) 2>rz.err &\n"
        "receiver=$!\n"
        "timeout 20 sh \"$SCRIPT\" <from_rz >to_rz\n"
        "script=$?\n"
        "wait $receiver\n"
        "echo \"script $script receiver $?\"\n";
    ProgramOptions options;
    options.env = {{"ROOT", board_.Root()},
                   {"SCRIPT", PAKLIST_DELIVER_SCRIPT},
                   {"NODE", board_.Host("cwd")},
                   {"LOG", board_.Host("paklist.log")},
                   {"CFG", "/CFG:C:\\BOARD\\PAKLIST.CFG"},
                   {"DOR", "/DOR:C:\\BOARD\\DORINFO1.DEF"},
                   {"PAKLIST", PaklistBinary()},
                   {"PAKLIST_DRIVE_C", board_.Root()}};
    return RunProgram("/bin/sh", {"-c", driver}, options);
  }

  std::string Log() const { return ReadFile(board_.Host("paklist.log")).value_or(""); }

  Board board_;
  std::string waiting_;
  std::string taken_;
};

TEST_F(PackerAndTransfer, CancelledTransferIsUndoneAndTheNextCallSendsTheSameFiles) {
  // The receiver dies a quarter of the way into the packet: sz fails.
  const ProgramRun cancelled = Call("128");
  EXPECT_THAT(cancelled.out, HasSubstr("script 1 receiver 153")) << cancelled.err << Log();
  EXPECT_THAT(Log(),
              HasSubstr("undo: 2 file(s) put back for JOHN SMITH: SMITHDOC.ZIP, taxes26.arj"));
  // The invariant: no entry is taken that no delivered packet holds.
  EXPECT_TRUE(FileHolds(board_.DirectoryFile(), waiting_)) << Log();
  EXPECT_FALSE(Exists(board_.ListFile()));
  EXPECT_FALSE(Exists(board_.RecordFile()));
  const std::string packet = board_.Host("cwd/MYBBS.QWK");
  ASSERT_TRUE(Exists(packet));
  const std::string first_packet = ReadFile(packet).value_or("");
  // What arrived is a beginning of the packet, never all of it.
  const std::string part = ReadFile(board_.Host("received/MYBBS.QWK")).value_or("");
  EXPECT_LT(part.size(), first_packet.size());

  const ProgramRun sent = Call("");
  EXPECT_THAT(sent.out, HasSubstr("script 0 receiver 0")) << sent.err << Log();
  EXPECT_TRUE(FileHolds(board_.DirectoryFile(), taken_));
  EXPECT_THAT(ReadFile(board_.ListFile()),
              Optional(board_.Host("files/SMITHDOC.ZIP") + "\n" + board_.Host("files/taxes26.arj") +
                       "\n" + board_.Host("files/EPILOG") + "\n"));
  // The caller has the whole packet, and it holds the same files.
  EXPECT_THAT(ReadFile(board_.Host("received/MYBBS.QWK")), Optional(ReadFile(packet).value_or("")));
  ProgramOptions in_received;
  in_received.cwd = board_.Host("received");
  const ProgramRun contents = RunProgram("/bin/sh", {"-c", "zip -sf MYBBS.QWK"}, in_received);
  EXPECT_THAT(contents.out, HasSubstr("SMITHDOC.ZIP"));
  EXPECT_THAT(contents.out, HasSubstr("taxes26.arj"));
  EXPECT_THAT(contents.out, HasSubstr("EPILOG"));
  EXPECT_THAT(contents.out, HasSubstr("Total 3 entries"));
  EXPECT_THAT(contents.out, ::testing::Not(HasSubstr("GAMES.ZIP")));
}

}  // namespace
}  // namespace paklist::testing
