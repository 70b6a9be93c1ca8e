// SPDX-License-Identifier: MIT
// What FileSystem promises, held to both file systems with the same cases:
// the machine's on a real folder, and the one in memory that the run tests
// hand the run. A case that passes for one and fails for the other is a
// drift of the memory file system, and the run tests would be checking a
// program that does not exist. What only Linux can show (hard links, files
// of another user, extended attributes, locks across processes, a full
// disk) is in posix_file_system_test.cpp.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "services/durable_copy.h"
#include "services/file_system.h"
#include "services/run_error.h"
#include "support/memory_file_system.h"
#include "support/real_file_system.h"
#include "support/temp_dir.h"
#include "support/traced_run.h"

namespace paklist {
namespace {

using namespace std::string_literals;
using ::testing::AnyOf;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Optional;

// What an operation raised, for cases that check more than the number.
struct Raised {
  int number = 0;  // 0: it did not raise
  ErrorCause cause = ErrorCause::kNone;
  std::string host_path;
};

// A Replace through all of its steps, as the copy-back makes it: what
// Finish could not do is raised, the first of it.
void ReplaceAll(FileSystem& files, const std::string& from, const std::string& to,
                const AsRead& read) {
  const std::unique_ptr<Replacement> replacement = files.Replace(from, to, read);
  replacement->Swap();
  const std::vector<RunError> left = replacement->Finish();
  if (!left.empty()) throw left.front();
}

// A copy begun and finished at once.
void CopyNow(FileSystem& files, const std::string& from, const std::string& to) {
  files.BeginCopy(from, to)->Finish();
}

Raised RaisedBy(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const RunError& error) {
    return {error.number(), error.cause(), error.host_path()};
  }
  return {};
}

// --- The two file systems, and how a test sets the scene on each ------------

// The machine's file system in a scratch folder.
class PosixBackend {
 public:
  PosixBackend() { chmod(temp_.path().c_str(), 0755); }

  FileSystem& files() { return real_.files; }
  const std::string& Root() const { return temp_.path(); }

  void Write(const std::string& path, std::string_view bytes) { testing::WriteFile(path, bytes); }
  // At the file's end, as a board adds a line: the file stays the same one.
  void Append(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
  }
  std::optional<std::string> Read(const std::string& path) { return testing::ReadFile(path); }
  void MakeFolder(const std::string& path) { std::filesystem::create_directories(path); }
  void MakeLink(const std::string& path, const std::string& target) {
    std::filesystem::create_symlink(target, path);
  }
  // Something that is neither a file, a folder nor a link: a FIFO.
  void MakeSpecial(const std::string& path) { mkfifo(path.c_str(), 0644); }
  // A link to a device that never ends.
  void MakeDeviceLink(const std::string& path) { MakeLink(path, "/dev/zero"); }
  void SetMode(const std::string& path, mode_t mode) { chmod(path.c_str(), mode); }
  std::vector<std::string> Names(const std::string& folder) { return testing::ListFolder(folder); }

  // Why a Replace can't be stopped at its swap here, or nothing.
  static std::string WhyNoSwapStop() { return testing::TracingRefusal(); }
  // Replaces `to` by `from`, `to` as it is now, its bytes in `copy`;
  // `change` runs right before the swap: the Replace runs in a process of
  // its own, stopped at the system call that swaps.
  Raised ReplaceChangedBeforeTheSwap(const std::string& from, const std::string& to,
                                     const std::string& copy, const std::function<void()>& change) {
    bool changed = false;
    const testing::TracedRun traced =
        testing::TraceProgram(PAKLIST_REPLACE_PROBE, {from, to, copy}, {}, "replacing\n",
                              [&](const testing::SyscallStop& stop) {
                                if (!changed && stop.index > 0 && stop.number == SYS_renameat2 &&
                                    (stop.args[4] & RENAME_EXCHANGE) != 0) {
                                  change();
                                  changed = true;
                                }
                                return testing::TraceAction::kContinue;
                              });
    EXPECT_TRUE(changed) << "the Replace swapped nothing";
    EXPECT_EQ(traced.run.status, 0) << traced.run.err;
    std::istringstream said(traced.run.out.substr(traced.run.out.find('\n') + 1));
    Raised raised;
    int cause = 0;
    if (said >> raised.number >> cause) raised.cause = static_cast<ErrorCause>(cause);
    return raised;
  }

 private:
  testing::TempDir temp_;
  testing::RealFileSystem real_;
};

// The file system in memory, with a folder of its own to work in.
class MemoryBackend {
 public:
  MemoryBackend() {
    files_.MakeFolder(kRoot);
    files_.SetCurrentFolder(kRoot);
  }

  FileSystem& files() { return files_; }
  const std::string& Root() const { return kRoot; }

  void Write(const std::string& path, std::string_view bytes) { files_.WriteFile(path, bytes); }
  void Append(const std::string& path, std::string_view bytes) {
    files_.WriteFile(path, files_.ReadFile(path).value_or("") + std::string(bytes));
  }
  std::optional<std::string> Read(const std::string& path) { return files_.ReadFile(path); }
  void MakeFolder(const std::string& path) { files_.MakeFolder(path); }
  void MakeLink(const std::string& path, const std::string& target) {
    files_.MakeLink(path, target);
  }
  void MakeSpecial(const std::string& path) { files_.MakeSpecial(path); }
  void MakeDeviceLink(const std::string& path) {
    files_.MakeSpecial("/dev/zero");
    files_.MakeLink(path, "/dev/zero");
  }
  void SetMode(const std::string& path, mode_t mode) { files_.SetMode(path, mode); }
  std::vector<std::string> Names(const std::string& folder) { return files_.Names(folder); }

  static std::string WhyNoSwapStop() { return {}; }
  Raised ReplaceChangedBeforeTheSwap(const std::string& from, const std::string& to,
                                     const std::string& copy, const std::function<void()>& change) {
    const AsRead read{files_.LookAt(to, Links::kFollow).status.identity, copy};
    files_.BeforeNextSwap(change);
    Raised raised = RaisedBy([&] { ReplaceAll(files_, from, to, read); });
    raised.host_path.clear();  // the traced one says only its number and cause
    return raised;
  }

 private:
  inline static const std::string kRoot = "/scratch";
  testing::MemoryFileSystem files_;
};

// Every byte value, and the ones a text reader would act on in the middle.
std::string BinaryBytes() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  return bytes + "\r\n\x1a\0 end"s;
}

template <typename Backend>
class FileSystemContract : public ::testing::Test {
 protected:
  std::string Path(std::string_view relative) const {
    return relative.empty() ? backend_.Root() : backend_.Root() + "/" + std::string(relative);
  }
  FileSystem& files() { return backend_.files(); }
  Look LookAt(std::string_view relative, Links links = Links::kFollow) {
    return files().LookAt(Path(relative), links);
  }
  mode_t ModeOf(std::string_view relative) { return LookAt(relative).status.mode; }
  FileIdentity IdentityOf(std::string_view relative) { return LookAt(relative).status.identity; }
  std::optional<std::string> Read(std::string_view relative) {
    return backend_.Read(Path(relative));
  }
  void Write(std::string_view relative, std::string_view bytes) {
    backend_.Write(Path(relative), bytes);
  }
  std::vector<std::string> Names(std::string_view folder = {}) {
    return backend_.Names(Path(folder));
  }

  Backend backend_;
};

using Backends = ::testing::Types<PosixBackend, MemoryBackend>;

class BackendNames {
 public:
  template <typename T>
  static std::string GetName(int) {
    return std::is_same_v<T, PosixBackend> ? "Posix" : "Memory";
  }
};

TYPED_TEST_SUITE(FileSystemContract, Backends, BackendNames);

// --- Looks ------------------------------------------------------------------

TYPED_TEST(FileSystemContract, LooksSeeLinksOnlyWhenAskedTo) {
  this->Write("file.txt", "x");
  this->backend_.MakeLink(this->Path("link"), "file.txt");
  this->backend_.MakeFolder(this->Path("folder"));
  this->backend_.MakeSpecial(this->Path("fifo"));
  EXPECT_EQ(this->LookAt("link", Links::kDontFollow).status.type, FileType::kLink);
  EXPECT_TRUE(this->LookAt("link", Links::kFollow).IsRegularFile());
  EXPECT_TRUE(this->LookAt("folder").IsFolder());
  EXPECT_EQ(this->LookAt("fifo").status.type, FileType::kOther);
  EXPECT_EQ(this->LookAt("none").error, ENOENT);
  EXPECT_EQ(this->LookAt("none/x").error, ENOENT);
  EXPECT_EQ(this->LookAt("file.txt/x").error, ENOTDIR);
  EXPECT_EQ(this->LookAt("link").status.identity, this->LookAt("file.txt").status.identity);
}

TYPED_TEST(FileSystemContract, ResolvedPathFollowsEveryLinkOnTheWay) {
  this->backend_.MakeFolder(this->Path("store/deep"));
  this->Write("store/deep/file.txt", "x");
  this->backend_.MakeLink(this->Path("to-store"), "store");
  this->backend_.MakeLink(this->Path("store/deep/link"), "../deep/./file.txt");
  this->backend_.MakeLink(this->Path("chain"), "to-store/deep/link");
  this->backend_.MakeLink(this->Path("dangling"), "store/none");
  const std::optional<std::string> root = this->files().ResolvedPath(this->Path(""));
  ASSERT_TRUE(root);
  const std::string file = *root + "/store/deep/file.txt";
  EXPECT_THAT(this->files().ResolvedPath(this->Path("chain")), Optional(file));
  EXPECT_THAT(this->files().ResolvedPath(this->Path("to-store/./deep/../deep/file.txt")),
              Optional(file));
  EXPECT_THAT(this->files().ResolvedPath(this->Path("to-store")), Optional(*root + "/store"));
  EXPECT_EQ(this->files().ResolvedPath(this->Path("none")), std::nullopt);
  EXPECT_EQ(this->files().ResolvedPath(this->Path("dangling")), std::nullopt);
}

TYPED_TEST(FileSystemContract, AFolderReadGivesItsNamesOrWhyNot) {
  this->Write("folder/a", "a");
  this->Write("folder/.hidden", "h");
  this->backend_.MakeFolder(this->Path("folder/sub"));
  this->Write("folder/sub/deeper", "d");
  std::vector<std::string> names;
  const auto keep = [&](std::string_view name) { names.emplace_back(name); };
  EXPECT_EQ(this->files().ReadFolder(this->Path("folder"), keep), 0);
  std::sort(names.begin(), names.end());
  EXPECT_THAT(names, ElementsAre(".hidden", "a", "sub"));
  EXPECT_EQ(this->files().ReadFolder(this->Path("none"), keep), ENOENT);
  EXPECT_EQ(this->files().ReadFolder(this->Path("folder/a"), keep), ENOTDIR);
  EXPECT_EQ(names.size(), 3u);
}

// --- Opening ----------------------------------------------------------------

enum class Open { kInput, kOutput, kLockFile };

struct OpenCase {
  const char* name;
  Open open;
  const char* file;
  int error;
  ErrorCause cause = ErrorCause::kNone;
};

TYPED_TEST(FileSystemContract, AFailedOpenRaisesTheNumberOfWhatWentWrong) {
  this->Write("file.txt", "text\r\n");
  this->backend_.MakeFolder(this->Path("folder"));
  this->backend_.MakeSpecial(this->Path("fifo"));
  this->backend_.MakeLink(this->Path("fifo-link"), "fifo");
  this->backend_.MakeDeviceLink(this->Path("zero"));
  const OpenCase cases[] = {
      {"MissingFile", Open::kInput, "missing.txt", error::kFileNotFound},
      {"MissingFolder", Open::kInput, "nope/file.txt", error::kPathNotFound},
      {"MissingFolderOutput", Open::kOutput, "nope/file.txt", error::kPathNotFound},
      {"MissingFolderLockFile", Open::kLockFile, "nope/PAKLIST.LCK", error::kPathNotFound},
      {"FileAsFolder", Open::kInput, "file.txt/x", error::kPathNotFound},
      {"FileAsFolderOutput", Open::kOutput, "file.txt/x", error::kPathNotFound},
      // Opening a FIFO for reading would wait for a writer; a device may
      // never end. Neither is opened.
      {"Folder", Open::kInput, "folder", error::kAccessError, ErrorCause::kNotRegularFile},
      {"Fifo", Open::kInput, "fifo", error::kAccessError, ErrorCause::kNotRegularFile},
      {"LinkToAFifo", Open::kInput, "fifo-link", error::kAccessError, ErrorCause::kNotRegularFile},
      {"Device", Open::kInput, "zero", error::kAccessError, ErrorCause::kNotRegularFile},
      {"FolderOutput", Open::kOutput, "folder", error::kAccessError},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = this->Path(c.file);
    const Raised raised = RaisedBy([&] {
      switch (c.open) {
        case Open::kInput: this->files().OpenInput(path); return;
        case Open::kOutput: this->files().OpenOutput(path, std::nullopt); return;
        case Open::kLockFile: this->files().OpenLockFile(path, std::nullopt); return;
      }
    });
    EXPECT_EQ(raised.number, c.error);
    EXPECT_EQ(raised.cause, c.cause);
    EXPECT_EQ(raised.host_path, path);
  }
  EXPECT_THAT(this->Names(), ElementsAre("fifo", "fifo-link", "file.txt", "folder", "zero"));
}

// A look taken at a regular file spares the look before the open, and only
// that: what stands at the path when it is opened is checked all the same,
// so a folder, FIFO or link put there since is refused, and nothing waits.
TYPED_TEST(FileSystemContract, AnInputSeenAsAFileIsCheckedAsItIsOpened) {
  this->backend_.MakeSpecial(this->Path("fifo"));
  const std::pair<const char*, std::function<void(const std::string&)>> kinds[] = {
      {"Folder", [&](const std::string& path) { this->backend_.MakeFolder(path); }},
      {"Fifo", [&](const std::string& path) { this->backend_.MakeSpecial(path); }},
      {"LinkToAFifo", [&](const std::string& path) { this->backend_.MakeLink(path, "fifo"); }},
  };
  for (const auto& [name, make] : kinds) {
    SCOPED_TRACE(name);
    const std::string path = this->Path(name);
    this->Write(name, "a file as it was seen\r\n");
    const Look seen = this->files().LookAt(path, Links::kDontFollow);
    ASSERT_TRUE(seen.IsRegularFile());
    this->files().Remove(path);
    make(path);
    const Raised raised = RaisedBy([&] { this->files().OpenInput(path, seen); });
    EXPECT_EQ(raised.number, error::kAccessError);
    EXPECT_EQ(raised.cause, ErrorCause::kNotRegularFile);
  }
  this->Write("file", "bytes");
  const std::string path = this->Path("file");
  std::unique_ptr<InputFile> in =
      this->files().OpenInput(path, this->files().LookAt(path, Links::kDontFollow));
  std::string read(16, '\0');
  read.resize(in->Read(read.data(), read.size()));
  EXPECT_EQ(read, "bytes");
}

TYPED_TEST(FileSystemContract, ReadsBackWhatWasWrittenAndTheFileItIs) {
  this->Write("out.bin", std::string(5000, 'o'));  // cut to what is written
  std::unique_ptr<OutputFile> out = this->files().OpenOutput(this->Path("out.bin"), std::nullopt);
  out->Write(BinaryBytes());
  out->Finish("tail");
  std::unique_ptr<InputFile> in = this->files().OpenInput(this->Path("out.bin"));
  std::string read(8192, '\0');
  read.resize(in->Read(read.data(), read.size()));
  EXPECT_EQ(read, BinaryBytes() + "tail");
  EXPECT_EQ(in->Read(read.data(), read.size()), 0u);
  EXPECT_EQ(in->Identity(), this->IdentityOf("out.bin"));
}

// A file open for reading goes on reading the bytes it was opened on after
// its name has been given to another.
TYPED_TEST(FileSystemContract, AnOpenInputKeepsItsFileWhenTheNameMoves) {
  this->Write("file.txt", "first");
  this->Write("next.txt", "second");
  std::unique_ptr<InputFile> in = this->files().OpenInput(this->Path("file.txt"));
  const FileIdentity opened = in->Identity();
  this->files().MoveIntoPlace(this->Path("next.txt"), this->Path("file.txt"));
  std::string read(64, '\0');
  read.resize(in->Read(read.data(), read.size()));
  EXPECT_EQ(read, "first");
  EXPECT_EQ(in->Identity(), opened);
  EXPECT_FALSE(this->IdentityOf("file.txt").SameFile(opened));
}

// A file of our own is written over rather than replaced, and holds only what
// this writing put there, whether it finished or was given up half way.
TYPED_TEST(FileSystemContract, OutputWritesOverItsOwnFileAndKeepsOnlyWhatWasWritten) {
  for (const bool finished : {false, true}) {
    SCOPED_TRACE(finished ? "finished" : "given up");
    this->Write("work", std::string(100000, 'o'));
    const FileIdentity before = this->IdentityOf("work");
    {
      std::unique_ptr<OutputFile> out = this->files().OpenOutput(this->Path("work"), 0640);
      out->Write("new");
      if (finished) out->Finish(" end");
    }
    EXPECT_TRUE(this->IdentityOf("work").SameFile(before));
    EXPECT_THAT(this->Read("work"), Optional(finished ? "new end"s : "new"s));
    EXPECT_EQ(this->ModeOf("work"), 0640u);
  }
}

TYPED_TEST(FileSystemContract, OutputReplacesALinkAndWhatIsNotARegularFile) {
  this->Write("elsewhere.txt", "not to be touched");
  this->backend_.MakeLink(this->Path("link"), "elsewhere.txt");
  this->backend_.MakeSpecial(this->Path("fifo"));
  for (const char* name : {"link", "fifo"}) {
    SCOPED_TRACE(name);
    this->files().OpenOutput(this->Path(name), 0640)->Finish("ours");
    EXPECT_TRUE(this->LookAt(name, Links::kDontFollow).IsRegularFile());
    EXPECT_THAT(this->Read(name), Optional("ours"s));
    EXPECT_EQ(this->ModeOf(name), 0640u);
  }
  EXPECT_THAT(this->Read("elsewhere.txt"), Optional("not to be touched"s));
}

// --- Removing and moving ----------------------------------------------------

TYPED_TEST(FileSystemContract, RemoveTakesTheNameOnly) {
  this->Write("a.txt", "a");
  this->Write("target.txt", "t");
  this->backend_.MakeLink(this->Path("link"), "target.txt");
  this->backend_.MakeFolder(this->Path("folder"));
  this->files().Remove(this->Path("a.txt"));
  this->files().Remove(this->Path("link"));
  this->files().Remove(this->Path("missing.txt"));  // nothing there is no failure
  this->files().Remove(this->Path("nope/missing.txt"));
  EXPECT_EQ(RaisedBy([&] { this->files().Remove(this->Path("folder")); }).number,
            error::kAccessError);
  EXPECT_THAT(this->Names(), ElementsAre("folder", "target.txt"));
}

TYPED_TEST(FileSystemContract, MoveIntoPlaceTakesTheNameOfWhatWasThere) {
  this->Write("new", "new bytes");
  this->Write("old", "old bytes");
  const FileIdentity moved = this->IdentityOf("new");
  this->files().MoveIntoPlace(this->Path("new"), this->Path("old"));
  EXPECT_THAT(this->Read("old"), Optional("new bytes"s));
  EXPECT_TRUE(this->IdentityOf("old").SameFile(moved));
  EXPECT_THAT(this->Names(), ElementsAre("old"));

  this->backend_.MakeFolder(this->Path("folder"));
  const auto move = [&](const char* from, const char* to) {
    return RaisedBy([&] { this->files().MoveIntoPlace(this->Path(from), this->Path(to)); });
  };
  EXPECT_EQ(move("missing", "old").number, error::kFileNotFound);
  EXPECT_EQ(move("old", "nope/old").number, error::kPathNotFound);
  EXPECT_EQ(move("old", "folder").number, error::kAccessError);
  EXPECT_THAT(this->Names(), ElementsAre("folder", "old"));
}

// --- The copies ---------------------------------------------------------------

template <typename Backend>
class Copies : public FileSystemContract<Backend> {
 protected:
  void SetUp() override {
    this->Write("src.bin", BinaryBytes());
    this->backend_.SetMode(this->Path("src.bin"), 0600);
    this->Write("dst.bin", "old content that is longer than nothing");
    this->backend_.SetMode(this->Path("dst.bin"), 0754);
  }

  // A Replace through its steps; here Finish finds everything to do.
  void Replace(std::string_view from, std::string_view to, const AsRead& read) {
    ReplaceAll(this->files(), this->Path(from), this->Path(to), read);
  }
  AsRead AsNow(std::string_view relative) { return {this->IdentityOf(relative), ""}; }
};

TYPED_TEST_SUITE(Copies, Backends, BackendNames);

TYPED_TEST(Copies, CopyMakesAWorkFileWithTheSourcesModeAndLeavesNoTemporaryFile) {
  CopyNow(this->files(), this->Path("src.bin"), this->Path("dst.bin"));
  EXPECT_THAT(this->Read("dst.bin"), Optional(BinaryBytes()));
  EXPECT_EQ(this->ModeOf("dst.bin"), 0600u);
  EXPECT_FALSE(this->IdentityOf("dst.bin").SameFile(this->IdentityOf("src.bin")));
  EXPECT_THAT(this->Names(), ElementsAre("dst.bin", "src.bin"));
}

// A copy holds its source as it was when it began, whatever is added to it
// while the copy is under way; dropped unfinished, it leaves the target as
// it was and nothing beside it. (Large enough for the machine's file system
// to copy it beside its caller, in a thread of its own.)
TYPED_TEST(Copies, ACopyUnderWayHoldsItsSourceAsItBeganAndLeavesNothingHalfDone) {
  std::string source;
  while (source.size() < (std::size_t{1} << 20)) source += BinaryBytes();
  for (const bool finished : {false, true}) {
    SCOPED_TRACE(finished ? "finished" : "dropped");
    this->Write("src.bin", source);
    std::unique_ptr<CopyUnderWay> copy =
        this->files().BeginCopy(this->Path("src.bin"), this->Path("dst.bin"));
    this->backend_.Append(this->Path("src.bin"), "a line added meanwhile\r\n");
    if (finished) {
      copy->Finish();
      EXPECT_TRUE(this->Read("dst.bin") == source) << "not the source as the copy began";
    } else {
      // Dropped, it may have been in place already: the target is then the
      // whole copy, and otherwise untouched.
      copy.reset();
      EXPECT_THAT(this->Read("dst.bin"),
                  AnyOf(Optional("old content that is longer than nothing"s), Optional(source)));
    }
    EXPECT_THAT(this->Names(), ElementsAre("dst.bin", "src.bin"));
  }
}

TYPED_TEST(Copies, CopyMakesAMissingTarget) {
  CopyNow(this->files(), this->Path("src.bin"), this->Path("new.bin"));
  EXPECT_THAT(this->Read("new.bin"), Optional(BinaryBytes()));
  EXPECT_THAT(this->Names(), ElementsAre("dst.bin", "new.bin", "src.bin"));
}

// What a copy killed half way left under the temporary name goes with the
// next copy to the same target.
TYPED_TEST(Copies, ACopyRemovesWhatAKilledCopyLeft) {
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "Replace" : "Copy");
    this->backend_.Write(TemporaryNameFor(this->Path("dst.bin")), "half a copy");
    if (replace) {
      this->Replace("src.bin", "dst.bin", this->AsNow("dst.bin"));
    } else {
      CopyNow(this->files(), this->Path("src.bin"), this->Path("dst.bin"));
    }
    EXPECT_THAT(this->Read("dst.bin"), Optional(BinaryBytes()));
    EXPECT_THAT(this->Names(), ElementsAre("dst.bin", "src.bin"));
  }
}

TYPED_TEST(Copies, CopyReplacesALinkAtAWorkFileInsteadOfWritingThroughIt) {
  this->Write("elsewhere.txt", "not to be touched");
  this->backend_.MakeLink(this->Path("link"), "elsewhere.txt");
  CopyNow(this->files(), this->Path("src.bin"), this->Path("link"));
  EXPECT_TRUE(this->LookAt("link", Links::kDontFollow).IsRegularFile());
  EXPECT_THAT(this->Read("link"), Optional(BinaryBytes()));
  EXPECT_THAT(this->Read("elsewhere.txt"), Optional("not to be touched"s));
}

// A replace begun before its source is written gets the source's bytes as
// they are written, and is then as a Replace makes it; dropped unfinished
// it leaves nothing beside the target, which stays as it was.
TYPED_TEST(Copies, BegunReplaceIsWrittenAsItsSourceIsAndLeavesNothingBeside) {
  const std::string old = *this->Read("dst.bin");
  for (const bool completed : {true, false}) {
    SCOPED_TRACE(completed ? "completed" : "dropped");
    std::unique_ptr<BegunReplacement> begun = this->files().BeginReplace(this->Path("dst.bin"));
    std::unique_ptr<OutputFile> work =
        this->files().OpenOutputFor(this->Path("work.bin"), std::nullopt, *begun);
    const std::string bytes = BinaryBytes();
    const std::string_view view = bytes;
    work->Write(view.substr(0, 100));
    work->Finish(view.substr(100));
    if (completed) {
      begun->Complete(this->Path("work.bin"), this->AsNow("dst.bin"));
      begun->Swap();
      EXPECT_THAT(begun->Finish(), IsEmpty());
    }
    begun.reset();
    EXPECT_THAT(this->Read("dst.bin"), Optional(completed ? bytes : old));
    EXPECT_EQ(this->ModeOf("dst.bin"), 0754u);
    EXPECT_THAT(this->Read("work.bin"), Optional(bytes));
    EXPECT_THAT(this->Names(), ElementsAre("dst.bin", "src.bin", "work.bin"));
    this->Write("dst.bin", old);
    this->backend_.SetMode(this->Path("dst.bin"), 0754);
  }
}

// The new file is a copy with the old one's mode: `from` stays a file of its
// own, as it was, so that nothing that writes it later writes `to` too.
TYPED_TEST(Copies, ReplaceKeepsTheModeAndLeavesTheSourceItsOwnAndNothingBeside) {
  const FileIdentity work = this->IdentityOf("src.bin");
  this->Replace("src.bin", "dst.bin", this->AsNow("dst.bin"));
  EXPECT_THAT(this->Read("dst.bin"), Optional(BinaryBytes()));
  EXPECT_EQ(this->ModeOf("dst.bin"), 0754u);
  EXPECT_FALSE(this->IdentityOf("dst.bin").SameFile(work));
  EXPECT_EQ(this->IdentityOf("src.bin"), work);
  EXPECT_EQ(this->ModeOf("src.bin"), 0600u);
  EXPECT_THAT(this->Names(), ElementsAre("dst.bin", "src.bin"));
  EXPECT_EQ(this->files().LeftBehind(this->Path("dst.bin")), std::nullopt);
}

TYPED_TEST(Copies, ReplaceFollowsALinkAndKeepsIt) {
  this->backend_.MakeLink(this->Path("link"), "dst.bin");
  this->Replace("src.bin", "link", this->AsNow("dst.bin"));
  EXPECT_EQ(this->LookAt("link", Links::kDontFollow).status.type, FileType::kLink);
  EXPECT_THAT(this->Read("dst.bin"), Optional(BinaryBytes()));
  EXPECT_EQ(this->files().LeftBehind(this->Path("link")), std::nullopt);
}

// A target that is no longer as it was read is left as it is, whatever
// became of it: written, grown, replaced by another file, or removed.
TYPED_TEST(Copies, ReplaceLeavesATargetChangedSinceItWasReadAlone) {
  struct ChangeCase {
    const char* name;
    std::function<void()> change;
    std::optional<std::string> left;  // what the target holds afterwards
  };
  const std::string old = "old content that is longer than nothing";
  const ChangeCase cases[] = {
      {"Rewritten",
       [&] { this->files().OpenOutput(this->Path("dst.bin"), std::nullopt)->Finish("theirs"); },
       "theirs"},
      {"Grown",
       [&] {
         std::unique_ptr<OutputFile> out = this->files().OpenOutput(this->Path("dst.bin"), 0754);
         out->Finish(old + "a line\r\n");
       },
       old + "a line\r\n"},
      {"ReplacedByAnother",
       [&] {
         this->Write("other", old);
         this->files().MoveIntoPlace(this->Path("other"), this->Path("dst.bin"));
       },
       old},
      {"Removed", [&] { this->files().Remove(this->Path("dst.bin")); }, std::nullopt},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    this->Write("dst.bin", old);
    const AsRead read = this->AsNow("dst.bin");
    c.change();
    const Raised raised = RaisedBy([&] { this->Replace("src.bin", "dst.bin", read); });
    EXPECT_EQ(raised.number, error::kPermissionDenied);
    EXPECT_EQ(raised.cause, ErrorCause::kTargetChanged);
    EXPECT_EQ(raised.host_path, this->Path("dst.bin"));
    EXPECT_EQ(this->Read("dst.bin"), c.left);
    EXPECT_EQ(this->files().LeftBehind(this->Path("dst.bin")), std::nullopt);
  }
}

TYPED_TEST(Copies, ReplaceLeavesAFileNobodyMayWriteAlone) {
  this->backend_.SetMode(this->Path("dst.bin"), 0444);
  EXPECT_EQ(RaisedBy([&] { this->Replace("src.bin", "dst.bin", this->AsNow("dst.bin")); }).number,
            error::kAccessError);
  EXPECT_THAT(this->Read("dst.bin"), Optional("old content that is longer than nothing"s));
  EXPECT_THAT(this->Names(), ElementsAre("dst.bin", "src.bin"));
}

struct CopyFailure {
  const char* name;
  const char* from;
  const char* to;
  int error;
  ErrorCause cause = ErrorCause::kNone;
};

TYPED_TEST(Copies, AFailedCopyLeavesTheTargetAsItWasAndNoTemporaryFile) {
  this->backend_.MakeFolder(this->Path("folder"));
  this->backend_.MakeSpecial(this->Path("fifo"));
  this->backend_.MakeDeviceLink(this->Path("zero"));
  const std::vector<std::string> before = this->Names();
  const CopyFailure cases[] = {
      {"MissingSource", "nope.bin", "dst.bin", error::kFileNotFound},
      {"MissingSourceFolder", "nope/a.bin", "dst.bin", error::kPathNotFound},
      {"SourceIsFolder", "folder", "dst.bin", error::kAccessError, ErrorCause::kNotRegularFile},
      {"SourceIsFifo", "fifo", "dst.bin", error::kAccessError, ErrorCause::kNotRegularFile},
      {"SourceIsDevice", "zero", "dst.bin", error::kAccessError, ErrorCause::kNotRegularFile},
      {"TargetIsFolder", "src.bin", "folder", error::kAccessError},
      {"OntoItself", "dst.bin", "dst.bin", error::kAccessError},
      {"TargetFolderMissing", "src.bin", "nope/dst.bin", error::kPathNotFound},
  };
  for (const CopyFailure& c : cases) {
    SCOPED_TRACE(c.name);
    const Raised raised =
        RaisedBy([&] { CopyNow(this->files(), this->Path(c.from), this->Path(c.to)); });
    EXPECT_EQ(raised.number, c.error);
    EXPECT_EQ(raised.cause, c.cause);
    EXPECT_THAT(this->Read("dst.bin"), Optional("old content that is longer than nothing"s));
    EXPECT_EQ(this->ModeOf("dst.bin"), 0754u);
    EXPECT_EQ(this->Names(), before);
    EXPECT_THAT(this->Names("folder"), IsEmpty());
  }
}

TYPED_TEST(Copies, AFailedReplaceLeavesTheTargetAsItWas) {
  this->backend_.MakeFolder(this->Path("folder"));
  this->backend_.MakeSpecial(this->Path("fifo"));
  const std::vector<std::string> before = this->Names();
  const CopyFailure cases[] = {
      {"MissingSource", "nope.bin", "dst.bin", error::kFileNotFound},
      {"SourceIsFifo", "fifo", "dst.bin", error::kAccessError, ErrorCause::kNotRegularFile},
      {"TargetIsFolder", "src.bin", "folder", error::kAccessError, ErrorCause::kNotRegularFile},
      {"TargetIsFifo", "src.bin", "fifo", error::kAccessError, ErrorCause::kNotRegularFile},
      {"OntoItself", "dst.bin", "dst.bin", error::kAccessError},
  };
  for (const CopyFailure& c : cases) {
    SCOPED_TRACE(c.name);
    const Raised raised = RaisedBy([&] { this->Replace(c.from, c.to, this->AsNow(c.to)); });
    EXPECT_EQ(raised.number, c.error);
    EXPECT_EQ(raised.cause, c.cause);
    EXPECT_THAT(this->Read("dst.bin"), Optional("old content that is longer than nothing"s));
    EXPECT_EQ(this->Names(), before);
  }
}

// Until its swap a Replace has changed nothing: dropped, it leaves the
// target as it was and nothing beside it; a target written in between is
// seen at the swap, and left as written.
TYPED_TEST(Copies, ReplaceChangesNothingBeforeItsSwap) {
  const std::string old = "old content that is longer than nothing";
  {
    const std::unique_ptr<Replacement> dropped =
        this->files().Replace(this->Path("src.bin"), this->Path("dst.bin"), this->AsNow("dst.bin"));
    EXPECT_THAT(this->Read("dst.bin"), Optional(old));
  }
  EXPECT_THAT(this->Read("dst.bin"), Optional(old));
  EXPECT_THAT(this->Names(), ElementsAre("dst.bin", "src.bin"));

  std::unique_ptr<Replacement> replacement =
      this->files().Replace(this->Path("src.bin"), this->Path("dst.bin"), this->AsNow("dst.bin"));
  this->Write("dst.bin", "theirs");
  const Raised raised = RaisedBy([&] { replacement->Swap(); });
  replacement.reset();
  EXPECT_EQ(raised.number, error::kPermissionDenied);
  EXPECT_EQ(raised.cause, ErrorCause::kTargetChanged);
  EXPECT_THAT(this->Read("dst.bin"), Optional("theirs"s));
  EXPECT_THAT(this->Names(), ElementsAre("dst.bin", "src.bin"));
}

// Written in the instant between the last look and the swap, where no look
// can see it: lines only appended then are carried over to the new file, and
// anything else brings the target back as it was written.
TYPED_TEST(Copies, ReplaceKeepsWhatWasWrittenRightBeforeTheSwap) {
  if (const std::string why = TypeParam::WhyNoSwapStop(); !why.empty()) {
    GTEST_SKIP() << "can't stop a Replace at its swap: " << why;
  }
  struct WriteCase {
    const char* name;
    std::string written;  // the whole target, as the write leaves it
    bool carried;         // over to the new file
  };
  const std::string old = "old line\r\n";
  const WriteCase cases[] = {
      {"LineAppended", old + "appended line\r\n", true},
      {"RewrittenAndGrown", "rewritten line\r\n" + old, false},
      {"RewrittenInPlace", "OLD LINE\r\n", false},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    this->Write("dst.bin", old);
    this->Write("copy.bin", old);
    const Raised raised = this->backend_.ReplaceChangedBeforeTheSwap(
        this->Path("src.bin"), this->Path("dst.bin"), this->Path("copy.bin"),
        [&] { this->Write("dst.bin", c.written); });
    if (c.carried) {
      EXPECT_EQ(raised.number, 0);
      EXPECT_THAT(this->Read("dst.bin"), Optional(BinaryBytes() + "appended line\r\n"));
    } else {
      EXPECT_EQ(raised.number, error::kPermissionDenied);
      EXPECT_EQ(raised.cause, ErrorCause::kTargetChanged);
      EXPECT_THAT(this->Read("dst.bin"), Optional(c.written));
    }
    EXPECT_EQ(this->files().LeftBehind(this->Path("dst.bin")), std::nullopt);
    EXPECT_THAT(this->Names(), ElementsAre("copy.bin", "dst.bin", "src.bin"));
  }
}

// What a Replace that was killed left swapped out beside its target, found
// by the target's name or a link's.
TYPED_TEST(Copies, LeftBehindFindsTheFileSwappedOut) {
  this->backend_.MakeLink(this->Path("link"), "dst.bin");
  this->backend_.Write(SwappedOutNameFor(this->Path("dst.bin")), "swapped out");
  EXPECT_THAT(this->files().LeftBehind(this->Path("dst.bin")),
              Optional(SwappedOutNameFor(this->Path("dst.bin"))));
  EXPECT_THAT(this->files().LeftBehind(this->Path("link")),
              Optional(SwappedOutNameFor(this->Path("dst.bin"))));
  EXPECT_EQ(this->files().LeftBehind(this->Path("src.bin")), std::nullopt);
}

// --- The lock file ------------------------------------------------------------

// The lock belongs to the open file: two opens are two holders, as two runs
// are.
TYPED_TEST(FileSystemContract, ASecondHolderFindsTheLockBusyUntilTheFirstLetsGo) {
  const std::string path = this->Path("PAKLIST.LCK");
  std::unique_ptr<LockFile> first = this->files().OpenLockFile(path, std::nullopt);
  std::unique_ptr<LockFile> second = this->files().OpenLockFile(path, std::nullopt);
  EXPECT_EQ(first->TryLock(), LockAttempt::kTaken);
  EXPECT_EQ(first->TryLock(), LockAttempt::kTaken);  // its own lock again
  EXPECT_EQ(second->TryLock(), LockAttempt::kBusy);
  first->WriteHolder("node1 100\n");
  EXPECT_EQ(second->ReadHolder(256), "node1 100\n");
  EXPECT_EQ(second->ReadHolder(5), "node1");
  first.reset();
  EXPECT_EQ(second->TryLock(), LockAttempt::kTaken);
  // What a holder writes replaces what the one before wrote, however long.
  second->WriteHolder("n 2\n");
  EXPECT_THAT(this->Read("PAKLIST.LCK"), Optional("n 2\n"s));
  EXPECT_THAT(this->Names(), ElementsAre("PAKLIST.LCK"));
}

TYPED_TEST(FileSystemContract, AMissingLockFileIsMadeWithTheBitsOfItsModel) {
  FileStatus like;
  like.mode = 0640;
  like.owner = geteuid();
  like.group = getegid();
  this->files().OpenLockFile(this->Path("PAKLIST.LCK"), like);
  EXPECT_TRUE(this->LookAt("PAKLIST.LCK", Links::kDontFollow).IsRegularFile());
  EXPECT_EQ(this->ModeOf("PAKLIST.LCK"), 0640u);
  EXPECT_THAT(this->Names(), ElementsAre("PAKLIST.LCK"));
}

// Of an existing lock file's bits only what others may do goes: anyone who
// may read it could hold a read lock and stall every run.
TYPED_TEST(FileSystemContract, AnExistingLockFileKeepsAllButOthersBitsAndWhatItHolds) {
  this->Write("PAKLIST.LCK", "old 1\n");
  this->backend_.SetMode(this->Path("PAKLIST.LCK"), 0666);
  FileStatus like;
  like.mode = 0600;
  std::unique_ptr<LockFile> lock = this->files().OpenLockFile(this->Path("PAKLIST.LCK"), like);
  EXPECT_EQ(this->ModeOf("PAKLIST.LCK"), 0660u);
  EXPECT_EQ(lock->ReadHolder(256), "old 1\n");
}

// What stands at the lock file's name and is no lock file is never opened
// for writing, and says what it is.
TYPED_TEST(FileSystemContract, WhatIsNoLockFileIsRefusedAtTheLockFilesName) {
  struct LockCase {
    const char* name;
    std::function<void(const std::string&)> make;
    ErrorCause cause;
  };
  this->Write("other", "keep");
  const LockCase cases[] = {
      {"LinkToAFile", [&](const std::string& path) { this->backend_.MakeLink(path, "other"); },
       ErrorCause::kLockFileIsLink},
      {"DanglingLink", [&](const std::string& path) { this->backend_.MakeLink(path, "nowhere"); },
       ErrorCause::kLockFileIsLink},
      {"Folder", [&](const std::string& path) { this->backend_.MakeFolder(path); },
       ErrorCause::kLockFileIsFolder},
      {"Fifo", [&](const std::string& path) { this->backend_.MakeSpecial(path); },
       ErrorCause::kLockFileNotPlain},
  };
  for (const LockCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = this->Path(c.name);
    c.make(path);
    const Raised raised = RaisedBy([&] { this->files().OpenLockFile(path, std::nullopt); });
    EXPECT_EQ(raised.number, error::kAccessError);
    EXPECT_EQ(raised.cause, c.cause);
    EXPECT_THAT(this->Read("other"), Optional("keep"s));
  }
}

}  // namespace
}  // namespace paklist
