// SPDX-License-Identifier: MIT
// The directory file and the work files beside it, named once from the
// configuration: the personal files path put directly in front of each name,
// with no separator added.
#ifndef PAKLIST_STAGE_BOARD_FILES_H_
#define PAKLIST_STAGE_BOARD_FILES_H_

#include <string>
#include <string_view>

namespace paklist {

class DosNames;

struct BoardFiles {
  std::string Directory;     // the personal file directory
  std::string NewDirectory;  // PAKLIST.NEW: the directory as the scan rewrites it
  std::string OldDirectory;  // PAKLIST.OLD: the backup
  std::string Lock;          // PAKLIST.LCK: the lock the nodes' runs take turns by

  static BoardFiles Named(std::string_view personal_files_path, std::string_view personal_fms);

  // How every later lookup of these files goes, wherever it is made. The
  // folder is where callers' uploads land: the directory is taken only
  // where one file answers its name (an upload spelled like it would
  // otherwise take its place), and the work files only as the program
  // spells them (an upload in another spelling is not one of them).
  void SettleSpellings(DosNames& names) const;
};

}  // namespace paklist

#endif  // PAKLIST_STAGE_BOARD_FILES_H_
