// SPDX-License-Identifier: MIT
#include "services/folder_lock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "services/host_errors.h"
#include "services/host_paths.h"
#include "services/run_error.h"
#include "texts.h"

namespace paklist {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kRetry{20};

}  // namespace

void FolderLock::Acquire(std::string_view file_name, std::chrono::milliseconds patience) {
  watch_.Check();
  if (Held()) return;
  const std::string folder = FolderOf(names_.HostPath(file_name));
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) RaiseHostError(errno, folder);
  const Clock::time_point deadline = Clock::now() + patience;
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    if (err != EWOULDBLOCK && err != EINTR) {
      close(fd);
      RaiseHostError(err, folder);
    }
    if (Clock::now() >= deadline) {
      close(fd);
      RaiseError(error::kPermissionDenied, folder, std::string(texts::kLockedByAnotherRun));
    }
    if (watch_.Requested()) {
      close(fd);
      watch_.Check();
    }
    poll(nullptr, 0, static_cast<int>(kRetry.count()));
  }
  fd_ = fd;
}

void FolderLock::Release() {
  if (fd_ < 0) return;
  close(fd_);  // closing the last descriptor lets the lock go
  fd_ = -1;
}

}  // namespace paklist
