// SPDX-License-Identifier: MIT
// What tells one state of a file from another: which file it is (device and
// inode), its size and its modification time.
#ifndef PAKLIST_SERVICES_FILE_IDENTITY_H_
#define PAKLIST_SERVICES_FILE_IDENTITY_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <string>

namespace paklist {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::time_t modified_seconds = 0;
  long modified_nanoseconds = 0;
  bool operator==(const FileIdentity&) const = default;
  bool SameFile(const FileIdentity& other) const {
    return device == other.device && inode == other.inode;
  }
};

// The identity of the file a stat() describes.
inline FileIdentity IdentityOf(const struct stat& info) {
  return FileIdentity{info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec,
                      info.st_mtim.tv_nsec};
}

// A file as it was read, for the copy that replaces it.
struct AsRead {
  // The file when the reading began.
  FileIdentity identity;
  // Host path of a copy of the bytes read (the backup), that tells lines
  // appended in the last instant from a rewrite; empty when there is none,
  // and then a file that grew counts as rewritten.
  std::string copy;
};

}  // namespace paklist

#endif  // PAKLIST_SERVICES_FILE_IDENTITY_H_
