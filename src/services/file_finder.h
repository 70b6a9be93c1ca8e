// SPDX-License-Identifier: MIT
// The search for the first plain file that matches a name, as the existence
// test of the configuration file uses it. Plain files are regular files (a
// link to one counts); "*" and "?" match without regard to case and pass
// over names that begin with ".".
//
// A name on a drive is a DOS name and must keep DOS's name rules; a name
// without a drive is a host path and meets only the host's limits.
#ifndef PAKLIST_SERVICES_FILE_FINDER_H_
#define PAKLIST_SERVICES_FILE_FINDER_H_

#include <string>
#include <string_view>
#include <vector>

#include "services/dos_names.h"
#include "services/file_system.h"

namespace paklist {

// Raises "Bad file name" when `name`, a name on a drive, breaks DOS's
// file-name rules; its complete form (drive and root in front) may have at
// most 129 characters.
void CheckFindName(std::string_view name, std::string_view complete_name);

// Raises "Bad file name" when `name`, a host path, holds a NUL or is too long
// for the host.
void CheckHostFindName(std::string_view name);

// DOS wildcard match without regard to ASCII case; "*.*" matches any name.
bool MatchesWildcard(std::string_view pattern, std::string_view name);

struct FindResult {
  std::string found;      // the matching file's name, without folder; empty for none
  std::string host_path;  // what was looked for on the host, as far as it resolved
};

class FileFinder {
 public:
  FileFinder(FileSystem& files, DosNames& names) : files_(files), names_(names) {}

  // The first plain file that matches, and where it looked; `found` is
  // empty when there is none or the path does not exist. A name without
  // wildcards is the file DosNames::HostPath gives, by the spelling settled
  // for it. Raises 64 for a bad name, 68 for a missing drive and 57 when
  // the disk fails, named with `name`.
  FindResult Find(std::string_view name);

 private:
  // Where to search: the folder the name is in, and what to match there.
  struct Search {
    std::string base;                          // the folder the components start from
    std::vector<std::string_view> components;  // to look up, the last one included
    bool whole_folder = false;                 // the name ends with a separator, or is a drive
  };
  // The search a name asks for, once the name has kept the rules of its
  // kind: DOS's on a drive, the host's otherwise.
  Search Parse(std::string_view name, const DosName& parsed);
  FindResult FindTrimmed(std::string_view name);
  // A name whose last part holds no wildcard: the file it names, if that
  // is a plain file.
  FindResult FindNamed(std::string_view name, Search search);
  // What a search is for, and so where it says it looked when nothing
  // matched: the folder, or the pattern in it.
  enum class Sought { kWholeFolder, kPattern };
  // The first plain file in byte order in `folder` that `pattern` matches.
  FindResult FindMatching(const std::string& folder, std::string_view pattern, Sought sought);
  // Whether `path` is a plain file. Raises 57 when the disk fails.
  bool IsPlainFile(const std::string& path);

  FileSystem& files_;
  DosNames& names_;
};

}  // namespace paklist

#endif  // PAKLIST_SERVICES_FILE_FINDER_H_
