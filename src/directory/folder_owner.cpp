// SPDX-License-Identifier: MIT
#include "directory/folder_owner.h"

#include <sys/stat.h>

#include <optional>
#include <string>

#include "services/host_paths.h"
#include "services/run_error.h"
#include "services/text.h"
#include "stage/stage_cause.h"

namespace paklist {
namespace {

constexpr uid_t kRoot = 0;

// A folder root may work in: its own, which nobody else may write (a group
// or others could put a link there at any moment).
bool RootsAlone(const FileStatus& folder) {
  return folder.owner == kRoot && (folder.mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The copy-back's names stand beside the file a symbolic link at the
// directory's name leads to, so its folder is written as well. As root,
// that folder must be root's alone too; a user the run became may write
// there only what that user may.
void CheckLinkedFolder(RunContext& run, const std::string& lock_folder,
                       const FileStatus& personal_files) {
  const std::string& directory = run.state.Files.Directory;
  std::optional<Look> seen;
  const std::optional<std::string> path = run.services.names.HostPathIfValid(directory, seen);
  if (!path) return;  // the backup's copy says why
  // No link at the directory's name, beside the lock: the folder is the
  // one just checked, and there is nothing to resolve.
  if (seen && seen->status.type != FileType::kLink && FolderOf(*path) == lock_folder) return;
  const std::optional<std::string> real = run.services.files.ResolvedPath(*path);
  if (!real) return;  // missing: the backup's copy says so
  const std::string folder = FolderOf(*real);
  const Look look = run.services.files.LookAt(folder, Links::kFollow);
  if (!look.IsFolder() || look.status.identity.SameFile(personal_files.identity)) return;
  if (!RootsAlone(look.status)) {
    throw StageError(error::kPermissionDenied, StageCause::kLinkedFolderNotRoots, folder)
        .Named(directory);
  }
}

void BecomeOwner(RunContext& run, const std::string& folder, uid_t owner) {
  const std::string& written = run.state.PersonalFilesPath;
  const std::optional<Account> account = run.services.identity.AccountOf(owner);
  // Without its entry the user's groups are not known, and a group made up
  // for it (the folder's, say) could let the run do what the user may not.
  // A folder of a user with no account is more likely a removed user's.
  if (!account) {
    throw StageError(error::kPermissionDenied, StageCause::kFolderOwnerUnknown, folder)
        .Named(written)
        .Found(std::to_string(owner));
  }
  try {
    run.services.identity.Become(*account);
  } catch (RunError& failure) {
    failure.Named(written).Located(folder).Tagged(StageCause::kOwnerNotBecome);
    failure.Found(account->name);
    throw;
  }
}

}  // namespace

void WorkAsFolderOwner(RunContext& run) {
  if (run.services.identity.User() != kRoot) return;  // the kernel holds it to its own rights
  const std::optional<std::string> lock =
      run.services.names.HostPathIfValid(TrimTrailingBlanks(run.state.Files.Lock));
  if (!lock) return;  // the lock's open says why
  // The folder the work files and the lock go in, whatever links lead to
  // it: the folder they are really made in.
  const std::string folder = FolderOf(*lock);
  const Look look = run.services.files.LookAt(folder, Links::kFollow);
  if (!look.IsFolder()) return;  // the lock's open says what is wrong
  if (look.status.owner != kRoot) {
    BecomeOwner(run, folder, look.status.owner);
    return;
  }
  if (!RootsAlone(look.status)) {
    throw StageError(error::kPermissionDenied, StageCause::kFolderOpenToOthers, folder)
        .Named(run.state.PersonalFilesPath);
  }
  CheckLinkedFolder(run, folder, look.status);
}

}  // namespace paklist
