// SPDX-License-Identifier: MIT
#include "services/temporary_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "services/host_errors.h"

namespace paklist {

// Creates a fresh file for writing, has its bytes forced to disk on request, and unlinks it on
// destruction unless placed_ is set; failures are raised with the target's path, not the temporary
// one.
TemporaryFile::TemporaryFile(std::string path, const std::string& target, mode_t mode,
                             FileSystem& files)
    : path_(std::move(path)) {
  // A leftover under this name would make O_EXCL fail with EEXIST; if it can't be removed, the
  // open reports that.
  unlink(path_.c_str());
  fd_ = Fd(open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
  if (!fd_.valid()) RaiseHostError(errno, target, files);
}

TemporaryFile::~TemporaryFile() {
  if (!placed_) unlink(path_.c_str());
}

void TemporaryFile::Sync(const std::string& target) {
  if (fsync(fd_.get()) != 0) RaiseHostError(errno, target);
}

void TemporaryFile::Flush(const std::string& target) {
  // Syncing needs the descriptor still open, so it comes before the close.
  Sync(target);
  if (int err = fd_.Close()) RaiseHostError(err, target);
}

}  // namespace paklist
