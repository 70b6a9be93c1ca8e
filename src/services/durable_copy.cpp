// SPDX-License-Identifier: MIT
// The durable copies of PosixFileSystem. What happens, in which order, and
// why:
//
// Copy, onto a file of the program's own (BeginCopy, then Finish):
//   1. The source is looked at, opened without waiting and checked to be a
//      regular file (a FIFO would hold the open, a device may act on it).
//   2. A new file is made beside the target (.NAME.paklist-tmp) and gets
//      the source's owner and bits. All of this raises at once.
//   3. A thread of its own, with every signal blocked, copies the bytes the
//      source held when it was opened, flushes them, renames the new file
//      over the target (a link there is replaced, never written through)
//      and flushes the folder, while the caller goes on: the old target's
//      blocks are freed there, not in the caller's time. Dropping the copy
//      stops it between chunks, and its new file goes, unless it is in
//      place already. A source under 256 KiB, one that tells no size, and a
//      copy whose thread can't be started are copied and put in place at
//      once instead, in the caller's thread, raising what fails there.
//   4. Finish waits for the thread's work (a signal ends the wait, so a
//      break is seen) and raises what it met. The thread itself ends when
//      the copy is dropped.
//
// Replace, onto someone else's file, in three steps, so that the caller
// sees the one instant at which the target is replaced:
//   Prepare (PosixFileSystem::Replace). The source is opened as above. The
//      target is looked at (a link followed), then opened once, without
//      waiting, and checked to be the regular file that was read; every
//      later read of it goes through that descriptor, never through its
//      name. The new file is made beside it, dressed as it (owner, extended
//      attributes and ACLs, then the mode) and flushed. Nothing has changed:
//      a failure or a break here leaves the target as it was.
//   Swap. The last look at the break, then at the target. The new file goes
//      to .NAME.paklist-swap and trades places with the target in one step
//      (RENAME_EXCHANGE). What came out must be the file that was read,
//      untouched or only grown by lines whose bytes before them are still
//      the copy's; those lines are carried over to the new file. Anything
//      else, and a carry that fails, is exchanged back and the new file
//      goes. Should its owner have written the new file meanwhile, only
//      lines appended after its bytes (still those of the source) are
//      carried to the end of the file put back, and it goes then; else it
//      stays, and the failure names it. Only when the exchange back fails
//      does the new file stay the target, with what came out left beside it
//      for its owner. Where the file system
//      can't exchange, the last look comes right before a plain rename.
//      From the exchange on nothing looks at the break or allocates: the
//      step runs to its end, so that returning means replaced.
//   Begun (PosixFileSystem::BeginReplace), for a source still being
//      written: the new file is made at once and gets each of the source's
//      bytes as they are written (OpenOutputFor), so the source is never
//      read back. What fails meanwhile is kept, and the new file goes at
//      once (on a full disk the source gets its room). Where the file system
//      clones (a clone of the target into the new file is tried, and
//      undone; not on ext2/3/4 or tmpfs, which never clone), the bytes are
//      not taken: Complete clones the source. Complete is then Prepare
//      without the copy, raising what was kept after the target's own
//      checks; a new file that does not hold what the source holds is
//      copied again from it.
//   Finish. What came out is removed when it is the file that was read (the
//      caller keeps a copy of it); then the folder is flushed, once for the
//      swap and the removal both. Nothing raises here: the target is
//      replaced, and what fails is handed back.
//
// LeftBehind finds a .NAME.paklist-swap that a stopped Replace left.
#include "services/durable_copy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "services/fd.h"
#include "services/fd_io.h"
#include "services/host_errors.h"
#include "services/host_paths.h"
#include "services/posix_file_system.h"
#include "services/run_error.h"
#include "services/temporary_file.h"

namespace paklist {
namespace {

constexpr std::size_t kChunk = std::size_t{8} << 20;  // between two looks at the break key
constexpr std::size_t kBlock = std::size_t{1} << 16;  // a read of the comparison or the carry
// A copy smaller than this is made at once: a thread of its own costs more
// than it saves there (1.5 ms of system time a run for 50 lines).
constexpr off_t kBesideFrom = off_t{256} << 10;
// The room first given for a file's list of extended attribute names.
constexpr std::size_t kAttributeNames = 1024;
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

// What is at `path` now, or nothing.
std::optional<FileIdentity> IdentityAt(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  return IdentityOf(info);
}

// `path` opened for reading, looked at first and checked once open: only a
// regular file is opened, and without waiting. Nothing when it is not one,
// or can't be opened.
Fd OpenRegular(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return Fd();
  Fd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.valid() && (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))) fd.Reset();
  return fd;
}

// Whether the file system `fd` is on may clone files: ext2/3/4 and tmpfs
// never do, so a try there only costs the open of its source. Where that
// can't be told, it may.
bool MayClone(const Fd& fd) {
  struct statfs info;
  if (fstatfs(fd.get(), &info) != 0) return true;
  return info.f_type != EXT4_SUPER_MAGIC && info.f_type != TMPFS_MAGIC;
}

// The source, open for reading as OpenRegular opens it; what is not a
// regular file raises "Path/File access error" (ErrorCause::kNotRegularFile).
Fd OpenSource(const std::string& from, struct stat& info, FileSystem& files) {
  if (stat(from.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    RaiseError(error::kAccessError, from, ErrorCause::kNotRegularFile);
  }
  Fd source(open(from.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!source.valid()) RaiseHostError(errno, from, files);
  info = StatOf(source, from);
  if (!S_ISREG(info.st_mode)) RaiseError(error::kAccessError, from, ErrorCause::kNotRegularFile);
  return source;
}

// Copies `from` to `to`, each from where it stands, in the kernel where it
// can: at most `length` bytes, or to the source's end. `go_on` is asked
// before each chunk; once it says no, the copy stops (ECANCELED). 0, or the
// errno of what failed.
template <typename GoOn>
int CopyError(int from, int to, std::optional<off_t> length, GoOn go_on) {
  bool in_kernel = true;
  std::vector<char> buffer;
  off_t left = length.value_or(std::numeric_limits<off_t>::max());
  while (left > 0) {
    if (!go_on()) return ECANCELED;
    const auto chunk = static_cast<std::size_t>(std::min(left, static_cast<off_t>(kChunk)));
    if (in_kernel) {
      const ssize_t copied = copy_file_range(from, nullptr, to, nullptr, chunk, 0);
      if (copied > 0) {
        left -= copied;
        continue;
      }
      if (copied == 0) return 0;
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
        return errno;
      }
      in_kernel = false;  // this pair of files can't: the plain way, from here on
      buffer.resize(std::size_t{1} << 20);
    }
    const ssize_t count = ReadSome(from, buffer.data(), std::min(buffer.size(), chunk));
    if (count < 0) return errno;
    if (count == 0) return 0;
    if (int err = WriteAll(to, std::string_view(buffer.data(), static_cast<std::size_t>(count)))) {
      return err;
    }
    left -= count;
  }
  return 0;
}

// Copies every byte of `from` to `to`, looking at the break between chunks.
void CopyBytes(int from, int to, const std::string& target, const BreakWatch& watch) {
  const int err = CopyError(from, to, std::nullopt, [&] {
    watch.Check();
    return true;
  });
  if (err != 0) RaiseHostError(err, target);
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

// Every extended attribute of the open file `from` (ACLs among them) set on
// `to` too. Through the descriptors: nothing is opened by name.
void CopyAttributes(const Fd& from, const Fd& to, const std::string& target) {
  // Room for the names of a file's usual few attributes: one call lists
  // them. Only a longer list is asked for its length first.
  std::vector<char> names(kAttributeNames);
  for (;;) {
    const ssize_t got = flistxattr(from.get(), names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      break;
    }
    if (errno == ENOTSUP) return;  // the file system keeps none
    if (errno != ERANGE) RaiseHostError(errno, target);
    const ssize_t size = flistxattr(from.get(), nullptr, 0);
    if (size < 0 && errno == ENOTSUP) return;
    if (size < 0) RaiseHostError(errno, target);
    // Never no room at all: that would ask the length again. A list that
    // grows meanwhile is asked for again.
    names.resize(static_cast<std::size_t>(size) + 1);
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

// Makes the new file look as the replaced one (open as `old`) did: its
// owner (where the process may set it), its extended attributes and ACLs,
// and its mode.
void DressLike(const Fd& fd, const Fd& old, const std::string& target,
               const struct stat& target_info) {
  TakeOwner(fd, target_info);
  CopyAttributes(old, fd, target);
  // After the ACL: setting the mode also sets the ACL's mask, as it was.
  fchmod(fd.get(), target_info.st_mode & 07777);
}

[[noreturn]] void RaiseChanged(const std::string& target) {
  RaiseError(error::kPermissionDenied, target, ErrorCause::kTargetChanged);
}

// The two names trade files in one step. 0, or the errno of the failure.
int ExchangeError(const std::string& a, const std::string& b) {
  return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

// The answer of a file system that can't exchange (NFS and SMB, older
// kernels).
bool CantExchange(int err) { return err == EINVAL || err == ENOSYS || err == ENOTSUP; }

// Flushes the folder that holds `target`; 0, or the errno of the failure.
// Some file systems can't flush a folder (EINVAL): the rename is then as
// durable as they make it.
int FolderFlushError(const std::string& target) {
  Fd folder(open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return errno;
  if (fsync(folder.get()) != 0 && errno != EINVAL) return errno;
  return 0;
}

// Whether the first `size` bytes of the open file `file` are the bytes of
// the file at `copy`, which holds exactly `size`. Reads with the buffers
// given (kBlock bytes each), so as to allocate nothing.
bool StartsWithCopy(const Fd& file, const std::string& copy, off_t size, char* one, char* other) {
  if (copy.empty()) return false;
  const Fd copied = OpenRegular(copy);
  struct stat info;
  if (!copied.valid() || fstat(copied.get(), &info) != 0 || info.st_size != size ||
      lseek(file.get(), 0, SEEK_SET) != 0) {
    return false;
  }
  for (off_t at = 0; at < size;) {
    const auto want = static_cast<std::size_t>(std::min(size - at, static_cast<off_t>(kBlock)));
    const ssize_t got = ReadFully(file.get(), one, want);
    if (got != static_cast<ssize_t>(want) || ReadFully(copied.get(), other, want) != got ||
        std::memcmp(one, other, want) != 0) {
      return false;
    }
    at += got;
  }
  return true;
}

// CarryAppended's bytes and their flush; `written` counts those that went
// in, however far it got.
int CarryBytes(const Fd& from, off_t offset, const Fd& to, char* buffer, std::size_t& written) {
  // Lines its owner appends meanwhile, now that it is the target, stay
  // whole: each write goes to the end as it is then.
  const int flags = fcntl(to.get(), F_GETFL);
  if (flags < 0 || fcntl(to.get(), F_SETFL, flags | O_APPEND) != 0) return errno;
  if (lseek(from.get(), offset, SEEK_SET) != offset) return errno;
  for (;;) {
    const ssize_t count = ReadSome(from.get(), buffer, kBlock);
    if (count < 0) return errno;
    if (count == 0) break;
    if (const int err = WriteAll(
            to.get(), std::string_view(buffer, static_cast<std::size_t>(count)), written)) {
      return err;
    }
  }
  return fsync(to.get()) == 0 ? 0 : errno;
}

// Appends what the open file `from` holds past `offset` to `to`, which
// holds `to_size` bytes, and flushes it, through `buffer` (kBlock bytes).
// 0, or the errno of what failed; `written` counts the bytes that stay in
// either way: what a carry that fails put in goes again, unless someone
// else wrote to `to` since, so that the file stays whole should it have to
// stay.
int CarryAppended(const Fd& from, off_t offset, const Fd& to, off_t to_size, char* buffer,
                  std::size_t& written) {
  written = 0;
  const int err = CarryBytes(from, offset, to, buffer, written);
  struct stat now;
  if (err != 0 && fstat(to.get(), &now) == 0 &&
      now.st_size == to_size + static_cast<off_t>(written) && ftruncate(to.get(), to_size) == 0) {
    written = 0;
  }
  return err;
}

class PosixReplacement : public BegunReplacement {
 public:
  // Prepare: the new file made beside the target and flushed.
  PosixReplacement(FileSystem& files, const BreakWatch& watch, const std::string& from,
                   const std::string& to, const AsRead& read);
  // Begun: the new file made beside the target, to be written as another
  // file is; what fails is kept for Complete.
  // It is the spare room of `spare` until it is complete.
  PosixReplacement(FileSystem& files, const BreakWatch& watch, const std::string& to,
                   SpareRoom& spare);
  ~PosixReplacement() override {
    if (spare_ != nullptr) spare_->Withdraw(this);
  }
  PosixReplacement(const PosixReplacement&) = delete;
  PosixReplacement& operator=(const PosixReplacement&) = delete;
  void Swap() override;
  std::vector<RunError> Finish() override;
  bool Append(std::string_view bytes) override;
  bool GiveUp(int err) override;
  void Complete(const std::string& from, const AsRead& read) override;

 private:
  void Keep(int err);
  void OpenTarget(const struct stat& source_info);
  void CheckTarget(const struct stat& target_info, const struct stat& source_info) const;
  void RenameIn();
  void TakeWhatCameOut();
  void PutBack(int number, ErrorCause cause);
  bool AsWeMadeIt(const FileIdentity& file) const;
  bool RemoveOurs();
  bool CarryBack();

  FileSystem& files_;
  const BreakWatch& watch_;
  AsRead read_;
  const std::string target_;
  const std::string swapped_;
  Fd target_file_;  // the target as it was read
  struct stat target_info_ = {};
  std::optional<TemporaryFile> new_file_;
  std::string from_;                    // the file the new one was made from
  FileIdentity ours_;                   // the new file as it was made
  std::optional<std::size_t> carried_;  // the bytes a carry put in, once one was tried
  bool exchanged_ = false;              // what came out stands at `swapped_`
  bool left_beside_ = false;            // and it stays there, for its owner
  int carry_error_ = 0;                 // the errno of a carry that failed
  std::optional<RunError> kept_;        // what failed while the new file was written
  SpareRoom* spare_ = nullptr;          // where it gives room back while written
  bool clones_ = false;                 // begun where files clone: cloned at Complete
  // Made before they are needed, since nothing may allocate once the swap
  // has begun; left unwritten, so that a run that never compares nor
  // carries touches none of their pages.
  std::unique_ptr<char[]> one_ = std::make_unique_for_overwrite<char[]>(kBlock);
  std::unique_ptr<char[]> other_ = std::make_unique_for_overwrite<char[]>(kBlock);
};

PosixReplacement::PosixReplacement(FileSystem& files, const BreakWatch& watch,
                                   const std::string& from, const std::string& to,
                                   const AsRead& read)
    : files_(files),
      watch_(watch),
      read_(read),
      target_(RealTarget(to)),
      swapped_(SwappedOutNameFor(target_)),
      from_(from) {
  watch_.Check();
  struct stat source_info;
  const Fd source = OpenSource(from, source_info, files_);
  OpenTarget(source_info);
  // A copy, never `from` itself under a second name: whatever writes
  // `from` in place later (an older program that empties it) would write
  // the target too.
  new_file_.emplace(TemporaryNameFor(target_), target_, 0600, files_);
  CopyBytes(source.get(), new_file_->fd().get(), target_, watch_);
  DressLike(new_file_->fd(), target_file_, target_, target_info_);
  new_file_->Sync(target_);
  ours_ = IdentityOf(StatOf(new_file_->fd(), target_));
}

PosixReplacement::PosixReplacement(FileSystem& files, const BreakWatch& watch,
                                   const std::string& to, SpareRoom& spare)
    : files_(files),
      watch_(watch),
      target_(RealTarget(to)),
      swapped_(SwappedOutNameFor(target_)),
      spare_(&spare) {
  spare.Offer(this);
  try {
    new_file_.emplace(TemporaryNameFor(target_), target_, 0600, files_);
  } catch (const RunError& failure) {
    kept_ = failure;
    return;
  }
  // Where the file system clones, a clone of the finished source costs less
  // than writing every byte twice (and flushing both): then the bytes are
  // not taken as they are written. The try clones the target, as it is
  // opened anywhere (looked at first, only a regular file), and is undone;
  // on a file system that never clones it is not made.
  if (!MayClone(new_file_->fd())) return;
  const Fd target = OpenRegular(target_);
  if (target.valid() && ioctl(new_file_->fd().get(), FICLONE, target.get()) == 0) {
    clones_ = true;
    if (ftruncate(new_file_->fd().get(), 0) != 0) Keep(errno);
  }
}

void PosixReplacement::Keep(int err) {
  if (!kept_) {
    try {
      RaiseHostError(err, target_, files_);
    } catch (const RunError& failure) {
      kept_ = failure;
    }
  }
  new_file_.reset();
}

bool PosixReplacement::Append(std::string_view bytes) {
  if (!new_file_) return false;
  if (clones_) return true;  // cloned from the source once it is complete
  if (const int err = WriteAll(new_file_->fd().get(), bytes)) {
    Keep(err);
    return false;
  }
  return true;
}

bool PosixReplacement::GiveUp(int err) {
  if (!new_file_ || clones_) return false;  // a clone to come takes no room now
  Keep(err);
  return true;
}

// The checks and the dressing of the first step, now that the bytes are in:
// the target is opened only now, as Replace opens it. Should the new file
// not hold exactly what `from` holds (or be a clone to come), it is copied
// from `from`.
void PosixReplacement::Complete(const std::string& from, const AsRead& read) {
  // From here on the new file is needed: it gives no more room back.
  spare_->Withdraw(this);
  spare_ = nullptr;
  watch_.Check();
  read_ = read;
  from_ = from;
  struct stat source_info;
  const Fd source = OpenSource(from, source_info, files_);
  OpenTarget(source_info);
  if (kept_) throw *kept_;
  if (StatOf(new_file_->fd(), target_).st_size != source_info.st_size) {
    if (ftruncate(new_file_->fd().get(), 0) != 0 ||
        lseek(new_file_->fd().get(), 0, SEEK_SET) != 0) {
      RaiseHostError(errno, target_, files_);
    }
    CopyBytes(source.get(), new_file_->fd().get(), target_, watch_);
  }
  DressLike(new_file_->fd(), target_file_, target_, target_info_);
  new_file_->Sync(target_);
  ours_ = IdentityOf(StatOf(new_file_->fd(), target_));
}

// Looked at before it is opened, so a device is never opened; what was
// opened is checked again, and must be the file that was read.
void PosixReplacement::OpenTarget(const struct stat& source_info) {
  if (stat(target_.c_str(), &target_info_) != 0) {
    if (errno == ENOENT) RaiseChanged(target_);  // its owner removed it
    RaiseHostError(errno, target_, files_);
  }
  CheckTarget(target_info_, source_info);
  target_file_ = Fd(open(target_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!target_file_.valid()) {
    if (errno == ENOENT) RaiseChanged(target_);
    RaiseHostError(errno, target_, files_);
  }
  target_info_ = StatOf(target_file_, target_);
  CheckTarget(target_info_, source_info);
  if (IdentityOf(target_info_) != read_.identity) RaiseChanged(target_);
}

void PosixReplacement::CheckTarget(const struct stat& target_info,
                                   const struct stat& source_info) const {
  if (!S_ISREG(target_info.st_mode)) {
    RaiseError(error::kAccessError, target_, ErrorCause::kNotRegularFile);
  }
  if (IdentityOf(target_info).SameFile(IdentityOf(source_info))) {
    RaiseError(error::kAccessError, target_);  // a file copied onto itself
  }
  // As DOS's COPY onto a read-only file: nobody may write it, so it stays.
  if ((target_info.st_mode & 0222) == 0) RaiseError(error::kAccessError, target_);
}

void PosixReplacement::Swap() {
  watch_.Check();
  // The last look is at what the path holds now, right before the swap.
  if (IdentityAt(target_) != read_.identity) RaiseChanged(target_);
  if (rename(new_file_->path().c_str(), swapped_.c_str()) != 0) {
    RaiseHostError(errno, target_, files_);
  }
  new_file_->Placed();
  const int err = ExchangeError(swapped_, target_);
  if (CantExchange(err)) {
    RenameIn();
    return;
  }
  if (err != 0) {
    RemoveOurs();
    RaiseHostError(err, target_, files_);
  }
  exchanged_ = true;
  TakeWhatCameOut();
}

// Where the file system can't exchange: one more look, right before a
// plain rename, which takes the file that was read away with it.
void PosixReplacement::RenameIn() {
  if (IdentityAt(target_) != read_.identity) {
    RemoveOurs();
    RaiseChanged(target_);
  }
  if (rename(swapped_.c_str(), target_.c_str()) != 0) {
    const int err = errno;
    RemoveOurs();
    RaiseHostError(err, target_, files_);
  }
}

void PosixReplacement::TakeWhatCameOut() {
  const std::optional<FileIdentity> out = IdentityAt(swapped_);
  const bool scanned = out && out->SameFile(read_.identity);
  if (scanned && *out == read_.identity) return;
  // Grown, and what it held before is still what was read: lines
  // appended in the last instant. A file rewritten and grown is not. The
  // target's descriptor is that file: it was checked to be when opened.
  const bool appended =
      scanned && out->size > read_.identity.size &&
      StartsWithCopy(target_file_, read_.copy, read_.identity.size, one_.get(), other_.get());
  if (!appended) {
    PutBack(error::kPermissionDenied, ErrorCause::kTargetChanged);
    return;
  }
  carried_ = 0;
  carry_error_ = CarryAppended(target_file_, read_.identity.size, new_file_->fd(), ours_.size,
                               one_.get(), *carried_);
  if (carry_error_ != 0) {
    PutBack(ErrorNumberFor(carry_error_), ErrorCause::kNone);
    return;
  }
  // Replaced while the lines went in, by a file of its owner's made from
  // ours: what it appended before then stays beside it.
  const std::optional<FileIdentity> now = IdentityAt(target_);
  left_beside_ = !now || !now->SameFile(ours_);
}

// What came out goes back, and our file, which comes out in its place,
// goes: then this raises, the target as it was written. Our file, written
// by the target's owner while it was the target, goes only once what was
// appended to it is carried back; otherwise it stays, and the failure
// names it. Where what came out can't go back, the new file stays the
// target, and what came out stays beside it.
void PosixReplacement::PutBack(int number, ErrorCause cause) {
  if (ExchangeError(swapped_, target_) != 0) {
    left_beside_ = true;
    return;
  }
  const bool gone = RemoveOurs() || CarryBack();
  // The target is its owner's file again, with or without the flush; a
  // flush that fails here would only hide why it is.
  FolderFlushError(target_);
  RunError failure(number, target_, cause);
  if (!gone) failure.Found(swapped_);
  throw failure;
}

// Our file at the swap name, grown while it was the target, with what we
// wrote still its first bytes: what lies past them was appended by the
// target's owner, and goes to the end of the owner's file, the target
// again, after what it wrote there; then our file goes. True once it is
// gone. Anything else (a rewrite, a carry that fails, a line written to
// our file meanwhile) leaves it where it is, and the owner's file as it
// was.
bool PosixReplacement::CarryBack() {
  if (carried_.value_or(0) != 0) return false;  // it holds the owner's lines twice
  const Fd ours(open(swapped_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat ours_info;
  if (!ours.valid() || fstat(ours.get(), &ours_info) != 0 ||
      !IdentityOf(ours_info).SameFile(ours_) || ours_info.st_size < ours_.size ||
      !StartsWithCopy(ours, from_, ours_.size, one_.get(), other_.get())) {
    return false;
  }
  const Fd target(
      open(target_.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat target_info;
  if (!target.valid() || fstat(target.get(), &target_info) != 0 ||
      !IdentityOf(target_info).SameFile(read_.identity)) {
    return false;
  }
  std::size_t written = 0;
  if (CarryAppended(ours, ours_.size, target, target_info.st_size, one_.get(), written) != 0) {
    return false;
  }
  // Written once more meanwhile: that line would go with it.
  const std::optional<FileIdentity> there = IdentityAt(swapped_);
  if (!there || !there->SameFile(ours_) ||
      there->size != ours_.size + static_cast<off_t>(written)) {
    return false;
  }
  return unlink(swapped_.c_str()) == 0;
}

// Whether `file` is our new file, and written by nobody but us: after a
// carry its time has moved, and its size says whether anyone else wrote.
bool PosixReplacement::AsWeMadeIt(const FileIdentity& file) const {
  if (!file.SameFile(ours_)) return false;
  if (!carried_) return file == ours_;
  return file.size == ours_.size + static_cast<off_t>(*carried_);
}

// Our file at the swap name goes, but only while it is as we made it:
// anything else there may hold what its owner wrote, and stays, where
// LeftBehind finds it. True when nothing is left there.
bool PosixReplacement::RemoveOurs() {
  const std::optional<FileIdentity> there = IdentityAt(swapped_);
  if (!there) return true;
  return AsWeMadeIt(*there) && unlink(swapped_.c_str()) == 0;
}

std::vector<RunError> PosixReplacement::Finish() {
  std::vector<RunError> failures;
  if (left_beside_) {
    if (IdentityAt(swapped_)) {
      failures.emplace_back(error::kPermissionDenied, swapped_, ErrorCause::kSwappedOutLeft);
    }
    if (carry_error_ != 0) failures.emplace_back(ErrorNumberFor(carry_error_), target_);
  } else if (exchanged_) {
    // The file that was read, which the caller has a copy of. One that
    // can't be looked at stays, and is named.
    struct stat out;
    if (stat(swapped_.c_str(), &out) != 0) {
      if (errno != ENOENT) failures.emplace_back(ErrorNumberFor(errno), swapped_);
    } else if (IdentityOf(out).SameFile(read_.identity) && unlink(swapped_.c_str()) != 0 &&
               errno != ENOENT) {
      failures.emplace_back(ErrorNumberFor(errno), swapped_);
    }
  }
  if (const int err = FolderFlushError(target_)) {
    failures.emplace_back(ErrorNumberFor(err), target_);
  }
  return failures;
}

// What a copy looks at before it writes: the source, opened as OpenSource
// opens it, and the target, which may be neither a folder nor the source.
Fd OpenCopySource(const std::string& from, const std::string& to, struct stat& source_info,
                  FileSystem& files) {
  Fd source = OpenSource(from, source_info, files);
  struct stat target_info;
  if (lstat(to.c_str(), &target_info) == 0) {
    if (S_ISDIR(target_info.st_mode)) RaiseError(error::kAccessError, to);
    if (IdentityOf(target_info).SameFile(IdentityOf(source_info))) {
      RaiseError(error::kAccessError, to);  // a file copied onto itself
    }
  } else if (errno != ENOENT) {
    RaiseHostError(errno, to, files);
  }
  return source;
}

// A copy gets the source's owner, where the process may give it, and bits.
void DressAsSource(const TemporaryFile& copy, const struct stat& source_info) {
  TakeOwner(copy.fd(), source_info);
  fchmod(copy.fd().get(), source_info.st_mode & 07777);
}

// The flushed and closed copy takes the target's name, and the folder is
// flushed. A link at `to` is replaced by the rename itself, never written
// through. 0, or the errno of what failed.
int PlaceCopyError(TemporaryFile& copy, const std::string& to) noexcept {
  if (rename(copy.path().c_str(), to.c_str()) != 0) return errno;
  copy.Placed();
  try {
    return FolderFlushError(to);
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
}

// A copy, with its bytes, their flush and its placing in a thread of their
// own. The thread takes no signal (every one is blocked in it), raises
// nothing and touches nothing but the two files and their folder: the
// caller sees the breaks, and stops it by dropping the copy.
class PosixCopyUnderWay : public CopyUnderWay {
 public:
  PosixCopyUnderWay(FileSystem& files, const BreakWatch& watch, const std::string& from,
                    const std::string& to)
      : files_(files), watch_(watch), to_(to) {
    watch_.Check();
    struct stat source_info;
    source_ = OpenCopySource(from, to, source_info, files_);
    copy_.emplace(TemporaryNameFor(to), to, 0600, files_);
    DressAsSource(*copy_, source_info);
    // What the source holds now, and no more: a line added to it while the
    // copy is under way is not half in it. A file that tells no size (a
    // kernel's file, as under /proc) is copied to its end.
    if (source_info.st_size > 0) length_ = source_info.st_size;
    if (!length_ || *length_ < kBesideFrom) {
      CopyAtOnce();
      return;
    }
    // The copy takes its room at once, before the caller's own writes take
    // theirs: on a disk that is nearly full it fails here, as a copy made
    // first would.
    if (fallocate(copy_->fd().get(), FALLOC_FL_KEEP_SIZE, 0, *length_) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS) {
      RaiseHostError(errno, to);
    }
    Start();
  }
  ~PosixCopyUnderWay() override {
    if (worker_.joinable()) {
      stop_ = true;
      released_.test_and_set();
      released_.notify_one();
      worker_.join();
    }
  }
  PosixCopyUnderWay(const PosixCopyUnderWay&) = delete;
  PosixCopyUnderWay& operator=(const PosixCopyUnderWay&) = delete;

  void Finish() override {
    if (worker_.joinable()) {
      struct pollfd done = {done_.get(), POLLIN, 0};
      // The handlers restart no call, so a signal ends the wait; a break
      // then stops the run, and the thread with the copy.
      do {
        watch_.Check();
      } while (poll(&done, 1, -1) < 0 && errno == EINTR);
      // Not joined here: the thread's own end (the C library's clean-up of
      // it runs through code nothing else calls) waits until the copy is
      // dropped, which its owner leaves for after its largest buffers.
      while (!finished_.test()) finished_.wait(false);
      source_.Reset();
      copy_.reset();
    }
    if (err_ != 0) RaiseHostError(err_, to_, files_);
  }

 private:
  void Start() {
    done_ = Fd(eventfd(0, EFD_CLOEXEC));
    if (done_.valid()) {
      sigset_t every;
      sigset_t before;
      sigfillset(&every);
      pthread_sigmask(SIG_SETMASK, &every, &before);
      try {
        worker_ = std::thread([this] {
          err_ = CopyAndPlace();
          finished_.test_and_set();
          // Said until it is heard: the caller waits for nothing else.
          const std::uint64_t one = 1;
          while (write(done_.get(), &one, sizeof one) != static_cast<ssize_t>(sizeof one)) {
          }
          while (!released_.test()) released_.wait(false);
        });
      } catch (const std::system_error&) {
        // No thread to be had: the copy is made here, below.
      }
      pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    if (!worker_.joinable()) CopyAtOnce();
  }

  // The copy made and put in place here and now, as when nothing goes on
  // beside it: the break is looked at between chunks, and what fails raises
  // at once.
  void CopyAtOnce() {
    CopyBytes(source_.get(), copy_->fd().get(), to_, watch_);
    copy_->Flush(to_);
    if (const int err = PlaceCopyError(*copy_, to_)) RaiseHostError(err, to_, files_);
  }

  // The bytes the source held when the copy began, their flush and their
  // placing, unless the copy is dropped meanwhile. 0, or the errno of what
  // failed.
  int CopyAndPlace() noexcept {
    try {
      const int err =
          CopyError(source_.get(), copy_->fd().get(), length_, [this] { return !stop_; });
      if (err != 0) return err;
      if (fsync(copy_->fd().get()) != 0) return errno;
      if (const int err = copy_->Close()) return err;
    } catch (const std::bad_alloc&) {
      return ENOMEM;
    }
    return stop_ ? ECANCELED : PlaceCopyError(*copy_, to_);
  }

  FileSystem& files_;
  const BreakWatch& watch_;
  const std::string to_;
  Fd source_;
  std::optional<TemporaryFile> copy_;
  std::optional<off_t> length_;
  Fd done_;  // written once by the thread, when its work is done
  std::atomic<bool> stop_ = false;
  int err_ = 0;                // the thread's; read once it has finished
  std::atomic_flag finished_;  // set by the thread once its work and err_ are done
  std::atomic_flag released_;  // set when the copy is dropped: the thread may end
  std::thread worker_;
};

}  // namespace

std::string TemporaryNameFor(const std::string& target) { return Beside(target, kTemporarySuffix); }

std::string SwappedOutNameFor(const std::string& target) {
  return Beside(target, kSwappedOutSuffix);
}

void PosixFileSystem::FlushFolder(const std::string& path) {
  if (const int err = FolderFlushError(path)) RaiseHostError(err, path, *this);
}

std::unique_ptr<CopyUnderWay> PosixFileSystem::BeginCopy(const std::string& from,
                                                         const std::string& to) {
  return std::make_unique<PosixCopyUnderWay>(*this, watch_, from, to);
}

std::unique_ptr<Replacement> PosixFileSystem::Replace(const std::string& from,
                                                      const std::string& to, const AsRead& read) {
  return std::make_unique<PosixReplacement>(*this, watch_, from, to, read);
}

std::unique_ptr<BegunReplacement> PosixFileSystem::BeginReplace(const std::string& to) {
  return std::make_unique<PosixReplacement>(*this, watch_, to, spare_);
}

std::optional<std::string> PosixFileSystem::LeftBehind(const std::string& to) {
  const std::string swapped = SwappedOutNameFor(RealTarget(to));
  struct stat info;
  if (lstat(swapped.c_str(), &info) != 0) return std::nullopt;
  return swapped;
}

}  // namespace paklist
