// SPDX-License-Identifier: MIT
// The directory file and the work files beside it, named once from the
// configuration: the personal files path put directly in front of each name,
// with no separator added.
#ifndef PAKLIST_STAGE_BOARD_FILES_H_
#define PAKLIST_STAGE_BOARD_FILES_H_

#include <string>
#include <string_view>

namespace paklist {

struct BoardFiles {
  std::string Directory;     // the personal file directory
  std::string NewDirectory;  // PAKLIST.NEW: the directory as the scan rewrites it
  std::string OldDirectory;  // PAKLIST.OLD: the backup
  std::string Lock;          // PAKLIST.LCK: the lock the nodes' runs take turns by

  static BoardFiles Named(std::string_view personal_files_path, std::string_view personal_fms);
};

}  // namespace paklist

#endif  // PAKLIST_STAGE_BOARD_FILES_H_
