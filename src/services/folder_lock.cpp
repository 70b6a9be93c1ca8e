// SPDX-License-Identifier: MIT
#include "services/folder_lock.h"

#include "services/host_paths.h"

namespace paklist {

// Takes the folder lock unless one is held already, even one on a different folder.
void FolderLock::Acquire(std::string_view file_name, std::chrono::milliseconds patience) {
  if (Held()) return;
  held_ = files_.LockFolder(FolderOf(names_.HostPath(file_name)), patience);
}

}  // namespace paklist
