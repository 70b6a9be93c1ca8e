// SPDX-License-Identifier: MIT
#include "directory/rotation.h"

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "directory/folder_owner.h"
#include "services/text.h"
#include "services/text_input.h"
#include "stage/command_shell.h"
#include "stage/commit.h"
#include "stage/diagnostics.h"
#include "stage/stage_cause.h"
#include "texts/texts.h"

namespace paklist {
namespace {

// How long a run waits for the run of another node to finish with the
// directory.
constexpr std::chrono::seconds kLockPatience{30};

// Whether the two files hold the same bytes.
bool SameBytes(FileSystem& files, const std::string& a, const std::string& b) {
  if (!files.LookAt(a, Links::kFollow).IsRegularFile() ||
      !files.LookAt(b, Links::kFollow).IsRegularFile()) {
    return false;
  }
  const std::unique_ptr<InputFile> first = files.OpenInput(a);
  const std::unique_ptr<InputFile> second = files.OpenInput(b);
  std::array<char, std::size_t{64} * 1024> one;
  std::array<char, std::size_t{64} * 1024> other;
  for (;;) {
    const std::size_t count = first->Read(one.data(), one.size());
    std::size_t got = 0;
    while (got < count) {
      const std::size_t more = second->Read(other.data() + got, count - got);
      if (more == 0) return false;
      got += more;
    }
    if (count == 0) return second->Read(other.data(), other.size()) == 0;
    if (std::string_view(one.data(), count) != std::string_view(other.data(), count)) return false;
  }
}

// A run killed while it swapped PAKLIST.NEW in leaves the file it swapped
// out beside the directory. When that file is the directory as that run
// read it (PAKLIST.OLD) or its own copy (PAKLIST.NEW), nothing is lost and
// it goes. Anything else may hold what the board wrote: it stays, and the
// run stops until the sysop has looked.
void CheckNothingLeftBehind(RunContext& run) {
  DosNames& names = run.services.names;
  FileSystem& files = run.services.files;
  const BoardFiles& board = run.state.Files;
  const std::optional<std::string> directory = names.HostPathIfValid(board.Directory);
  if (!directory) return;  // nothing can stand beside it: the backup's copy says why
  const std::optional<std::string> left = files.LeftBehind(*directory);
  if (!left) return;
  for (const std::string& work_file : {board.OldDirectory, board.NewDirectory}) {
    const std::optional<std::string> copy = names.HostPathIfValid(work_file);
    if (copy && SameBytes(files, *left, *copy)) {
      // A dry run removes nothing; a run would, and go on.
      if (run.state.Mode != RunMode::kDryRun) files.Remove(*left);
      return;
    }
  }
  RaiseError(error::kPermissionDenied, *left, ErrorCause::kSwappedOutLeft);
}

// The copy-back gives the directory's name a new file: another name of the
// old one would keep the old file, and what the board wrote through that
// name would never be read again. A symbolic link is followed, and the
// file it names replaced, so it stays whole.
void CheckOneName(RunContext& run) {
  const std::string& directory = run.state.Files.Directory;
  const std::optional<std::string> path = run.services.names.HostPathIfValid(directory);
  if (!path) return;  // the backup's copy says why
  const Look look = run.services.files.LookAt(*path, Links::kFollow);
  if (look.IsRegularFile() && look.status.names > 1) {
    throw StageError(error::kAccessError, StageCause::kDirectoryHardLinked, *path).Named(directory);
  }
}

}  // namespace

void BackUpDirectory(RunContext& run) {
  run.failure.ArmStage(RunStage::kBackup);
  const BoardFiles& files = run.state.Files;
  // The directory only where one file answers its name, the work files only
  // as spelled: an upload can take the place of neither.
  files.SettleSpellings(run.services.names);
  // From here on, a run as root works in another user's folder as that user.
  WorkAsFolderOwner(run);
  // A dry run writes nothing, and so takes no turn: it only looks for what
  // would stop a run here.
  const bool dry_run = run.state.Mode == RunMode::kDryRun;
  // Runs for other nodes wait from here until this one's copy-back is done:
  // they share PAKLIST.NEW and PAKLIST.OLD.
  if (!dry_run) run.services.lock.Acquire(files, kLockPatience);
  CheckOneName(run);
  CheckNothingLeftBehind(run);
  if (dry_run) {
    // The copy's source, looked at as the copy would read it, so a
    // directory that can't be read fails here as it would in a run.
    TextInput directory = run.services.text_files.OpenInput(files.Directory, LineEnds::kFirstEnd);
    directory.Close();
    return;
  }
  run.services.console.PrintLine(
      Join({texts::kCopying, files.Directory, texts::kTo, files.OldDirectory}));
  // A backup that can't begin stops the run here, before any of the scan's
  // files is opened. Its bytes and their flush go on while the scan reads.
  run.backup.emplace(run.services.shell.StartCopy(Join(
      {texts::kCopyCommand, CommandWord(files.Directory), " ", CommandWord(files.OldDirectory)})));
}

void AwaitBackup(RunContext& run) {
  if (!run.backup) return;
  const std::optional<RunStage> beside = run.failure.Armed();
  run.failure.ArmStage(RunStage::kBackup);
  // Awaited once: a copy that failed is not awaited again on the way out.
  RunningCopy copy = std::move(*run.backup);
  run.backup.reset();
  copy.Finish();
  run.finished_backup.emplace(std::move(copy));
  if (beside) run.failure.ArmStage(*beside);
}

std::ostream& LogAfterBackup(RunContext& run) {
  AwaitBackup(run);
  return run.services.diagnostics;
}

void CopyBackDirectory(RunContext& run) {
  run.failure.ArmStage(RunStage::kCopyBack);
  const RunState& state = run.state;
  const BoardFiles& files = state.Files;
  run.services.console.PrintLine(Join({texts::kCopying, files.NewDirectory, " ", files.Directory}));
  // The board may use the directory while the scan runs. A line it added
  // after the scan read the file would be wiped out by the copy, so a
  // directory that changed since the scan opened it is left as it is.
  // PAKLIST.OLD holds what the scan read, unless the board wrote the
  // directory between the backup and the scan; then lines appended in the
  // last instant are not told from a rewrite, and the directory stays.
  const AsRead read{state.DirectoryIdentity,
                    run.services.names.HostPathIfValid(files.OldDirectory).value_or("")};
  // The new directory was written as PAKLIST.NEW was: the COPY completes it.
  ReplacingCopy copy =
      run.services.shell.StartReplace(Join({texts::kCopyCommand, CommandWord(files.NewDirectory),
                                            " ", CommandWord(files.Directory)}),
                                      read, std::move(run.scan->copy_back));
  // A lock file removed while this run held it may have let the next run in
  // beside it, to mark entries of its own in the same directory: then this
  // one replaces nothing.
  run.services.lock.CheckStillHeld();
  try {
    copy.Swap();
  } catch (const RunError& failure) {
    // Put back, but the run's own file, which the board wrote while it was
    // the directory, stays beside it.
    if (!failure.found().empty()) {
      WriteNotice(run.services.diagnostics, StageName(RunStage::kCopyBack),
                  texts::kLeftBesideDirectory, failure.found());
    }
    throw;
  }
  // The commit. Until here a failure or a break leaves the directory as the
  // board left it, and the list goes; from here on the entries are marked
  // taken, so the list stays, and what is left can only be done as well as
  // it can.
  Commit(run);
  for (const RunError& failure : copy.Finish()) NoteAfterCommit(run, failure);
  AfterCommit(run, [&] { copy.Answer(); });
  AfterCommit(run, [&] { run.services.lock.Release(); });
}

}  // namespace paklist
