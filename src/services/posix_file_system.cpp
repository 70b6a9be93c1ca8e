// SPDX-License-Identifier: MIT
#include "services/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "services/fd.h"
#include "services/fd_io.h"
#include "services/host_errors.h"
#include "services/host_paths.h"
#include "services/run_error.h"
#include "services/temporary_file.h"

namespace paklist {
namespace {

class PosixInputFile : public InputFile {
 public:
  // `opened`: the look through `fd` as it was opened.
  PosixInputFile(Fd fd, std::string path, const BreakWatch& watch, const struct stat& opened)
      : fd_(std::move(fd)), path_(std::move(path)), watch_(watch), opened_(IdentityOf(opened)) {}

  std::size_t Read(char* buffer, std::size_t size) override {
    // Every loop that reads comes through here, a line that never ends too.
    watch_.Check();
    opened_.reset();
    const ssize_t count = ReadSome(fd_.get(), buffer, size);
    if (count < 0) RaiseHostError(errno, path_);
    return static_cast<std::size_t>(count);
  }

  FileIdentity Identity() override {
    // Until the first read, the look taken as it was opened is the file as
    // it is now: nothing of the run's has touched it since.
    if (opened_) return *opened_;
    struct stat info;
    if (fstat(fd_.get(), &info) != 0) RaiseHostError(errno, path_);
    return IdentityOf(info);
  }

 private:
  Fd fd_;
  std::string path_;
  const BreakWatch& watch_;
  std::optional<FileIdentity> opened_;
};

// Every byte written to `fd`; where the disk fills, the spare room is taken
// back and the rest goes in again. 0, or the errno of the failure.
int WriteTakingRoom(int fd, std::string_view bytes, SpareRoom& spare) {
  std::size_t written = 0;
  const int err = WriteAll(fd, bytes, written);
  if (err == ENOSPC && spare.Take(err)) return WriteAll(fd, bytes.substr(written));
  return err;
}

class PosixOutputFile : public OutputFile {
 public:
  // With `copy`, every byte goes to its new file too, after this file's.
  PosixOutputFile(Fd fd, std::string path, SpareRoom& spare, BegunReplacement* copy = nullptr)
      : fd_(std::move(fd)), path_(std::move(path)), spare_(spare), copy_(copy) {}
  // A file given up (a full disk, a failed run) still holds only what was
  // written to it, even where it was written over.
  ~PosixOutputFile() override {
    if (fd_.valid()) CutToLength();
  }
  PosixOutputFile(const PosixOutputFile&) = delete;
  PosixOutputFile& operator=(const PosixOutputFile&) = delete;

  void Write(std::string_view bytes) override {
    if (const int err = WriteOut(bytes)) RaiseHostError(err, path_);
  }

  void Finish(std::string_view last_bytes, Durability durability) override {
    int err = WriteOut(last_bytes);
    if (err == 0) err = CutToLength();
    if (err == 0 && durability == Durability::kOnDisk && fsync(fd_.get()) != 0) err = errno;
    const int close_err = fd_.Close();
    if (err == 0) err = close_err;
    if (err != 0) RaiseHostError(err, path_);
  }

 private:
  // The bytes, then the copy's: this file comes first.
  int WriteOut(std::string_view bytes) {
    const int err = WriteTakingRoom(fd_.get(), bytes, spare_);
    if (err == 0 && copy_ != nullptr) copy_->Append(bytes);
    return err;
  }

  // A file written over is cut where the writing ended, short writes
  // included: the old bytes past that go. Cheaper than emptying it at the
  // open, which frees its pages only for the writing to fetch them again.
  int CutToLength() {
    const off_t end = lseek(fd_.get(), 0, SEEK_CUR);
    if (end < 0 || ftruncate(fd_.get(), end) != 0) return errno;
    return 0;
  }

  Fd fd_;
  std::string path_;
  SpareRoom& spare_;
  BegunReplacement* copy_;
};

// A temporary file written for another's place: removed when dropped
// unfinished, left to the caller once finished.
class PosixTemporaryOutput : public OutputFile {
 public:
  PosixTemporaryOutput(const std::string& path, mode_t mode, FileSystem& files, SpareRoom& spare)
      : file_(path, path, mode, files), spare_(spare) {}

  void Write(std::string_view bytes) override {
    if (const int err = WriteTakingRoom(file_.fd().get(), bytes, spare_)) {
      RaiseHostError(err, file_.path());
    }
  }

  void Finish(std::string_view last_bytes, Durability durability) override {
    file_.Placed();  // finished or failed, what happens to its name is the caller's
    int err = WriteTakingRoom(file_.fd().get(), last_bytes, spare_);
    if (err == 0 && durability == Durability::kOnDisk && fsync(file_.fd().get()) != 0) {
      err = errno;
    }
    const int close_err = file_.Close();
    if (err == 0) err = close_err;
    if (err != 0) RaiseHostError(err, file_.path());
  }

 private:
  TemporaryFile file_;
  SpareRoom& spare_;
};

// The lock is the descriptor's own (F_OFD_SETLK): closing it lets go, and
// so does the end of the process, however it ends.
class PosixLockFile : public LockFile {
 public:
  PosixLockFile(Fd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}

  LockAttempt TryLock() override {
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;  // from the first byte, l_len 0: to the end, however long
    if (fcntl(fd_.get(), F_OFD_SETLK, &whole) == 0) return LockAttempt::kTaken;
    const int err = errno;
    if (err == EAGAIN || err == EACCES || err == EINTR) return LockAttempt::kBusy;
    // An NFS mount without its lock manager, or a kernel without OFD locks.
    if (err == ENOLCK || err == EINVAL || err == EOPNOTSUPP) {
      RaiseError(error::kFeatureUnavailable, path_, ErrorCause::kLocksRefused);
    }
    RaiseHostError(err, path_);
  }

  void WriteHolder(std::string_view text) override {
    // Written over the old text, then cut to length: a reader never finds
    // the file empty in between.
    if (lseek(fd_.get(), 0, SEEK_SET) != 0) RaiseHostError(errno, path_);
    if (const int err = WriteAll(fd_.get(), text)) RaiseHostError(err, path_);
    if (ftruncate(fd_.get(), static_cast<off_t>(text.size())) != 0) RaiseHostError(errno, path_);
  }

  std::string ReadHolder(std::size_t limit) override {
    std::string text(limit, '\0');
    const ssize_t count =
        lseek(fd_.get(), 0, SEEK_SET) == 0 ? ReadFully(fd_.get(), text.data(), text.size()) : -1;
    text.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    return text;
  }

  FileIdentity Identity() override {
    struct stat info;
    if (fstat(fd_.get(), &info) != 0) RaiseHostError(errno, path_);
    return IdentityOf(info);
  }

 private:
  Fd fd_;
  std::string path_;
};

[[noreturn]] void RaiseLockFileError(int err, const std::string& path) {
  switch (err) {
    case ELOOP: RaiseError(error::kAccessError, path, ErrorCause::kLockFileIsLink);
    case EISDIR: RaiseError(error::kAccessError, path, ErrorCause::kLockFileIsFolder);
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY: RaiseError(error::kPermissionDenied, path, ErrorCause::kLockFileUnopenable);
    default: RaiseHostError(err, path);
  }
}

// Only a regular file that has no other name is a lock file: writing the
// holder into a hard link would write into whatever file it names.
void CheckLockFile(const struct stat& info, const std::string& path) {
  if (S_ISLNK(info.st_mode)) RaiseLockFileError(ELOOP, path);
  if (S_ISDIR(info.st_mode)) RaiseLockFileError(EISDIR, path);
  if (!S_ISREG(info.st_mode) || info.st_nlink != 1) {
    RaiseError(error::kAccessError, path, ErrorCause::kLockFileNotPlain);
  }
}

// What a lock file may let anyone do: read and write for its owner and its
// group, nothing for others.
constexpr mode_t kLockFileBits = 0660;

// The permission bits, owner and group of `like` on a lock file just made.
// Only root may give a file away; the bits are set after the owner and
// group, whose change may clear some of them.
void MakeLike(const Fd& fd, const std::optional<FileStatus>& like) {
  if (!like) return;
  // A server that maps root to nobody refuses the owner; the group may
  // still go, as for anyone who is in it.
  if (geteuid() != 0 || fchown(fd.get(), like->owner, like->group) != 0) {
    fchown(fd.get(), static_cast<uid_t>(-1), like->group);
  }
  fchmod(fd.get(), like->mode & kLockFileBits);
}

// Makes the lock file at `path`; false when another run made it first.
// Where the file system can, it comes into being complete: made without a
// name in its folder, given its owner and bits, then linked under its name,
// so no run ever opens one it may not lock. Elsewhere (NFS) it is made under
// its name and set right at once.
bool MakeLockFile(const std::string& path, const std::optional<FileStatus>& like,
                  FileSystem& files) {
  Fd unnamed(open(FolderOf(path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (unnamed.valid()) {
    MakeLike(unnamed, like);
    char name[32];
    std::snprintf(name, sizeof name, "/proc/self/fd/%d", unnamed.get());
    if (linkat(AT_FDCWD, name, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno == EEXIST) return false;
    // Without /proc: the made file is left to go, and the plain way follows.
  }
  const mode_t mode = like ? like->mode & kLockFileBits : kLockFileBits;
  Fd made(open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!made.valid()) {
    if (errno == EEXIST) return false;
    // Made a link or a folder in between; otherwise the folder refuses a
    // new file, as it would refuse any other.
    if (errno == ELOOP || errno == EISDIR) RaiseLockFileError(errno, path);
    RaiseHostError(errno, path, files);
  }
  MakeLike(made, like);
  return true;
}

FileType TypeOf(mode_t mode) {
  if (S_ISREG(mode)) return FileType::kRegular;
  if (S_ISDIR(mode)) return FileType::kFolder;
  if (S_ISLNK(mode)) return FileType::kLink;
  return FileType::kOther;
}

// Only a regular file of our own that we may write and that has no other name
// is written over. Written through, a link would send the bytes elsewhere and
// a file of someone else's would keep its owner: a new file takes its place.
bool WrittenOver(const struct stat& info) {
  return S_ISREG(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & S_IWUSR) != 0 &&
         info.st_nlink == 1;
}

// Whether the open file's first extent shares its blocks with another file
// (a clone, on a file system that makes them). Written over, every block of
// it would first be copied, and its flush would wait for those copies. A file
// system that can't say shares nothing.
bool SharesBlocks(const Fd& fd) {
  // The query and room for one extent after it, as the ioctl takes them.
  alignas(struct fiemap)
      std::array<unsigned char, sizeof(struct fiemap) + sizeof(struct fiemap_extent)>
          query{};
  auto* map = reinterpret_cast<struct fiemap*>(query.data());
  map->fm_length = FIEMAP_MAX_OFFSET;
  map->fm_extent_count = 1;
  if (ioctl(fd.get(), FS_IOC_FIEMAP, map) != 0 || map->fm_mapped_extents == 0) return false;
  struct fiemap_extent extent;
  std::memcpy(&extent, query.data() + sizeof(struct fiemap), sizeof extent);
  return (extent.fe_flags & FIEMAP_EXTENT_SHARED) != 0;
}

FileStatus StatusFrom(const struct stat& info) {
  return FileStatus{
      TypeOf(info.st_mode), IdentityOf(info), static_cast<mode_t>(info.st_mode & 07777),
      info.st_uid,          info.st_gid,      info.st_nlink,
  };
}

}  // namespace

Look PosixFileSystem::LookAt(const std::string& path, Links links) {
  struct stat info;
  const int flags = links == Links::kFollow ? 0 : AT_SYMLINK_NOFOLLOW;
  if (fstatat(AT_FDCWD, path.c_str(), &info, flags) != 0) return Look{errno, {}};
  return Look{0, StatusFrom(info)};
}

std::optional<std::string> PosixFileSystem::ResolvedPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

int PosixFileSystem::ReadFolder(const std::string& path, const EachName& each) {
  DIR* stream = opendir(path.c_str());
  if (stream == nullptr) return errno;
  int error = 0;
  for (;;) {
    errno = 0;
    const struct dirent* item = readdir(stream);
    if (item == nullptr) {
      error = errno;  // 0 at the end
      break;
    }
    const std::string_view name(item->d_name);
    if (name != "." && name != "..") each(name);
  }
  closedir(stream);
  return error;
}

std::string PosixFileSystem::CurrentFolder() {
  std::string folder(256, '\0');
  while (getcwd(folder.data(), folder.size()) == nullptr) {
    if (errno != ERANGE) RaiseHostError(errno, ".");
    folder.resize(folder.size() * 2);
  }
  folder.resize(folder.find('\0'));
  return folder;
}

std::unique_ptr<InputFile> PosixFileSystem::OpenInput(const std::string& path) {
  return OpenInput(path, Look{});
}

std::unique_ptr<InputFile> PosixFileSystem::OpenInput(const std::string& path, const Look& seen) {
  // Something other than a regular file is never opened: a device may act
  // on an open. O_NONBLOCK: what changes in between and is a FIFO would hold
  // the open until a writer came.
  struct stat info;
  if (!seen.IsRegularFile() && stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    RaiseError(error::kAccessError, path, ErrorCause::kNotRegularFile);
  }
  Fd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) RaiseHostError(errno, path, *this);
  if (fstat(fd.get(), &info) != 0) RaiseHostError(errno, path);
  if (!S_ISREG(info.st_mode)) RaiseError(error::kAccessError, path, ErrorCause::kNotRegularFile);
  return std::make_unique<PosixInputFile>(std::move(fd), path, watch_, info);
}

std::unique_ptr<OutputFile> PosixFileSystem::OpenOutput(const std::string& path,
                                                        std::optional<mode_t> permissions) {
  return std::make_unique<PosixOutputFile>(OpenOwnOutput(path, permissions), path, spare_);
}

std::unique_ptr<OutputFile> PosixFileSystem::OpenOutputFor(const std::string& path,
                                                           std::optional<mode_t> permissions,
                                                           BegunReplacement& copy) {
  return std::make_unique<PosixOutputFile>(OpenOwnOutput(path, permissions), path, spare_, &copy);
}

Fd PosixFileSystem::OpenOwnOutput(const std::string& path, std::optional<mode_t> permissions) {
  struct stat info;
  if (lstat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) && !WrittenOver(info) &&
      unlink(path.c_str()) != 0 && errno != ENOENT) {
    RaiseHostError(errno, path);
  }
  Fd fd(
      open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, permissions.value_or(0666)));
  if (!fd.valid()) RaiseHostError(errno, path, *this);
  // What was opened is what was looked at, not a file put there meanwhile.
  if (fstat(fd.get(), &info) != 0) RaiseHostError(errno, path);
  if (!S_ISREG(info.st_mode) || info.st_uid != geteuid() || info.st_nlink != 1) {
    RaiseError(error::kAccessError, path);
  }
  // A clone's blocks are not written over: a new file takes its place, which
  // costs no more than the writing would.
  if (SharesBlocks(fd)) {
    if (unlink(path.c_str()) != 0) RaiseHostError(errno, path);
    fd = Fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                 permissions.value_or(0666)));
    if (!fd.valid()) RaiseHostError(errno, path, *this);
  }
  if (permissions && fchmod(fd.get(), *permissions) != 0) RaiseHostError(errno, path);
  return fd;
}

std::unique_ptr<OutputFile> PosixFileSystem::CreateTemporary(const std::string& path, mode_t mode) {
  return std::make_unique<PosixTemporaryOutput>(path, mode, *this, spare_);
}

void PosixFileSystem::Remove(const std::string& path) {
  if (unlink(path.c_str()) != 0 && errno != ENOENT) RaiseHostError(errno, path);
}

void PosixFileSystem::MoveIntoPlace(const std::string& from, const std::string& to) {
  if (rename(from.c_str(), to.c_str()) == 0) return;
  const int err = errno;
  // A name that is missing is told by its own path: the file's, or the
  // folder's of its new name.
  struct stat info;
  const bool source_missing = err == ENOENT && lstat(from.c_str(), &info) != 0;
  RaiseHostError(err, source_missing ? from : to, *this);
}

std::unique_ptr<LockFile> PosixFileSystem::OpenLockFile(const std::string& path,
                                                        const std::optional<FileStatus>& like) {
  for (;;) {
    // Looked at before it is opened: a device may act on an open.
    struct stat info;
    if (lstat(path.c_str(), &info) == 0) {
      CheckLockFile(info, path);
      Fd fd(open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
      if (!fd.valid()) {
        if (errno == ENOENT) continue;  // removed in between: made anew
        RaiseLockFileError(errno, path);
      }
      if (fstat(fd.get(), &info) != 0) RaiseHostError(errno, path);
      CheckLockFile(info, path);
      // The file is never replaced, so what others may do with it is taken
      // away here, where its owner can. Where the file system refuses, the
      // lock still works; only who may stall it is not narrowed.
      if (info.st_uid == geteuid() && (info.st_mode & S_IRWXO) != 0) {
        fchmod(fd.get(), info.st_mode & 07770);
      }
      return std::make_unique<PosixLockFile>(std::move(fd), path);
    }
    if (errno != ENOENT) RaiseHostError(errno, path);
    MakeLockFile(path, like, *this);  // by this run or another: opened the same way
  }
}

}  // namespace paklist
