// SPDX-License-Identifier: MIT
#include "services/file_identity.h"

#include <sys/stat.h>

#include <cerrno>

#include "services/host_errors.h"

namespace paklist {
namespace {

// Takes a file's identity from an open descriptor, where failure raises, or from a path, where
// failure is an empty answer.
FileIdentity From(const struct stat& info) {
  return FileIdentity{info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec,
                      info.st_mtim.tv_nsec};
}

}  // namespace

FileIdentity IdentityOf(int fd, const std::string& path) {
  struct stat info;
  if (fstat(fd, &info) != 0) RaiseHostError(errno, path);
  return From(info);
}

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat info;
  // Links are followed, and every errno gives nullopt, not only a missing file.
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  return From(info);
}

}  // namespace paklist
