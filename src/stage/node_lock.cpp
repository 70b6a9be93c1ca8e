// SPDX-License-Identifier: MIT
#include "stage/node_lock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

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

void NodeLock::Acquire(const BoardFiles& board, std::chrono::milliseconds patience) {
  if (Held()) return;
  const std::string_view lock_name = TrimTrailingBlanks(board.Lock);
  // Made like the directory file, so that every node's user who may use the
  // directory may lock it.
  std::optional<FileStatus> like;
  if (const std::optional<std::string> directory = names_.HostPathIfValid(board.Directory)) {
    const Look look = files_.LookAt(*directory, Links::kFollow);
    if (look.IsRegularFile()) like = look.status;
  }
  // Made once and never replaced, a lock file its owner may not write would
  // stop every run after; a read-only directory must not make one.
  if (like) like->mode |= S_IRUSR | S_IWUSR;
  const std::string path = names_.HostPath(lock_name);
  std::unique_ptr<LockFile> file =
      NamedBy(lock_name, [&] { return files_.OpenLockFile(path, like); });

  const WaitClock::TimePoint start = clock_.Now();
  bool told = false;
  while (NamedBy(lock_name, [&] { return file->TryLock(); }) == LockAttempt::kBusy) {
    const WaitClock::TimePoint now = clock_.Now();
    if (now - start >= patience) {
      // Linux does not say which process holds a record lock on a file of
      // another machine; the holder says so itself, in the file.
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
  output_.Hold();
  NamedBy(lock_name, [&] { held_->WriteHolder(HolderText(ThisHost(), getpid())); });
}

void NodeLock::Release() {
  if (!held_) return;
  held_.reset();
  output_.LetGo();
}

}  // namespace paklist
