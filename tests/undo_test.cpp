// SPDX-License-Identifier: MIT
// --undo on the real binary: a run's delivery taken back. The entries the
// run marked are "*" again wherever their lines still stand as the run
// wrote them, the list and its record are gone, and the next run delivers
// them again; with nothing to undo nothing changes and the status is 9.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/board.h"
#include "support/fault_board.h"

namespace paklist::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Optional;

const std::string kCaller = "JOHN SMITH";

std::vector<std::string> UndoArgs() {
  std::vector<std::string> args = Board::StandardArgs();
  args.insert(args.begin(), "--undo");
  return args;
}

std::string Line(std::string_view name, std::string_view addressee, char flag) {
  return DirectoryLine(name, addressee, flag) + "\r\n";
}

// Every file under `root` with its bytes and inode: a file written over or
// made anew shows.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat info {};
    lstat(entry.path().c_str(), &info);
    files[entry.path().string()] =
        std::to_string(info.st_ino) + ": " +
        (S_ISREG(info.st_mode) ? ReadFile(entry.path()).value_or("?") : "(no file)");
  }
  return files;
}

class UndoTest : public ::testing::Test {
 protected:
  UndoTest() {
    // Bytes a board may hold in a name: a blank, a high byte, a backslash
    // in the description.
    old_ = Line("A.ZIP", kCaller, '*') + Line("OTHER.ZIP", "MARY JONES", '*') +
           Line("B\xe9 C.ARJ", kCaller, '*') + Line("DONE.ZIP", kCaller, '!') +
           DirectoryLine("D.ZIP", kCaller, '*', " \\ tail\x01") + "\r\n";
    taken_ = Line("A.ZIP", kCaller, '!') + Line("OTHER.ZIP", "MARY JONES", '*') +
             Line("B\xe9 C.ARJ", kCaller, '!') + Line("DONE.ZIP", kCaller, '!') +
             DirectoryLine("D.ZIP", kCaller, '!', " \\ tail\x01") + "\r\n";
    board_.WriteDirectory(old_);
  }

  // A run that delivers, and what it left.
  void Deliver() {
    const ProgramRun run = board_.Run();
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(FileHolds(board_.DirectoryFile(), taken_));
    list_ = ReadFile(board_.ListFile()).value_or("");
    ASSERT_FALSE(list_.empty());
  }

  ProgramRun Undo() const { return board_.Run(UndoArgs()); }

  Board board_;
  std::string old_;
  std::string taken_;
  std::string list_;
};

TEST_F(UndoTest, RecordNamesEveryLineTheRunMarkedAsItWroteIt) {
  ASSERT_NO_FATAL_FAILURE(Deliver());
  const std::size_t line = DirectoryLine("A.ZIP", kCaller, '*').size() + 2;
  EXPECT_THAT(ReadFile(board_.RecordFile()),
              Optional(std::string("PAKLIST delivery record\n"
                                   "caller: JOHN SMITH\n"
                                   "directory: ") +
                       board_.DirectoryFile() + "\n" + "taken: 1 0 " +
                       LogEscaped(DirectoryLine("A.ZIP", kCaller, '!')) + "\n" + "taken: 3 " +
                       std::to_string(2 * line) + " " +
                       LogEscaped(DirectoryLine("B\xe9 C.ARJ", kCaller, '!')) + "\n" + "taken: 5 " +
                       std::to_string(4 * line) + " " +
                       LogEscaped(DirectoryLine("D.ZIP", kCaller, '!', " \\ tail\x01")) + "\n"));
}

TEST_F(UndoTest, PutsBackWhatTheRunTookAndTheNextRunDeliversItAgain) {
  ASSERT_NO_FATAL_FAILURE(Deliver());
  const ProgramRun undo = Undo();
  EXPECT_EQ(undo.status, 0) << undo.err;
  // No banner, no echo, no exit screen: the backup's and the copy-back's
  // lines alone.
  EXPECT_EQ(undo.out, Board::RotationTranscript());
  EXPECT_EQ(
      undo.err,
      WithPid("paklist: undo: 3 file(s) put back for JOHN SMITH: A.ZIP, B\\xe9 C.ARJ, D.ZIP\n",
              undo));
  // The entries it put back are "*" again, and no list names them.
  EXPECT_TRUE(FileHolds(board_.DirectoryFile(), old_));
  EXPECT_TRUE(FileHolds(board_.OldFile(), taken_));
  EXPECT_FALSE(Exists(board_.ListFile()));
  EXPECT_FALSE(Exists(board_.RecordFile()));
  EXPECT_THAT(TemporaryFilesIn(board_.Host("cwd")), IsEmpty());
  EXPECT_THAT(TemporaryFilesIn(board_.Host("files")), IsEmpty());

  const ProgramRun again = board_.Run();
  EXPECT_EQ(again.status, 0);
  EXPECT_THAT(ReadFile(board_.ListFile()), Optional(list_));
  EXPECT_TRUE(FileHolds(board_.DirectoryFile(), taken_));
}

// A run that lists nothing leaves no record, and a dry run none either.
TEST_F(UndoTest, OnlyARunThatListsLeavesARecord) {
  board_.WriteDirectory(Line("OTHER.ZIP", "MARY JONES", '*'));
  EXPECT_EQ(board_.Run().status, 0);
  EXPECT_FALSE(Exists(board_.RecordFile()));
  board_.WriteDirectory(old_);
  std::vector<std::string> dry_run = Board::StandardArgs();
  dry_run.insert(dry_run.begin(), "--dry-run");
  EXPECT_EQ(board_.Run(dry_run).status, 0);
  EXPECT_FALSE(Exists(board_.RecordFile()));
}

// A record left by an earlier call goes at a run's start with its list,
// whatever becomes of the run.
TEST_F(UndoTest, StaleRecordGoesWithTheStaleList) {
  WriteFile(board_.RecordFile(), "an earlier call's record");
  WriteFile(board_.Host("cwd/.PAKLIST.DLV.paklist-tmp"), "what a killed run left");
  fs::remove(board_.ConfigurationFile());
  EXPECT_EQ(board_.RunFailing().status, 2);
  EXPECT_FALSE(Exists(board_.RecordFile()));
  EXPECT_THAT(TemporaryFilesIn(board_.Host("cwd")), IsEmpty());
}

// What the board did to the directory between the run and the undo, and
// what the undo makes of it.
struct PlacementCase {
  const char* label;
  // The directory as the run left it, changed by the board.
  std::function<std::string(const std::string& taken)> board;
  // The directory the undo leaves, from the board's.
  std::function<std::string(const std::string& board)> expected;
  std::string notices;  // besides the undo's own line, in order
  std::string put_back;
  friend void PrintTo(const PlacementCase& c, std::ostream* out) { *out << c.label; }
};

class UndoPlacement : public UndoTest, public ::testing::WithParamInterface<PlacementCase> {};

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST_P(UndoPlacement, PutsBackOnlyLinesThatStandAsRecorded) {
  const PlacementCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Deliver());
  const std::string changed = c.board(taken_);
  WriteFile(board_.DirectoryFile(), changed);
  const ProgramRun undo = Undo();
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_THAT(ReadFile(board_.DirectoryFile()), Optional(c.expected(changed)));
  EXPECT_EQ(undo.err, WithPid(c.notices + "paklist: undo: " + c.put_back + "\n", undo));
  EXPECT_FALSE(Exists(board_.ListFile()));
  EXPECT_FALSE(Exists(board_.RecordFile()));
}

const std::string kA = Line("A.ZIP", kCaller, '!');
const std::string kB = Line("B\xe9 C.ARJ", kCaller, '!');
const std::string kD = DirectoryLine("D.ZIP", kCaller, '!', " \\ tail\x01") + "\r\n";
std::string Waiting(const std::string& line) { return Replaced(line, " !", " *"); }
std::string PutAllBack(const std::string& text) {
  return Replaced(Replaced(Replaced(text, kA, Waiting(kA)), kB, Waiting(kB)), kD, Waiting(kD));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UndoPlacement,
    ::testing::Values(
        PlacementCase{
            "Appended", [](const std::string& t) { return t + Line("NEW.ZIP", kCaller, '*'); },
            PutAllBack, "", "3 file(s) put back for JOHN SMITH: A.ZIP, B\\xe9 C.ARJ, D.ZIP"},
        // Every line moved: each is found as the one line equal to it.
        PlacementCase{"InsertedAbove",
                      [](const std::string& t) { return Line("FIRST.ZIP", "ANN LEE", '*') + t; },
                      PutAllBack, "",
                      "3 file(s) put back for JOHN SMITH: A.ZIP, B\\xe9 C.ARJ, D.ZIP"},
        PlacementCase{"OneChanged",
                      [](const std::string& t) {
                        return Replaced(t, kB, Line("B\xe9 C.ARJ", "JOHN SMYTH", '!'));
                      },
                      PutAllBack, "paklist: undo: line 3 not put back, changed: B\\xe9 C.ARJ\n",
                      "2 file(s) put back for JOHN SMITH: A.ZIP, D.ZIP"},
        PlacementCase{"OneRemoved", [](const std::string& t) { return Replaced(t, kA, ""); },
                      PutAllBack, "paklist: undo: line 1 not put back, gone: A.ZIP\n",
                      "2 file(s) put back for JOHN SMITH: B\\xe9 C.ARJ, D.ZIP"},
        // Moved, and twice there: which one the run marked can't be told.
        PlacementCase{
            "OneMovedAndDoubled",
            [](const std::string& t) { return Line("FIRST.ZIP", "ANN LEE", '*') + t + kD; },
            [](const std::string& b) {
              return Replaced(Replaced(b, kA, Waiting(kA)), kB, Waiting(kB));
            },
            "paklist: undo: line 5 not put back, not unique: D.ZIP\n",
            "2 file(s) put back for JOHN SMITH: A.ZIP, B\\xe9 C.ARJ"},
        // The board took the entries back itself: nothing is left to put back.
        PlacementCase{"AllWaitingAlready", [](const std::string& t) { return PutAllBack(t); },
                      [](const std::string& b) { return b; },
                      "paklist: undo: line 1 not put back, changed: A.ZIP\n"
                      "paklist: undo: line 3 not put back, changed: B\\xe9 C.ARJ\n"
                      "paklist: undo: line 5 not put back, changed: D.ZIP\n",
                      "0 file(s) put back for JOHN SMITH"}),
    [](const auto& info) { return std::string(info.param.label); });

// Why there is nothing to undo, made on a board whose run delivered.
struct NothingCase {
  const char* label;
  std::function<void(Board&)> make;
  std::string why;  // the notice after "nothing to undo: "
  friend void PrintTo(const NothingCase& c, std::ostream* out) { *out << c.label; }
};

class NothingToUndo : public UndoTest, public ::testing::WithParamInterface<NothingCase> {};

TEST_P(NothingToUndo, ChangesNothingAndSaysWhy) {
  const NothingCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Deliver());
  c.make(board_);
  const std::map<std::string, std::string> before = Snapshot(board_.Root());
  const ProgramRun undo = Undo();
  EXPECT_EQ(undo.status, 9);
  EXPECT_EQ(undo.out, "");
  EXPECT_EQ(undo.err, WithPid("paklist: undo: nothing to undo: " + c.why + "\n", undo));
  EXPECT_EQ(Snapshot(board_.Root()), before);
}

void EditRecord(Board& board, const std::string& from, const std::string& to) {
  WriteFile(board.RecordFile(), Replaced(ReadFile(board.RecordFile()).value_or(""), from, to));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NothingToUndo,
    ::testing::Values(
        NothingCase{"NoRecord", [](Board& b) { fs::remove(b.RecordFile()); },
                    "no delivery record: PAKLIST.DLV"},
        NothingCase{"SecondUndo", [](Board& b) { ASSERT_EQ(b.Run(UndoArgs()).status, 0); },
                    "no delivery record: PAKLIST.DLV"},
        NothingCase{"AnotherCaller",
                    [](Board& b) { WriteFile(b.DoorInfoFile(), DoorInfo("MARY", "JONES")); },
                    "the delivery record is for another caller: PAKLIST.DLV"},
        NothingCase{"AnotherDirectory",
                    [](Board& b) { EditRecord(b, "personal.fms\n", "personal2.fms\n"); },
                    "the delivery record is for another directory: PAKLIST.DLV"},
        NothingCase{"CutShort",
                    [](Board& b) {
                      const std::string record = ReadFile(b.RecordFile()).value_or("");
                      WriteFile(b.RecordFile(), record.substr(0, record.size() - 1));
                    },
                    "the delivery record is damaged at line 6: PAKLIST.DLV"},
        NothingCase{"RawControlByte", [](Board& b) { EditRecord(b, "\\x01", "\x01"); },
                    "the delivery record is damaged at line 6: PAKLIST.DLV"},
        NothingCase{"NoTakenLine",
                    [](Board& b) {
                      const std::string record = ReadFile(b.RecordFile()).value_or("");
                      WriteFile(b.RecordFile(), record.substr(0, record.find("taken: ")));
                    },
                    "the delivery record is damaged at line 4: PAKLIST.DLV"},
        NothingCase{"Unreadable",
                    [](Board& b) {
                      fs::remove(b.RecordFile());
                      fs::create_directory(b.RecordFile());
                    },
                    "the delivery record can't be read: Path/File access error (75): "
                    "PAKLIST.DLV"}),
    [](const auto& info) { return std::string(info.param.label); });

// An undo that fails before its copy-back's swap takes nothing back: the
// list and its record stay for the next try.
TEST_F(UndoTest, FailureBeforeTheSwapKeepsTheDelivery) {
  ASSERT_NO_FATAL_FAILURE(Deliver());
  const std::string record = ReadFile(board_.RecordFile()).value_or("");
  // A folder where the backup goes: the backup can't be made.
  fs::remove(board_.OldFile());
  fs::create_directory(board_.OldFile());
  const ProgramRun undo = board_.Run(UndoArgs());
  fs::remove(board_.OldFile());
  EXPECT_EQ(undo.status, 4);
  EXPECT_THAT(undo.err, HasSubstr(": backup: "));
  // No stage's message, bell or exit screen: the backup's line alone.
  EXPECT_EQ(undo.out, Board::BackupLine() + "Access denied - C:\\FILES\\PAKLIST.OLD\n");
  EXPECT_TRUE(FileHolds(board_.DirectoryFile(), taken_));
  EXPECT_THAT(ReadFile(board_.ListFile()), Optional(list_));
  EXPECT_THAT(ReadFile(board_.RecordFile()), Optional(record));
  EXPECT_EQ(board_.Run(UndoArgs()).status, 0);
  EXPECT_TRUE(FileHolds(board_.DirectoryFile(), old_));
}

}  // namespace
}  // namespace paklist::testing
