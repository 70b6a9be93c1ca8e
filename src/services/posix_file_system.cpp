// SPDX-License-Identifier: MIT
#include "services/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "services/durable_copy.h"
#include "services/fd.h"
#include "services/fd_io.h"
#include "services/host_errors.h"
#include "services/run_error.h"

namespace paklist {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kLockRetry{20};

class PosixInputFile : public InputFile {
 public:
  PosixInputFile(Fd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}

  std::size_t Read(char* buffer, std::size_t size) override {
    const ssize_t count = ReadSome(fd_.get(), buffer, size);
    if (count < 0) RaiseHostError(errno, path_);
    return static_cast<std::size_t>(count);
  }

  FileIdentity Identity() override {
    struct stat info;
    if (fstat(fd_.get(), &info) != 0) RaiseHostError(errno, path_);
    return StatusFrom(info).identity;
  }

 private:
  Fd fd_;
  std::string path_;
};

class PosixOutputFile : public OutputFile {
 public:
  PosixOutputFile(Fd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}

  void Write(std::string_view bytes) override {
    if (const int err = WriteAll(fd_.get(), bytes)) RaiseHostError(err, path_);
  }

  void Finish(std::string_view last_bytes) override {
    int err = WriteAll(fd_.get(), last_bytes);
    const int close_err = fd_.Close();
    if (err == 0) err = close_err;
    if (err != 0) RaiseHostError(err, path_);
  }

 private:
  Fd fd_;
  std::string path_;
};

// Closing the descriptor lets the lock go.
class FolderFlock : public HeldLock {
 public:
  explicit FolderFlock(Fd fd) : fd_(std::move(fd)) {}

 private:
  Fd fd_;
};

FileType TypeOf(mode_t mode) {
  if (S_ISREG(mode)) return FileType::kRegular;
  if (S_ISDIR(mode)) return FileType::kFolder;
  if (S_ISLNK(mode)) return FileType::kLink;
  return FileType::kOther;
}

}  // namespace

FileStatus StatusFrom(const struct stat& info) {
  return FileStatus{
      TypeOf(info.st_mode),
      FileIdentity{info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec,
                   info.st_mtim.tv_nsec},
      static_cast<mode_t>(info.st_mode & 07777),
      info.st_uid,
      info.st_gid,
  };
}

Look PosixFileSystem::LookAt(const std::string& path, Links links) {
  struct stat info;
  const int flags = links == Links::kFollow ? 0 : AT_SYMLINK_NOFOLLOW;
  if (fstatat(AT_FDCWD, path.c_str(), &info, flags) != 0) return Look{errno, {}};
  return Look{0, StatusFrom(info)};
}

FolderRead PosixFileSystem::ReadFolder(const std::string& path) {
  FolderRead read;
  DIR* stream = opendir(path.c_str());
  if (stream == nullptr) {
    read.error = errno;
    return read;
  }
  while (const struct dirent* item = readdir(stream)) {
    if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0) continue;
    read.names.emplace_back(item->d_name);
  }
  closedir(stream);
  return read;
}

std::string PosixFileSystem::CurrentFolder() {
  std::string folder(256, '\0');
  while (getcwd(folder.data(), folder.size()) == nullptr) {
    if (errno != ERANGE) return {};
    folder.resize(folder.size() * 2);
  }
  folder.resize(folder.find('\0'));
  return folder;
}

std::unique_ptr<InputFile> PosixFileSystem::OpenInput(const std::string& path) {
  Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) RaiseHostError(errno, path);
  struct stat info;
  if (fstat(fd.get(), &info) != 0 || S_ISDIR(info.st_mode)) {
    RaiseError(error::kAccessError, path);
  }
  return std::make_unique<PosixInputFile>(std::move(fd), path);
}

std::unique_ptr<OutputFile> PosixFileSystem::OpenOutput(const std::string& path) {
  Fd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd.valid()) RaiseHostError(errno, path);
  return std::make_unique<PosixOutputFile>(std::move(fd), path);
}

void PosixFileSystem::Remove(const std::string& path) {
  if (unlink(path.c_str()) != 0 && errno != ENOENT) RaiseHostError(errno, path);
}

void PosixFileSystem::Copy(const std::string& from, const std::string& to,
                           const std::optional<FileIdentity>& unchanged_target) {
  CopyFileDurably(from, to, watch_, unchanged_target);
}

std::unique_ptr<HeldLock> PosixFileSystem::LockFolder(const std::string& folder,
                                                      std::chrono::milliseconds patience) {
  watch_.Check();
  Fd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) RaiseHostError(errno, folder);
  const Clock::time_point deadline = Clock::now() + patience;
  while (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    if (err != EWOULDBLOCK && err != EINTR) RaiseHostError(err, folder);
    if (Clock::now() >= deadline) {
      RaiseError(error::kPermissionDenied, folder, ErrorCause::kLockBusy);
    }
    watch_.Check();
    poll(nullptr, 0, static_cast<int>(kLockRetry.count()));
  }
  return std::make_unique<FolderFlock>(std::move(fd));
}

}  // namespace paklist
