// SPDX-License-Identifier: MIT
// An exclusive lock on the folder that holds a file, so that runs for
// several nodes take turns at the directory and its work files. The folder
// is locked, not the file: the file's inode changes each time it is
// replaced, the folder's does not.
#ifndef PAKLIST_SERVICES_FOLDER_LOCK_H_
#define PAKLIST_SERVICES_FOLDER_LOCK_H_

#include <chrono>
#include <memory>
#include <string_view>

#include "services/dos_names.h"
#include "services/file_system.h"

namespace paklist {

class FolderLock {
 public:
  FolderLock(FileSystem& files, DosNames& names) : files_(files), names_(names) {}

  // Locks the folder that holds the file `file_name` (a DOS name), waiting
  // up to `patience` for another holder to let go. Raises "Permission
  // denied" (ErrorCause::kLockBusy) when the wait runs out.
  void Acquire(std::string_view file_name, std::chrono::milliseconds patience);
  // Lets go; nothing happens when nothing is held.
  void Release() { held_.reset(); }
  bool Held() const { return held_ != nullptr; }

 private:
  FileSystem& files_;
  DosNames& names_;
  std::unique_ptr<HeldLock> held_;
};

}  // namespace paklist

#endif  // PAKLIST_SERVICES_FOLDER_LOCK_H_
