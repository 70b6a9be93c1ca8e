// SPDX-License-Identifier: MIT
#include "services/durable_copy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "services/fd.h"
#include "services/fd_io.h"
#include "services/host_errors.h"
#include "services/host_paths.h"
#include "services/run_error.h"
#include "services/temporary_file.h"

namespace paklist {
namespace {

constexpr std::size_t kChunk = std::size_t{8} << 20;  // between two looks at the break key
constexpr std::string_view kTemporarySuffix = ".paklist-tmp";
constexpr std::string_view kSwappedOutSuffix = ".paklist-swap";

// The longest name a folder of Linux's own file systems (ext4, XFS, Btrfs,
// tmpfs) and of NFS and SMB takes, in bytes.
constexpr std::size_t kLongestName = 255;

// FNV-1a, 64 bits: the same for a name in every version of the program, so
// a run finds what an older one left.
std::uint64_t NameHash(std::string_view name) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3u;
  }
  return hash;
}

// ".NAME" and the suffix beside `target`. Where that is longer than a name
// may be, NAME is cut and a hash of all of it takes the cut's place: each
// target keeps one name of its own, which the next copy finds again.
std::string Beside(const std::string& target, std::string_view suffix) {
  const std::string folder = FolderOf(target);
  const std::string base = BaseOf(target);
  std::string name = "." + base;
  if (name.size() + suffix.size() > kLongestName) {
    char hash[18];
    std::snprintf(hash, sizeof hash, "~%016" PRIx64, NameHash(base));
    name.resize(kLongestName - suffix.size() - (sizeof hash - 1));
    name += hash;
  }
  name += suffix;
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// The file a copy onto someone else's file must really replace: a symbolic
// link is followed, so their link stays a link.
std::string RealTarget(const std::string& to) {
  struct stat info;
  if (lstat(to.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return to;
  std::unique_ptr<char, decltype(&std::free)> real(realpath(to.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : to;
}

struct stat StatOf(const Fd& fd, const std::string& path) {
  struct stat info;
  if (fstat(fd.get(), &info) != 0) RaiseHostError(errno, path);
  return info;
}

// The source, open for reading; it must be a regular file. Opened without
// waiting: a FIFO would hold the open until a writer came.
Fd OpenSource(const std::string& from, struct stat& info) {
  Fd source(open(from.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!source.valid()) RaiseHostError(errno, from);
  info = StatOf(source, from);
  if (!S_ISREG(info.st_mode)) RaiseError(error::kAccessError, from, ErrorCause::kNotRegularFile);
  return source;
}

// Copies every byte of `from` to `to`, in the kernel where it can.
void CopyBytes(int from, int to, const std::string& target, const BreakWatch& watch) {
  bool in_kernel = true;
  std::vector<char> buffer;
  for (;;) {
    watch.Check();
    if (in_kernel) {
      const ssize_t copied = copy_file_range(from, nullptr, to, nullptr, kChunk, 0);
      if (copied > 0) continue;
      if (copied == 0) return;
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
        RaiseHostError(errno, target);
      }
      in_kernel = false;  // this pair of files can't: the plain way, from here on
      buffer.resize(std::size_t{1} << 20);
    }
    const ssize_t count = ReadSome(from, buffer.data(), buffer.size());
    if (count < 0) RaiseHostError(errno, target);
    if (count == 0) return;
    if (int err = WriteAll(to, std::string_view(buffer.data(), static_cast<std::size_t>(count)))) {
      RaiseHostError(err, target);
    }
  }
}

// The owner and group of `like`, where the process may set them: only root
// may give a file away; anyone else may at least set a group of its own.
void TakeOwner(const Fd& fd, const struct stat& like) {
  if (fchown(fd.get(), like.st_uid, like.st_gid) != 0) {
    fchown(fd.get(), static_cast<uid_t>(-1), like.st_gid);
  }
}

// Whether an attribute that can't be set may be left behind: one the file
// system does not keep, or one only the system may set (a security label).
// An ACL, which grants or withholds access, is never left behind.
bool MayLeaveAttribute(std::string_view name, int err) {
  if (err == ENOTSUP) return !name.starts_with("system.posix_acl");
  return (err == EPERM || err == EACCES) &&
         (name.starts_with("security.") || name.starts_with("trusted."));
}

// Every extended attribute of `from` (ACLs among them) set on `to` too.
void CopyAttributes(const std::string& from_path, const Fd& to, const std::string& target) {
  Fd from(open(from_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!from.valid()) RaiseHostError(errno, target);
  std::vector<char> names;
  for (;;) {
    const ssize_t size = flistxattr(from.get(), nullptr, 0);
    if (size < 0 && errno == ENOTSUP) return;  // the file system keeps none
    if (size < 0) RaiseHostError(errno, target);
    names.resize(static_cast<std::size_t>(size));
    const ssize_t got = flistxattr(from.get(), names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      break;
    }
    if (errno != ERANGE) RaiseHostError(errno, target);  // grew meanwhile: ask again
  }
  std::vector<char> value;
  for (std::size_t at = 0; at < names.size();) {
    const std::string name(names.data() + at);
    at += name.size() + 1;
    const ssize_t size = fgetxattr(from.get(), name.c_str(), nullptr, 0);
    if (size < 0) RaiseHostError(errno, target);
    value.resize(static_cast<std::size_t>(size));
    const ssize_t got = fgetxattr(from.get(), name.c_str(), value.data(), value.size());
    if (got < 0) RaiseHostError(errno, target);
    if (fsetxattr(to.get(), name.c_str(), value.data(), static_cast<std::size_t>(got), 0) != 0 &&
        !MayLeaveAttribute(name, errno)) {
      RaiseHostError(errno, target);
    }
  }
}

[[noreturn]] void RaiseChanged(const std::string& target) {
  RaiseError(error::kPermissionDenied, target, ErrorCause::kTargetChanged);
}

// What is at `path` now, or nothing.
std::optional<FileIdentity> IdentityAt(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  return IdentityOf(info);
}

// The two names trade files in one step; false where the file system can't
// (NFS and SMB, older kernels).
bool Exchange(const std::string& a, const std::string& b, const std::string& target) {
  if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return true;
  if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) return false;
  RaiseHostError(errno, target);
}

// Whether the first `size` bytes of the file at `path` are the bytes of the
// file at `copy`, which holds exactly `size`.
bool StartsWithCopy(const std::string& path, const std::string& copy, off_t size) {
  if (copy.empty()) return false;
  Fd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  Fd copied(open(copy.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info;
  if (!file.valid() || !copied.valid() || fstat(copied.get(), &info) != 0 || info.st_size != size) {
    return false;
  }
  constexpr off_t kBlock = off_t{1} << 16;
  std::vector<char> one(static_cast<std::size_t>(kBlock));
  std::vector<char> other(one.size());
  for (off_t at = 0; at < size;) {
    const auto want = static_cast<std::size_t>(std::min(size - at, kBlock));
    const ssize_t got = pread(file.get(), one.data(), want, at);
    if (got <= 0 || pread(copied.get(), other.data(), static_cast<std::size_t>(got), at) != got ||
        std::memcmp(one.data(), other.data(), static_cast<std::size_t>(got)) != 0) {
      return false;
    }
    at += got;
  }
  return true;
}

// Appends the bytes of `old` from `from_size` on to the file at `target`,
// and flushes it. False when `target` is not, or no longer, the file `ours`.
bool CarryAppended(const std::string& old, off_t from_size, const std::string& target,
                   const FileIdentity& ours) {
  Fd in(open(old.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) RaiseHostError(errno, target);
  Fd out(open(target.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  if (!out.valid()) RaiseHostError(errno, target);
  if (!IdentityOf(StatOf(out, target)).SameFile(ours)) return false;
  std::vector<char> buffer(std::size_t{1} << 16);
  for (off_t at = from_size;;) {
    const ssize_t count = pread(in.get(), buffer.data(), buffer.size(), at);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) RaiseHostError(errno, target);
    if (count == 0) break;
    if (int err =
            WriteAll(out.get(), std::string_view(buffer.data(), static_cast<std::size_t>(count)))) {
      RaiseHostError(err, target);
    }
    at += count;
  }
  if (fsync(out.get()) != 0) RaiseHostError(errno, target);
  // Replaced while the lines went in, the file they went into has no name.
  const std::optional<FileIdentity> now = IdentityAt(target);
  return now && now->SameFile(ours);
}

// Makes the new file look as the replaced one did: its owner (where the
// process may set it), its extended attributes and ACLs, and its mode.
void DressLike(const Fd& fd, const std::string& target, const struct stat& target_info) {
  TakeOwner(fd, target_info);
  CopyAttributes(target, fd, target);
  // After the ACL: setting the mode also sets the ACL's mask, as it was.
  fchmod(fd.get(), target_info.st_mode & 07777);
}

}  // namespace

void FlushFolder(const std::string& target) {
  Fd folder(open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) RaiseHostError(errno, target);
  // Some file systems can't flush a folder (EINVAL); the rename is then as
  // durable as they make it.
  if (fsync(folder.get()) != 0 && errno != EINVAL) RaiseHostError(errno, target);
}

std::string TemporaryNameFor(const std::string& target) { return Beside(target, kTemporarySuffix); }

std::string SwappedOutNameFor(const std::string& target) {
  return Beside(target, kSwappedOutSuffix);
}

void CopyDurably(const std::string& from, const std::string& to, const BreakWatch& watch) {
  watch.Check();
  struct stat source_info;
  Fd source = OpenSource(from, source_info);
  struct stat target_info;
  if (lstat(to.c_str(), &target_info) == 0) {
    if (S_ISDIR(target_info.st_mode)) RaiseError(error::kAccessError, to);
    if (IdentityOf(target_info).SameFile(IdentityOf(source_info))) {
      RaiseError(error::kAccessError, to);  // a file copied onto itself
    }
  } else if (errno != ENOENT) {
    RaiseHostError(errno, to);
  }

  TemporaryFile copy(TemporaryNameFor(to), to, 0600);
  CopyBytes(source.get(), copy.fd().get(), to, watch);
  TakeOwner(copy.fd(), source_info);
  fchmod(copy.fd().get(), source_info.st_mode & 07777);
  copy.Flush(to);
  // A link at `to` is replaced by the rename itself, never written through.
  if (rename(copy.path().c_str(), to.c_str()) != 0) RaiseHostError(errno, to);
  copy.Placed();
  FlushFolder(to);
}

void ReplaceDurably(const std::string& from, const std::string& to, const AsRead& read,
                    const BreakWatch& watch) {
  watch.Check();
  struct stat source_info;
  Fd source = OpenSource(from, source_info);
  const std::string target = RealTarget(to);
  struct stat target_info;
  if (stat(target.c_str(), &target_info) != 0) {
    if (errno == ENOENT) RaiseChanged(target);  // its owner removed it
    RaiseHostError(errno, target);
  }
  if (!S_ISREG(target_info.st_mode)) RaiseError(error::kAccessError, target);
  if (IdentityOf(target_info).SameFile(IdentityOf(source_info))) {
    RaiseError(error::kAccessError, target);  // a file copied onto itself
  }
  // As DOS's COPY onto a read-only file: nobody may write it, so it stays.
  if ((target_info.st_mode & 0222) == 0) RaiseError(error::kAccessError, target);
  if (IdentityOf(target_info) != read.identity) RaiseChanged(target);

  // A copy, never `from` itself under a second name: whatever writes
  // `from` in place later (an older program that empties it) would write
  // the target too.
  const std::string swapped = SwappedOutNameFor(target);
  {
    TemporaryFile copy(TemporaryNameFor(target), target, 0600);
    CopyBytes(source.get(), copy.fd().get(), target, watch);
    DressLike(copy.fd(), target, target_info);
    copy.Flush(target);
    // The last look is at what the path holds now, right before the swap.
    if (IdentityAt(target) != read.identity) RaiseChanged(target);
    if (rename(copy.path().c_str(), swapped.c_str()) != 0) RaiseHostError(errno, target);
    copy.Placed();
  }
  // From here on the file at `swapped` is removed only while it is known to
  // be ours as we made it, or the one that was read: anything else there
  // may hold what its owner wrote, and stays (LeftBehind finds it).
  const std::optional<FileIdentity> ours = IdentityAt(swapped);
  if (!ours) RaiseChanged(target);
  const auto remove_if_ours = [&] {
    if (IdentityAt(swapped) == ours) unlink(swapped.c_str());
  };
  if (!Exchange(swapped, target, target)) {
    if (IdentityAt(target) != read.identity) {
      remove_if_ours();
      RaiseChanged(target);
    }
    if (rename(swapped.c_str(), target.c_str()) != 0) {
      const int err = errno;
      remove_if_ours();
      RaiseHostError(err, target);
    }
    FlushFolder(target);
    return;
  }

  const std::optional<FileIdentity> out = IdentityAt(swapped);
  const bool scanned = out && out->SameFile(read.identity);
  const bool untouched = scanned && *out == read.identity;
  // Grown, and what it held before is still what was read: lines
  // appended in the last instant. A file rewritten and grown is not.
  const bool appended = scanned && !untouched && out->size > read.identity.size &&
                        StartsWithCopy(swapped, read.copy, read.identity.size);
  if (!untouched && !appended) {
    // Not the file that was read, or rewritten since: it goes back, and our
    // copy, now at the swapped-out name, goes.
    if (!Exchange(swapped, target, target)) RaiseHostError(EINVAL, target);
    remove_if_ours();
    FlushFolder(target);
    RaiseChanged(target);
  }
  if (appended && !CarryAppended(swapped, read.identity.size, target, *ours)) {
    // The owner has put a file of its own in place of ours meanwhile, made
    // from ours: the lines it appended before stay beside it, where
    // LeftBehind finds them.
    FlushFolder(target);
    return;
  }
  const std::optional<FileIdentity> left = IdentityAt(swapped);
  if (left && left->SameFile(read.identity)) {
    unlink(swapped.c_str());  // the file that was read, which the caller backed up
  }
  FlushFolder(target);
}

std::optional<std::string> SwappedOutLeftBeside(const std::string& to) {
  const std::string swapped = SwappedOutNameFor(RealTarget(to));
  struct stat info;
  if (lstat(swapped.c_str(), &info) != 0) return std::nullopt;
  return swapped;
}

}  // namespace paklist
