// SPDX-License-Identifier: MIT
#include "stage/node_lock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "services/host_paths.h"
#include "services/run_error.h"
#include "services/text.h"
#include "stage/stage_cause.h"
#include "texts/texts.h"

namespace paklist {
namespace {

// More than any holder's text: a host name has at most 64 bytes.
constexpr std::size_t kHolderLimit = 256;

std::string ThisHost() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "?";
  return name;
}

}  // namespace

std::string HolderText(std::string_view host, std::int64_t process) {
  return std::string(host) + " " + std::to_string(process) + "\n";
}

std::optional<LockHolder> ParseHolder(std::string_view text) {
  text = text.substr(0, text.find('\n'));
  const std::size_t blank = text.rfind(' ');
  if (blank == std::string_view::npos || blank == 0) return std::nullopt;
  const std::string_view process = text.substr(blank + 1);
  if (process.empty() ||
      !std::all_of(process.begin(), process.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return LockHolder{std::string(text.substr(0, blank)), std::string(process)};
}

// What a lock file made now is like: the directory file, so that every
// node's user who may use the directory may lock it; with no directory (a
// fresh board, one that rewrites it by remove and create) the folder it is
// made in. Of their bits it gets the owner's and group's read and write
// (FileSystem::OpenLockFile gives others none). Made once and never
// replaced, a lock file its owner may not write would stop every run
// after, so a read-only directory must not make one.
std::optional<FileStatus> NodeLock::MadeLike(const BoardFiles& board, const std::string& path) {
  std::optional<FileStatus> like;
  if (const std::optional<std::string> directory = names_.HostPathIfValid(board.Directory)) {
    const Look look = files_.LookAt(*directory, Links::kFollow);
    if (look.IsRegularFile()) like = look.status;
  }
  if (!like) {
    const Look folder = files_.LookAt(FolderOf(path), Links::kFollow);
    if (folder.IsFolder()) like = folder.status;
  }
  if (like) like->mode |= S_IRUSR | S_IWUSR;
  return like;
}

bool NodeLock::StillNamed(const std::string& path, LockFile& file) {
  const Look look = files_.LookAt(path, Links::kDontFollow);
  return look.IsRegularFile() && look.status.identity.SameFile(file.Identity());
}

void NodeLock::Acquire(const BoardFiles& board, std::chrono::milliseconds patience) {
  if (Held()) return;
  const std::string_view lock_name = TrimTrailingBlanks(board.Lock);
  const std::string path = names_.HostPath(lock_name);
  const std::optional<FileStatus> like = MadeLike(board, path);
  auto open = [&] { return NamedBy(lock_name, [&] { return files_.OpenLockFile(path, like); }); };
  std::unique_ptr<LockFile> file = open();

  const WaitClock::TimePoint start = clock_.Now();
  bool told = false;
  for (;;) {
    if (NamedBy(lock_name, [&] { return file->TryLock(); }) == LockAttempt::kTaken) {
      // A sysop who took the file for a stale one and removed it, while this
      // run waited on it: the next run made a new one, and locks that. Two
      // files would be two locks, so this one lets go and takes turns at
      // the file the name names now.
      if (NamedBy(lock_name, [&] { return StillNamed(path, *file); })) break;
      file.reset();
      file = open();
      continue;
    }
    const WaitClock::TimePoint now = clock_.Now();
    if (now - start >= patience) {
      // Linux does not say which process holds a record lock on a file of
      // another machine; the last holder says so itself, in the file.
      throw StageError(error::kPermissionDenied, StageCause::kLockBusy, path)
          .Named(lock_name)
          .Found(file->ReadHolder(kHolderLimit));
    }
    if (!told && now - start >= kNoticeAfter) {
      console_.PrintLine(texts::kWaitingForNode);
      told = true;
    }
    watch_.Check();
    clock_.Nap(kRetry);
  }
  held_ = std::move(file);
  held_path_ = path;
  held_name_ = lock_name;
  output_.Hold();
  NamedBy(lock_name, [&] { held_->WriteHolder(HolderText(ThisHost(), getpid())); });
}

void NodeLock::CheckStillHeld() {
  if (!held_) return;
  if (!NamedBy(held_name_, [&] { return StillNamed(held_path_, *held_); })) {
    throw StageError(error::kPermissionDenied, StageCause::kLockLost, held_path_).Named(held_name_);
  }
}

void NodeLock::Release() {
  if (!held_) return;
  held_.reset();
  output_.LetGo();
}

}  // namespace paklist
