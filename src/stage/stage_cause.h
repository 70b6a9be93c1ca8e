// SPDX-License-Identifier: MIT
// Causes of failure that only this program names: its command line, its
// settings, the holder of its lock. They ride in RunError::tag(), so an
// error passes through the services, and is caught and named there, as any
// other does, and the log line still says what went wrong.
#ifndef PAKLIST_STAGE_STAGE_CAUSE_H_
#define PAKLIST_STAGE_STAGE_CAUSE_H_

#include <any>
#include <string>
#include <utility>

#include "services/run_error.h"

namespace paklist {

enum class StageCause {
  kNone,
  kNoConfigValue,         // the command line holds no "/CFG:"
  kConfigValueNotEnded,   // no option follows the "/CFG:" value, so it has no end
  kNoDoorInfoOption,      // the command line holds no "/DOR:"
  kBadLineEnds,           // a setting for line ends that is not one of its values
  kBadListForm,           // a setting for the list's form that is not one of its values
  kBadMatchRule,          // a setting for the match rule that is not one of its values
  kBadNameField,          // a setting for DOOR32.SYS's name that is not one of its values
  kLockBusy,              // another node's run kept the lock past the wait; found(): its text
  kDirectoryHardLinked,   // the directory file has another name, which its copy-back would split
  kFolderOpenToOthers,    // root's personal files folder, which others may write
  kFolderOwnerUnknown,    // the folder's owner has no account; found(): the user id
  kOwnerNotBecome,        // a run as root could not become the folder's owner; found(): the user
  kLinkedFolderNotRoots,  // a link from root's folder into one that is not root's alone
  kLockLost,              // the lock file's name no longer names the file the run locked
};

inline RunError StageError(int number, StageCause cause, std::string host_path = {}) {
  RunError error(number, std::move(host_path));
  error.Tagged(cause);
  return error;
}

[[noreturn]] inline void RaiseStageError(int number, StageCause cause, std::string host_path = {}) {
  throw StageError(number, cause, std::move(host_path));
}

inline StageCause StageCauseOf(const RunError& error) {
  const auto* cause = std::any_cast<StageCause>(&error.tag());
  return cause != nullptr ? *cause : StageCause::kNone;
}

}  // namespace paklist

#endif  // PAKLIST_STAGE_STAGE_CAUSE_H_
