// SPDX-License-Identifier: MIT
#include "services/durable_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

#include "services/fd.h"
#include "services/fd_io.h"
#include "services/host_errors.h"
#include "services/host_paths.h"
#include "services/posix_file_system.h"
#include "services/run_error.h"

namespace paklist {
namespace {

constexpr std::size_t kChunk = 8 << 20;  // between two looks at the break key
constexpr std::string_view kTemporarySuffix = ".paklist-tmp";

// The file a copy must really replace: a symbolic link is followed, so the
// board's link stays a link.
std::string RealTarget(const std::string& to) {
  struct stat info;
  if (lstat(to.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return to;
  std::unique_ptr<char, decltype(&std::free)> real(realpath(to.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : to;
}

// Copies every byte of `from` to `to`, in the kernel where it can.
void CopyBytes(int from, int to, const std::string& target, const BreakWatch& watch) {
  bool in_kernel = true;
  std::vector<char> buffer;
  for (;;) {
    watch.Check();
    if (in_kernel) {
      ssize_t copied = copy_file_range(from, nullptr, to, nullptr, kChunk, 0);
      if (copied > 0) continue;
      if (copied == 0) return;
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
        RaiseHostError(errno, target);
      }
      in_kernel = false;  // this pair of files can't: the plain way, from here on
      buffer.resize(1 << 20);
    }
    const ssize_t count = ReadSome(from, buffer.data(), buffer.size());
    if (count < 0) RaiseHostError(errno, target);
    if (count == 0) return;
    if (int err = WriteAll(to, std::string_view(buffer.data(), static_cast<std::size_t>(count)))) {
      RaiseHostError(err, target);
    }
  }
}

// A copy's temporary file: removed when it goes, unless it was renamed into
// place, so a copy that fails leaves nothing behind.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  ~TemporaryFile() {
    if (!placed_) unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const std::string& path() const { return path_; }
  void Placed() { placed_ = true; }

 private:
  std::string path_;
  bool placed_ = false;
};

[[noreturn]] void RaiseChanged(const std::string& target) {
  RaiseError(error::kPermissionDenied, target, ErrorCause::kTargetChanged);
}

FileIdentity IdentityOf(const Fd& fd, const std::string& path) {
  struct stat info;
  if (fstat(fd.get(), &info) != 0) RaiseHostError(errno, path);
  return StatusFrom(info).identity;
}

// Appends what was added to the old file (still open on `old`) after it
// had `size` bytes to the file now at `target`, and flushes it.
void CarryAppended(int old, off_t size, const std::string& target) {
  Fd out(open(target.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  if (!out.valid()) RaiseHostError(errno, target);
  std::vector<char> buffer(1 << 16);
  for (;;) {
    ssize_t count = pread(old, buffer.data(), buffer.size(), size);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) RaiseHostError(errno, target);
    if (count == 0) break;
    if (int err =
            WriteAll(out.get(), std::string_view(buffer.data(), static_cast<std::size_t>(count)))) {
      RaiseHostError(err, target);
    }
    size += count;
  }
  if (fsync(out.get()) != 0) RaiseHostError(errno, target);
}

}  // namespace

std::string TemporaryNameFor(const std::string& target) {
  std::string folder = FolderOf(target);
  std::string name = "." + BaseOf(target) + std::string(kTemporarySuffix);
  return folder == "/" ? "/" + name : folder + "/" + name;
}

void CopyFileDurably(const std::string& from, const std::string& to, const BreakWatch& watch,
                     const std::optional<FileIdentity>& unchanged) {
  watch.Check();
  Fd source(open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!source.valid()) RaiseHostError(errno, from);
  struct stat source_info;
  if (fstat(source.get(), &source_info) != 0) RaiseHostError(errno, from);
  if (!S_ISREG(source_info.st_mode)) RaiseError(error::kAccessError, from);

  const std::string target = RealTarget(to);
  struct stat target_info;
  const bool replacing = stat(target.c_str(), &target_info) == 0;
  if (!replacing && errno != ENOENT) RaiseHostError(errno, target);
  if (replacing) {
    if (!S_ISREG(target_info.st_mode)) RaiseError(error::kAccessError, target);
    if (target_info.st_dev == source_info.st_dev && target_info.st_ino == source_info.st_ino) {
      RaiseError(error::kAccessError, target);  // a file copied onto itself
    }
  }

  // The old file stays open, so whatever is written to it until the rename
  // can be seen.
  Fd old;
  if (unchanged) {
    old = Fd(open(target.c_str(), O_RDONLY | O_CLOEXEC));
    if (!old.valid() || IdentityOf(old, target) != *unchanged) RaiseChanged(target);
  }

  TemporaryFile temporary(TemporaryNameFor(target));
  // Whatever an earlier, killed copy left there goes first; O_EXCL then makes
  // sure the bytes go into a file of our own and not through a planted link.
  unlink(temporary.path().c_str());
  Fd copy(open(temporary.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
               replacing ? 0600 : 0666));
  if (!copy.valid()) RaiseHostError(errno, target);

  CopyBytes(source.get(), copy.get(), target, watch);
  if (replacing) {
    fchmod(copy.get(), target_info.st_mode & 07777);
    // Only root may give a file away; for anyone else the owner stays ours.
    if (fchown(copy.get(), target_info.st_uid, target_info.st_gid) != 0) {
      fchown(copy.get(), static_cast<uid_t>(-1), target_info.st_gid);
    }
  }
  if (fsync(copy.get()) != 0) RaiseHostError(errno, target);
  if (int err = copy.Close()) RaiseHostError(err, target);
  if (unchanged && IdentityOf(old, target) != *unchanged) RaiseChanged(target);
  if (rename(temporary.path().c_str(), target.c_str()) != 0) RaiseHostError(errno, target);
  temporary.Placed();
  if (unchanged) {
    const FileIdentity late = IdentityOf(old, target);
    if (late != *unchanged) {
      if (late.size < unchanged->size) RaiseChanged(target);  // cut, not appended to
      CarryAppended(old.get(), unchanged->size, target);
    }
  }

  Fd folder(open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) RaiseHostError(errno, target);
  // Some file systems can't flush a folder (EINVAL); the rename is then as
  // durable as they make it.
  if (fsync(folder.get()) != 0 && errno != EINVAL) RaiseHostError(errno, target);
}

}  // namespace paklist
