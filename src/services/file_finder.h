// SPDX-License-Identifier: MIT
// The search for the first plain file that matches a name, as the existence
// test of the configuration file uses it. Plain files are regular files (a
// link to one counts) whose names do not begin with "."; "*" and "?" match
// without regard to case.
#ifndef PAKLIST_SERVICES_FILE_FINDER_H_
#define PAKLIST_SERVICES_FILE_FINDER_H_

#include <string>
#include <string_view>

#include "services/dos_names.h"
#include "services/file_system.h"

namespace paklist {

// Raises "Bad file name" when `name` breaks the file-name rules; the complete
// form (drive or current folder in front) may have at most 129 characters.
void CheckFindName(std::string_view name, std::string_view complete_name);

// DOS wildcard match without regard to ASCII case; "*.*" matches any name.
bool MatchesWildcard(std::string_view pattern, std::string_view name);

class FileFinder {
 public:
  FileFinder(FileSystem& files, DosNames& names) : files_(files), names_(names) {}

  // The name (without folder) of the first plain file that matches, or the
  // empty text when there is none or the path does not exist. Raises 64 for
  // a bad name, 68 for a missing drive and 57 when the disk fails.
  std::string FindFile(std::string_view name);

 private:
  std::string Find(std::string_view name);
  // Whether `path` is a plain file. Raises 57 when the disk fails.
  bool IsPlainFile(const std::string& path);

  FileSystem& files_;
  DosNames& names_;
};

}  // namespace paklist

#endif  // PAKLIST_SERVICES_FILE_FINDER_H_
