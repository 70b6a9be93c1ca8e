// SPDX-License-Identifier: MIT
// An exclusive advisory lock on a folder, so that runs for several nodes
// take turns at the directory and its work files. The folder is locked, not
// the directory file: the file's inode changes each time it is replaced, the
// folder's does not.
#ifndef PAKLIST_SERVICES_FOLDER_LOCK_H_
#define PAKLIST_SERVICES_FOLDER_LOCK_H_

#include <chrono>
#include <string>
#include <string_view>

#include "services/break_watch.h"
#include "services/dos_names.h"

namespace paklist {

class FolderLock {
 public:
  FolderLock(DosNames& names, const BreakWatch& watch) : names_(names), watch_(watch) {}
  ~FolderLock() { Release(); }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Locks the folder that holds the file `file_name` (a DOS name), waiting
  // up to `patience` for another holder to let go. Raises "Permission
  // denied" (a lock violation) when the wait runs out.
  void Acquire(std::string_view file_name, std::chrono::milliseconds patience);
  // Lets go; nothing happens when nothing is held.
  void Release();
  bool Held() const { return fd_ >= 0; }

 private:
  DosNames& names_;
  const BreakWatch& watch_;
  int fd_ = -1;
};

}  // namespace paklist

#endif  // PAKLIST_SERVICES_FOLDER_LOCK_H_
