// SPDX-License-Identifier: MIT
// What tells one state of a file from another: which file it is (device and
// inode), its size and its modification time.
#ifndef PAKLIST_SERVICES_FILE_IDENTITY_H_
#define PAKLIST_SERVICES_FILE_IDENTITY_H_

#include <sys/types.h>

#include <ctime>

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

}  // namespace paklist

#endif  // PAKLIST_SERVICES_FILE_IDENTITY_H_
